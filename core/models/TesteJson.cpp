#include "core/models/TesteJson.h"

#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"

#include <QSqlQuery>
#include <QStringList>

namespace TTesteJson {

namespace {

const char* const kTabelas[] = {"ifoodmovimento",    "ifoodmovimentoam", "ifooddetmovimento",
                                "ifooddetmovimentoam", "ifoodpagamentos", "ifoodpagamentosam"};

void ReiniciarNumeracao(TDbConnection& conn) {
  // ALTER TABLE ends any transaction, so it runs after the deletes are committed.
  for (const char* t : kTabelas) conn.Exec(QString("alter table %1 AUTO_INCREMENT=1").arg(QLatin1String(t)));
}

}  // namespace

const QStringList& Plataformas() {
  static const QStringList l{"IFOOD",        "DELIVERY DIRETO", "ANOTA AI",        "DELIVERY MUCH",
                             "UBER EATS",    "MEU PEDIDO",      "AMO DELIVERY",    "AIQFOME",
                             "VORSEL DELIVERY", "MISTERCHEFF",  "DELIVERY INBOX",  "RAPPI"};
  return l;
}

std::optional<TImportacaoTeste> ImportacaoDoItem(const QString& item) {
  static const std::pair<const char*, TImportacaoTeste> tabela[] = {
      {"IFOOD", {TPlataforma::IFood, "TESTE"}},
      {"DELIVERY DIRETO", {TPlataforma::DeliveryDireto, "TESTE2"}},
      {"ANOTA AI", {TPlataforma::AnotaAi, "TESTE"}},
      {"DELIVERY MUCH", {TPlataforma::DeliveryMuch, "TESTE"}},
      {"MEU PEDIDO", {TPlataforma::MeuPedido, "TESTE"}},
      {"AMO DELIVERY", {TPlataforma::AmoDelivery, "TESTE"}},
      {"AIQFOME", {TPlataforma::Aiqfome, "TESTE"}},
      {"VORSEL DELIVERY", {TPlataforma::VorselDelivery, "TESTE2"}},
      {"MISTERCHEFF", {TPlataforma::MisterCheff, "TESTE2"}},
      {"DELIVERY INBOX", {TPlataforma::DeliveryInBox, "TESTE2"}},
      {"RAPPI", {TPlataforma::Rappi, "TESTE"}}};
  for (const auto& [nome, imp] : tabela)
    if (item == QLatin1String(nome)) return imp;
  return std::nullopt;
}

std::optional<TImportacaoTeste> ImportacaoDaLinha(const QString& plataforma) {
  if (plataforma == TPlataforma::IFood || plataforma == TPlataforma::AnotaAi ||
      plataforma == TPlataforma::DeliveryMuch || plataforma == TPlataforma::MeuPedido ||
      plataforma == TPlataforma::Aiqfome)
    return TImportacaoTeste{plataforma, "TESTE"};
  if (plataforma == TPlataforma::DeliveryDireto) return TImportacaoTeste{TPlataforma::DeliveryDireto, "LEGADO"};
  if (plataforma == TPlataforma::VorselDelivery || plataforma == TPlataforma::MisterCheff ||
      plataforma == TPlataforma::DeliveryInBox)
    return TImportacaoTeste{plataforma, "TESTE1"};
  return std::nullopt;
}

std::vector<TJsonGuardado> ListarJsons() {
  std::vector<TJsonGuardado> out;
  auto conn = TConnection::CreateConnection(IPServer());
  QSqlQuery q = conn->Exec("select COD, CODPEDIDO, DATAHORA, PLATAFORMA from ifoodpedidosjson order by COD desc");
  while (q.next())
    out.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toDateTime(), q.value(3).toString()});
  return out;
}

QString LerJson(int cod) {
  auto conn = TConnection::CreateConnection(IPServer());
  return QString::fromUtf8(conn->Scalar("select JSON from ifoodpedidosjson where COD=:c", {{":c", cod}}).toByteArray());
}

bool ApagarPedido(const QString& codPedido, const QString& plataforma) {
  auto conn = TConnection::CreateConnection(IPServer());
  const QVariantMap p{{":c", codPedido}, {":p", plataforma}};
  std::vector<int> vivos, arquivados;
  QSqlQuery q = conn->Exec("select COD from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA=:p", p);
  while (q.next()) vivos.push_back(q.value(0).toInt());
  QSqlQuery qa = conn->Exec("select COD from ifoodmovimentoam where CODPEDIDO=:c and PLATAFORMA=:p", p);
  while (qa.next()) arquivados.push_back(qa.value(0).toInt());
  if (vivos.empty() && arquivados.empty()) return false;
  conn->BeginTransaction();
  try {
    for (int cod : vivos) {
      conn->Exec("delete from ifooddetmovimento where CODMOV=:c", {{":c", cod}});
      conn->Exec("delete from ifoodpagamentos where CODMOV=:c", {{":c", cod}});
      conn->Exec("delete from ifoodmovimento where COD=:c", {{":c", cod}});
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
  ReiniciarNumeracao(*conn);
  return true;
}

void LimparPlataformas() {
  auto conn = TConnection::CreateConnection(IPServer());
  conn->BeginTransaction();
  try {
    for (const char* t : kTabelas) conn->Exec(QString("delete from %1").arg(QLatin1String(t)));
    conn->Commit();
  } catch (...) {
    conn->Rollback();
    throw;
  }
  ReiniciarNumeracao(*conn);
}

}  // namespace TTesteJson
