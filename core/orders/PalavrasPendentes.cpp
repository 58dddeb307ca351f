/*
 * Keeps each order's outgoing words as rows of trevalinpalavras, one per (CODMOV, PALAVRA), and
 * pairs each row with an in-memory back-off in FEspera keyed by Chave. A typical word is recorded
 * by Registrar before it is sent, counted by Falhou or FalhouNaJanela when it fails, and closed by
 * Concluir or ConcluirPedido, which delete the row and clear its back-off and notice through
 * Esquecer. FLock guards only the notice set FAvisados and the cancellation list FCancelamentos.
 * Every statement and every key pass the word through Palavra, so the text compared in SQL and the
 * text in the back-off key agree.
 */
#include "core/orders/PalavrasPendentes.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/orders/ImportHelpers.h"

#include <QSqlQuery>

namespace {

// The column order here fixes the indexes LerLinha reads (0 to 8); changing one means changing the
// other.
const QString kColunas = QStringLiteral("COD, CODMOV, PLATAFORMA, CODPEDIDO, PALAVRA, TENTATIVAS, CRIADO, ULTIMOERRO, "
                                        "RESPONDIDA");

TPalavraPendente LerLinha(const QSqlQuery& q) {
  TPalavraPendente p;
  p.Cod = q.value(0).toInt();
  p.CodMov = q.value(1).toInt();
  p.Plataforma = q.value(2).toString();
  p.CodPedido = q.value(3).toString();
  p.Palavra = q.value(4).toString();
  p.Tentativas = q.value(5).toInt();
  p.Criado = q.value(6).toDateTime();
  p.UltimoErro = q.value(7).toString();
  // RESPONDIDA is nullable: NULL, or any text other than 'S', reads as false.
  p.Respondida = q.value(8).toString() == "S";
  return p;
}

// Used both for the PALAVRA column and for Chave, so a word longer than kTamanhoPalavra names the
// same row and the same back-off everywhere.
QString Palavra(const QString& palavra) { return CortarTexto(palavra, TPalavrasPendentes::kTamanhoPalavra); }

}  // namespace

TPalavrasPendentes::TPalavrasPendentes(int baseSeg, int maximoSeg) : FEspera(baseSeg, maximoSeg) {}

