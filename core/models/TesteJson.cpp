/*
 * Builds the JSON test window's choices from each platform's declaration, and runs the window's
 * database work. TEscolhasTesteJson keeps one entry per code, sorted by declared place. Each
 * lookup scans that list and answers from the first matching entry. The TTesteJson functions each
 * take their own connection from banco. They list and read stored JSON rows, delete one order's
 * live and archived rows, or empty every order table. Both deletions commit first and then reset
 * the numbering.
 */
#include "core/models/TesteJson.h"

#include "core/infra/Connection.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/OrderStore.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

TEscolhasTesteJson::TEscolhasTesteJson(const QStringList& codigos, const TDeclaracoesPlataformas& declaracoes) {
  // When declaracoes tests false, no code is kept, so every lookup below finds nothing and returns
  // none or false.
  if (declaracoes)
    for (const QString& codigo : codigos) FCodigos.push_back({codigo, declaracoes(codigo).TesteJson});
  // A stable sort keeps codes with equal Ordem in their input order: A(2), B(1), C(2) become B, A,
  // C.
  std::stable_sort(FCodigos.begin(), FCodigos.end(),
                   [](const TCodigo& a, const TCodigo& b) { return a.Declarado.Ordem < b.Declarado.Ordem; });
}

QStringList TEscolhasTesteJson::Itens() const {
  QStringList itens;
  for (const TCodigo& c : FCodigos)
    if (!c.Declarado.Item.isEmpty()) itens << c.Declarado.Item;
  return itens;
}

// The first code that declares the item decides. If it has no marker, the answer is none, even
// when a later code with the same item has one.
std::optional<TImportacaoTeste> TEscolhasTesteJson::ImportacaoDoItem(const QString& item) const {
  for (const TCodigo& c : FCodigos)
    if (!c.Declarado.Item.isEmpty() && c.Declarado.Item == item)
      return c.Declarado.Marcador.isEmpty() ? std::nullopt
                                            : std::optional(TImportacaoTeste{c.Codigo, c.Declarado.Marcador});
  return std::nullopt;
}

std::optional<TImportacaoTeste> TEscolhasTesteJson::ImportacaoDaLinha(const QString& plataforma) const {
  for (const TCodigo& c : FCodigos)
    if (c.Codigo == plataforma)
      return c.Declarado.MarcadorLinha.isEmpty()
                 ? std::nullopt
                 : std::optional(TImportacaoTeste{c.Codigo, c.Declarado.MarcadorLinha});
  return std::nullopt;
}

// This is the first code in sorted order that has a button marker. BotaoProprio uses the same
// test, so both name the same code.
std::optional<TImportacaoTeste> TEscolhasTesteJson::ImportacaoDoBotao() const {
  for (const TCodigo& c : FCodigos)
    if (!c.Declarado.MarcadorBotao.isEmpty()) return TImportacaoTeste{c.Codigo, c.Declarado.MarcadorBotao};
  return std::nullopt;
}

bool TEscolhasTesteJson::ItensDoNumeroPedido(const QString& plataforma) const {
  for (const TCodigo& c : FCodigos)
    if (c.Codigo == plataforma) return c.Declarado.ItensDoNumeroPedido;
  return false;
}

// This is the first code, in sorted order, whose import takes the order number box.
std::optional<TControleTesteJson> TEscolhasTesteJson::CaixaNumeroPedido() const {
  for (const TCodigo& c : FCodigos)
    if (c.Declarado.ItensDoNumeroPedido)
      return TControleTesteJson{c.Declarado.NomeNumeroPedido, c.Declarado.RotuloNumeroPedido};
  return std::nullopt;
}

std::optional<TControleTesteJson> TEscolhasTesteJson::BotaoProprio() const {
  for (const TCodigo& c : FCodigos)
    if (!c.Declarado.MarcadorBotao.isEmpty()) return TControleTesteJson{c.Declarado.NomeBotao, c.Declarado.TextoBotao};
  return std::nullopt;
}

