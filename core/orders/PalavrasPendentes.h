#pragma once
// Words to a marketplace that are kept until the marketplace answers them: an
// accept, a ready, dispatch or finish report, or any one call of a report made
// of several calls. A word is recorded in the program's own table
// (trevalinpalavras) before it goes out, and closed when the marketplace
// answered it (its success, or that it is already done) or when the order no
// longer needs it (cancelled, gone). A kill or a restart therefore leaves the
// words that were out, or still waiting, in the table: the start carries them
// on.
//
// A word that failed, or whose answer never came, waits its back-off
// (TEsperaFalhas: 30 s, doubling, at most 10 minutes) on the monotonic clock,
// kept in memory only: after a restart every kept word is due at once. An
// accept inside its marketplace's accept window is tried again kRepetirNaJanelaSeg
// after the start of the try that failed (FalhouNaJanela). The waits carry the
// spread the program sets (DefinirEspalhamento), so the words of an outage
// do not all come back at one moment.
//
// A word is named by the order (ifoodmovimento.COD) and a text of the
// caller's choice (kAceite for the accept; a marketplace's call name, such as
// "readyForPickup", for each call of a report). One row per order and word.
//
// The database calls work on the connection they are given and throw
// TDatabaseError; the back-off and the notices are safe from any thread.
#include "core/infra/EsperaFalhas.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

class TDbConnection;

struct TPalavraPendente {
  int Cod = 0;            // the row's own key
  int CodMov = 0;         // ifoodmovimento.COD of the order
  QString Plataforma;     // the order's platform code
  QString CodPedido;      // the marketplace's order id
  QString Palavra;        // which word or call
  int Tentativas = 0;     // tries that failed or went unanswered
  QDateTime Criado;       // when it was first recorded (wall clock)
  QString UltimoErro;     // the last failure, as logged
  // The marketplace answered it, but what follows the answer in the store
  // (the accept's 'A') was not written yet: it is written without sending
  // the word again.
  bool Respondida = false;
};

class TPalavrasPendentes {
public:
  // The accept word of an order (whatever calls its marketplace makes for it).
  static inline const QString kAceite = QStringLiteral("ACEITE");
  // Widths of the table's text columns.
  static constexpr int kTamanhoPalavra = 60;
  static constexpr int kTamanhoErro = 255;
  // Inside the accept window a failed accept is tried again this long after
  // its try began.
  static constexpr int kRepetirNaJanelaSeg = 30;

  explicit TPalavrasPendentes(int baseSeg = TEsperaFalhas::kBaseSeg, int maximoSeg = TEsperaFalhas::kMaximoSeg);

  // Creates the table when it does not exist (the start-up's database steps).
  static void CriarTabela(TDbConnection& conn);

  // Records the word before it goes out. A word already kept stays as it is
  // (its tries and answer kept). True when it was not kept before.
  bool Registrar(TDbConnection& conn, int codMov, const QString& plataforma, const QString& codPedido,
                 const QString& palavra);
  // The marketplace answered the word (or said it is done): it is closed and
  // its back-off forgotten.
  void Concluir(TDbConnection& conn, int codMov, const QString& palavra);
  // Every word of the order is closed: it no longer needs them (cancelled,
  // gone, archived).
  void ConcluirPedido(TDbConnection& conn, int codMov);
  // The word failed, or its answer never came: one more try counted, the
  // error kept, and its back-off starts (doubling with each failure in a
  // row). Returns the tries counted so far.
  int Falhou(TDbConnection& conn, int codMov, const QString& palavra, const QString& erro);
  // As Falhou, for a try that began at inicio while the order is inside its
  // accept window: tried again kRepetirNaJanelaSeg after inicio, however long
  // the try took to fail, and not counted towards the doubling.
  int FalhouNaJanela(TDbConnection& conn, int codMov, const QString& palavra, const QString& erro,
                     const TInstante& inicio);
  // The marketplace answered, but what follows in the store was not written
  // (the database refused it): kept as answered, never sent again.
  void MarcarRespondida(TDbConnection& conn, int codMov, const QString& palavra);

  // The kept word of the order, if any.
  std::optional<TPalavraPendente> Buscar(TDbConnection& conn, int codMov, const QString& palavra);
  // Every kept word (palavra empty) or every kept instance of one word, oldest
  // first; devidas true leaves out those still waiting their back-off.
  std::vector<TPalavraPendente> Listar(TDbConnection& conn, const QString& palavra = {}, bool devidas = false);
  // The orders (ifoodmovimento.COD) that have the word kept.
  QSet<int> PedidosComPalavra(TDbConnection& conn, const QString& palavra);

  // Whether the word is not waiting its back-off now.
  bool Liberada(int codMov, const QString& palavra) const;
  // When it may be tried again (wall clock as it reads now); null when due.
  QDateTime Proxima(int codMov, const QString& palavra) const;
  // The back-off alone, when the database did not take the failure: the word
  // still waits before it is tried again.
  void Adiar(int codMov, const QString& palavra);
  // The same for a try that began at inicio inside the accept window (the
  // word could not be recorded or sent): kRepetirNaJanelaSeg after inicio.
  void AdiarNaJanela(int codMov, const QString& palavra, const TInstante& inicio);
  // The spread of the waits that follow (see TEsperaFalhas::DefinirEspalhamento).
  void DefinirEspalhamento(double fracao) { FEspera.DefinirEspalhamento(fracao); }

  // True the first time it is asked for an order and word since the word was
  // last closed: a word still waiting after its tries is told once, not at
  // every try.
  bool PrimeiroAviso(int codMov, const QString& palavra);

  // The restaurant's cancellation of an order that the marketplace took while
  // the database refused to mark it: kept here (in memory) until it is
  // written (TEstadoPedido::GravarCancelamentosGuardados); no accept goes
  // out for the order meanwhile. textoEstado is the state text to write.
  void GuardarCancelamento(int codMov, const QString& textoEstado);
  bool CancelamentoGuardado(int codMov) const;
  std::vector<std::pair<int, QString>> CancelamentosGuardados() const;
  void CancelamentoGravado(int codMov);

private:
  static QString Chave(int codMov, const QString& palavra);
  // The failure's count and error in the table; the tries counted so far.
  static int ContarFalha(TDbConnection& conn, int codMov, const QString& palavra, const QString& erro);
  void Esquecer(const QString& chave);

  TEsperaFalhas FEspera;
  mutable QMutex FLock;
  QSet<QString> FAvisados;
  std::vector<std::pair<int, QString>> FCancelamentos;  // under FLock
};