void TPalavrasPendentes::CriarTabela(TDbConnection& conn) {
  // The unique key on (CODMOV, PALAVRA) is what lets Registrar's 'on duplicate key' leave an
  // existing row untouched.
  conn.Exec("CREATE TABLE IF NOT EXISTS trevalinpalavras ("
            "COD INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
            "CODMOV INT NOT NULL, "
            "PLATAFORMA VARCHAR(20) NOT NULL, "
            "CODPEDIDO VARCHAR(155) NOT NULL, "
            "PALAVRA VARCHAR(60) NOT NULL, "
            "TENTATIVAS INT NOT NULL DEFAULT 0, "
            "CRIADO DATETIME NULL, "
            "ULTIMOERRO VARCHAR(255) NULL, "
            "RESPONDIDA VARCHAR(1) NULL, "
            "UNIQUE KEY UX_TREVALINPALAVRAS_PALAVRA (CODMOV, PALAVRA)"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;");
}

// The newline keeps order and word apart in one key: codMov 42 with kAceite gives "42\nACEITE".
QString TPalavrasPendentes::Chave(int codMov, const QString& palavra) {
  return QString::number(codMov) + '\n' + Palavra(palavra);
}

// Clearing FAvisados lets PrimeiroAviso return true again if the same word is recorded and fails
// once more.
void TPalavrasPendentes::Esquecer(const QString& chave) {
  FEspera.Conseguiu(chave);
  QMutexLocker l(&FLock);
  FAvisados.remove(chave);
}

bool TPalavrasPendentes::Registrar(TDbConnection& conn, int codMov, const QString& plataforma,
                                   const QString& codPedido, const QString& palavra) {
  // A row already there is left as it is: the no-op update reports 0 rows.
  return conn.ExecAffected("insert into trevalinpalavras (CODMOV, PLATAFORMA, CODPEDIDO, PALAVRA, TENTATIVAS, CRIADO) "
                           "values (:codmov, :plataforma, :codpedido, :palavra, 0, :criado) "
                           "on duplicate key update CODMOV=CODMOV;",
                           {{":codmov", codMov},
                            {":plataforma", CortarTexto(plataforma, 20)},
                            {":codpedido", CortarTexto(codPedido, 155)},
                            {":palavra", Palavra(palavra)},
                            {":criado", TClock::Now()}}) == 1;
}

void TPalavrasPendentes::Concluir(TDbConnection& conn, int codMov, const QString& palavra) {
  conn.Exec("delete from trevalinpalavras where CODMOV=:codmov and PALAVRA=:palavra;",
            {{":codmov", codMov}, {":palavra", Palavra(palavra)}});
  // The back-off is forgotten only after the delete, so a delete that throws leaves the word still
  // waiting.
  Esquecer(Chave(codMov, palavra));
}

void TPalavrasPendentes::ConcluirPedido(TDbConnection& conn, int codMov) {
  std::vector<QString> palavras;
  {
    // The words are read before the delete because each back-off key needs the word text; the
    // scope ends the query before the next statement.
    QSqlQuery q = conn.Exec("select PALAVRA from trevalinpalavras where CODMOV=:codmov;", {{":codmov", codMov}});
    while (q.next()) palavras.push_back(q.value(0).toString());
  }
  conn.Exec("delete from trevalinpalavras where CODMOV=:codmov;", {{":codmov", codMov}});
  for (const QString& p : palavras) Esquecer(Chave(codMov, p));
}

int TPalavrasPendentes::Falhou(TDbConnection& conn, int codMov, const QString& palavra, const QString& erro) {
  // The wait starts first: a database that refuses the count still leaves
  // the word waiting.
  FEspera.Falhou(Chave(codMov, palavra));
  return ContarFalha(conn, codMov, palavra, erro);
}

int TPalavrasPendentes::FalhouNaJanela(TDbConnection& conn, int codMov, const QString& palavra, const QString& erro,
                                       const TInstante& inicio) {
  // Inside the accept window the retry is fixed at inicio plus kRepetirNaJanelaSeg, instead of the
  // doubling wait used by Falhou.
  AdiarNaJanela(codMov, palavra, inicio);
  return ContarFalha(conn, codMov, palavra, erro);
}

int TPalavrasPendentes::ContarFalha(TDbConnection& conn, int codMov, const QString& palavra, const QString& erro) {
  // This map serves only the select below; the update builds its own with :erro added.
  const QVariantMap p{{":codmov", codMov}, {":palavra", Palavra(palavra)}};
  conn.Exec("update trevalinpalavras set TENTATIVAS=TENTATIVAS+1, ULTIMOERRO=:erro "
            "where CODMOV=:codmov and PALAVRA=:palavra;",
            {{":codmov", codMov}, {":palavra", Palavra(palavra)}, {":erro", CortarTexto(erro, kTamanhoErro)}});
  // Read after the update, so a first failure returns 1.
  return conn.Scalar("select TENTATIVAS from trevalinpalavras where CODMOV=:codmov and PALAVRA=:palavra;", p).toInt();
}

void TPalavrasPendentes::MarcarRespondida(TDbConnection& conn, int codMov, const QString& palavra) {
  conn.Exec("update trevalinpalavras set RESPONDIDA='S' where CODMOV=:codmov and PALAVRA=:palavra;",
            {{":codmov", codMov}, {":palavra", Palavra(palavra)}});
}

std::optional<TPalavraPendente> TPalavrasPendentes::Buscar(TDbConnection& conn, int codMov, const QString& palavra) {
  QSqlQuery q = conn.Exec("select " + kColunas + " from trevalinpalavras where CODMOV=:codmov and PALAVRA=:palavra;",
                          {{":codmov", codMov}, {":palavra", Palavra(palavra)}});
  // No row for this order and word gives nullopt.
  if (!q.next()) return std::nullopt;
  return LerLinha(q);
}

std::vector<TPalavraPendente> TPalavrasPendentes::Listar(TDbConnection& conn, const QString& palavra, bool devidas) {
  std::vector<TPalavraPendente> lista;
  // An empty palavra lists every row; COD is auto-increment, so 'order by COD' puts the oldest
  // first.
  QSqlQuery q = palavra.isEmpty()
                    ? conn.Exec("select " + kColunas + " from trevalinpalavras order by COD;")
                    : conn.Exec("select " + kColunas + " from trevalinpalavras where PALAVRA=:palavra order by COD;",
                                {{":palavra", Palavra(palavra)}});
  while (q.next()) {
    TPalavraPendente p = LerLinha(q);
    // Whether a row is due depends only on the in-memory back-off, so after a restart every row
    // passes.
    if (!devidas || Liberada(p.CodMov, p.Palavra)) lista.push_back(std::move(p));
  }
  return lista;
}

QSet<int> TPalavrasPendentes::PedidosComPalavra(TDbConnection& conn, const QString& palavra) {
  QSet<int> pedidos;
  QSqlQuery q = conn.Exec("select CODMOV from trevalinpalavras where PALAVRA=:palavra;", {{":palavra", Palavra(palavra)}});
  while (q.next()) pedidos.insert(q.value(0).toInt());
  return pedidos;
}

bool TPalavrasPendentes::Liberada(int codMov, const QString& palavra) const {
  return FEspera.Liberado(Chave(codMov, palavra));
}

QDateTime TPalavrasPendentes::Proxima(int codMov, const QString& palavra) const {
  return FEspera.Proxima(Chave(codMov, palavra));
}

void TPalavrasPendentes::Adiar(int codMov, const QString& palavra) { FEspera.Falhou(Chave(codMov, palavra)); }

void TPalavrasPendentes::AdiarNaJanela(int codMov, const QString& palavra, const TInstante& inicio) {
  FEspera.FalhouDesde(Chave(codMov, palavra), inicio, kRepetirNaJanelaSeg);
}

// The check and the insert happen under one lock, so only one of two concurrent callers gets true.
bool TPalavrasPendentes::PrimeiroAviso(int codMov, const QString& palavra) {
  QMutexLocker l(&FLock);
  const QString chave = Chave(codMov, palavra);
  if (FAvisados.contains(chave)) return false;
  FAvisados.insert(chave);
  return true;
}

// Keeps at most one entry per order: a second call replaces its state text instead of adding a
// row.
void TPalavrasPendentes::GuardarCancelamento(int codMov, const QString& textoEstado) {
  QMutexLocker l(&FLock);
  for (auto& c : FCancelamentos)
    if (c.first == codMov) {
      c.second = textoEstado;
      return;
    }
  FCancelamentos.emplace_back(codMov, textoEstado);
}

bool TPalavrasPendentes::CancelamentoGuardado(int codMov) const {
  QMutexLocker l(&FLock);
  for (const auto& c : FCancelamentos)
    if (c.first == codMov) return true;
  return false;
}

std::vector<std::pair<int, QString>> TPalavrasPendentes::CancelamentosGuardados() const {
  QMutexLocker l(&FLock);
  // Returns a copy taken under the lock, so the caller can walk it while other threads change the
  // list.
  return FCancelamentos;
}

void TPalavrasPendentes::CancelamentoGravado(int codMov) {
  QMutexLocker l(&FLock);
  // Removes every entry of the order; an order with no entry leaves the list unchanged.
  std::erase_if(FCancelamentos, [codMov](const auto& c) { return c.first == codMov; });
}
