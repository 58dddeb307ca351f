#pragma once
// The program's shared state: the key/value lists and the flags that
// coordinate the timers and the workers. One object, owned by the application
// object and handed to every part that needs it. Safe to use from any thread.
#include "core/infra/KeyValueList.h"
#include "core/infra/RitmoChamadas.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>

class TPalavrasPendentes;

inline const QString VersaoTrevalinAtual = QStringLiteral("20240306");

// A marketplace's settings (addresses, credentials, store ids, flags), kept by
// its object and read and changed from any thread: Ler() hands a copy that a
// worker may keep; Alterar changes them in place under the lock.
template <class T>
class TConfiguracaoTravada {
public:
  TConfiguracaoTravada() = default;
  explicit TConfiguracaoTravada(T valor) : FValor(std::move(valor)) {}
  T Ler() const {
    QMutexLocker l(&FLock);
    return FValor;
  }
  void Alterar(const std::function<void(T&)>& change) {
    QMutexLocker l(&FLock);
    change(FValor);
  }

private:
  mutable QMutex FLock;
  T FValor;
};

// Claims of work in flight, by name ("IF.token", "AA.polling", ...). A tick
// that cannot claim a name skips that work.
class TInFlight {
public:
  bool Claim(const QString& name);
  void Release(const QString& name);
  bool Busy(const QString& name) const;

private:
  mutable QMutex FLock;
  QSet<QString> FNames;
};

// Holds a claim for a scope: a name of a TInFlight set, or a marketplace's
// own flag (one run at a time of its poll or listing). Owned() is false when
// another run holds it; the claim is released when the scope ends.
class TInFlightGuard {
public:
  TInFlightGuard(TInFlight& set, QString name) : FSet(&set), FName(std::move(name)), FOwned(FSet->Claim(FName)) {}
  explicit TInFlightGuard(std::atomic_bool& flag) : FFlag(&flag) {
    bool livre = false;
    FOwned = FFlag->compare_exchange_strong(livre, true);
  }
  ~TInFlightGuard() {
    if (!FOwned) return;
    if (FSet) FSet->Release(FName);
    else FFlag->store(false);
  }
  TInFlightGuard(const TInFlightGuard&) = delete;
  TInFlightGuard& operator=(const TInFlightGuard&) = delete;
  bool Owned() const { return FOwned; }

private:
  TInFlight* FSet = nullptr;
  std::atomic_bool* FFlag = nullptr;
  QString FName;
  bool FOwned = false;
};

// Accepts the marketplace confirmed whose STATUS 'A' the database did not take
// at that moment (rows locked, read-only, connection lost, server restarted):
// kept per platform and order for the program's life, until the 'A' is
// written (or the order no longer waits). Such an order is never sent its
// accept word again.
class TAceitesConfirmados {
public:
  struct TAceite {
    int CodMov = 0;
    QString Plataforma;
    QString CodPedido;
  };
  void Guardar(const TAceite& aceite);
  bool Contem(const QString& plataforma, const QString& codPedido) const;
  void Remover(const QString& plataforma, const QString& codPedido);
  QList<TAceite> Lista() const;
  bool Vazio() const;

private:
  static QString Chave(const QString& plataforma, const QString& codPedido) { return plataforma + '\n' + codPedido; }
  mutable QMutex FLock;
  QHash<QString, TAceite> FAceites;
};

// The answers to a marketplace's progress actions: the HTTP status of the
// reply per action word and order, recorded when the reply arrives and taken
// by the status monitor on a later pass (no answer known: the monitor sends
// the action). Action words compare without regard to case.
class TRetornosAcoes {
public:
  explicit TRetornosAcoes(QString prefixo) : FPrefixo(std::move(prefixo)) {}
  // The answer's name in logs and memos ("dd.retorno.acoes.in_transit.123").
  QString Nome(const QString& acao, const QString& codPedido) const {
    return FPrefixo + acao.toLower() + "." + codPedido;
  }
  void Registrar(const QString& acao, const QString& codPedido, int status);
  // Records only when no answer is known yet.
  void RegistrarSeAusente(const QString& acao, const QString& codPedido, int status);
  // 0 when no answer is known.
  int Valor(const QString& acao, const QString& codPedido) const;
  void Remover(const QString& acao, const QString& codPedido);
  bool Vazio() const;
  void Limpar();

private:
  const QString FPrefixo;
  mutable QMutex FLock;
  QHash<QString, int> FValores;
};

// A text that workers and the UI thread read and replace at any time.
class TTextoProtegido {
public:
  QString Valor() const;
  void Definir(const QString& valor);
  void Limpar() { Definir(QString()); }
  bool Vazio() const { return Valor().isEmpty(); }

private:
  mutable QMutex FLock;
  QString FValor;
};

// A marketplace's access token and the moment it stops being valid (null:
// not known). Clearing the token clears its expiry.
class TTokenAcesso {
public:
  QString Texto() const;
  QDateTime Expira() const;
  bool Vazio() const { return Texto().isEmpty(); }
  // A token whose expiry is not known (it counts as expired where the
  // marketplace renews on expiry); an empty text clears the token.
  void Definir(const QString& texto) { Definir(texto, QDateTime()); }
  void Definir(const QString& texto, const QDateTime& expira);
  void DefinirExpira(const QDateTime& expira);
  void Limpar();

private:
  mutable QMutex FLock;
  QString FTexto;
  QDateTime FExpira;
};

// What the program keeps beside the marketplaces (each keeps its own).
class TMainState {
public:
  // palavras: the order domain's keeper of the words kept until answered,
  // made by the one who makes the state (the application object) and
  // outliving it.
  explicit TMainState(TPalavrasPendentes& palavras);

  const QString VersaoTrevalin = VersaoTrevalinAtual;
  QString UrlApiLiveUpdate() const;

  TKeyValueList lsGeral;
  TInFlight EmAndamento;
  TAceitesConfirmados AceitesAGravar;
  // The words to the marketplaces kept until answered (their table and
  // their back-off), one keeper for the program's life.
  TPalavrasPendentes& Palavras;
  // The pace of the words other than accepts, per marketplace, for the
  // program's life.
  TRitmoChamadas Ritmo;

  std::atomic_bool BancoConectado{false};
  std::atomic_bool HabilitarAlarmePedido{false};
  std::atomic_int GVersaoVorsel{0};
  std::atomic_int GVersaoMinimaVorsel{0};
  // True once the start-up's database steps have run; the timers that work on
  // the state wait for it.
  std::atomic_bool InicializacaoConcluida{false};

  // UI thread only.
  int CodMovPlataforma = 0;

private:
  mutable QMutex FLock;
  QString FUrlApiLiveUpdate;
};