namespace TTesteJson {

namespace {

// These are the live order tables and their "am" archives. LimparPlataformas empties them and
// ReiniciarNumeracao resets their counters.
const char* const kTabelas[] = {"ifoodmovimento",    "ifoodmovimentoam", "ifooddetmovimento",
                                "ifooddetmovimentoam", "ifoodpagamentos", "ifoodpagamentosam"};

void ReiniciarNumeracao(TDbConnection& conn) {
  // ALTER TABLE ends any transaction, so it runs after the deletes are committed.
  for (const char* t : kTabelas) conn.Exec(QString("alter table %1 AUTO_INCREMENT=1").arg(QLatin1String(t)));
}

}  // namespace

std::vector<TJsonGuardado> ListarJsons(IConnectionFactory& banco) {
  std::vector<TJsonGuardado> out;
  auto conn = banco.Conexao();
  // The row limit is a compile-time constant joined into the text, not a bound parameter.
  QSqlQuery q = conn->Exec("select COD, CODPEDIDO, DATAHORA, PLATAFORMA from ifoodpedidosjson order by COD desc limit " +
                           QString::number(kJsonsListados));
  while (q.next())
    out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toDateTime(), q.value(3).toString()});
  return out;
}

QString LerJson(int cod, IConnectionFactory& banco) {
  auto conn = banco.Conexao();
  return QString::fromUtf8(conn->Scalar("select JSON from ifoodpedidosjson where COD=:c", {{":c", cod}}).toByteArray());
}

bool ApagarPedido(const QString& codPedido, const QString& plataforma, IConnectionFactory& banco) {
  auto conn = banco.Conexao();
  const QVariantMap p{{":c", codPedido}, {":p", plataforma}};
  std::vector<int> vivos, arquivados;
  // Both COD lists are read before the transaction begins. An order found in neither table returns
  // false without opening a transaction.
  QSqlQuery q = conn->Exec("select COD from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA=:p", p);
  while (q.next()) vivos.push_back(q.value(0).toInt());
  QSqlQuery qa = conn->Exec("select COD from ifoodmovimentoam where CODPEDIDO=:c and PLATAFORMA=:p", p);
  while (qa.next()) arquivados.push_back(qa.value(0).toInt());
  if (vivos.empty() && arquivados.empty()) return false;
  conn->BeginTransaction();
  try {
    // For each live COD, its items and payments are deleted before the movement row. Only live
    // rows also clear their order state.
    for (int cod : vivos) {
      conn->Exec("delete from ifooddetmovimento where CODMOV=:c", {{":c", cod}});
      conn->Exec("delete from ifoodpagamentos where CODMOV=:c", {{":c", cod}});
      conn->Exec("delete from ifoodmovimento where COD=:c", {{":c", cod}});
      TEstadoPedido::Removido(*conn, cod);
    }
    for (int cod : arquivados) {
      conn->Exec("delete from ifooddetmovimentoam where CODMOV=:c", {{":c", cod}});
      conn->Exec("delete from ifoodpagamentosam where CODMOV=:c", {{":c", cod}});
      conn->Exec("delete from ifoodmovimentoam where COD=:c", {{":c", cod}});
    }
    conn->Commit();
  } catch (...) {
    conn->Rollback();
    throw;
  }
  // This resets all six tables, not only those that held the order.
  ReiniciarNumeracao(*conn);
  return true;
}

void LimparPlataformas(IConnectionFactory& banco) {
  auto conn = banco.Conexao();
  conn->BeginTransaction();
  try {
    for (const char* t : kTabelas) conn->Exec(QString("delete from %1").arg(QLatin1String(t)));
    // The order states are cleared in the same transaction as the table deletes, so both commit or
    // roll back together.
    TEstadoPedido::TodosRemovidos(*conn);
    conn->Commit();
  } catch (...) {
    conn->Rollback();
    throw;
  }
  ReiniciarNumeracao(*conn);
}

}  // namespace TTesteJson
