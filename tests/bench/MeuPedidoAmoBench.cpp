// Benchmark: Meu Pedido and AMO Delivery intake against the test database.
//  1. the import of an order of 30 items with 3 options each (GetPedidoMP,
//     GetPedidoAD), time and statements per order;
//  2. a poll whose list offers 200 orders that are all stored already (and one
//     with a single new order among them), time and statements per poll.
// Statements are the server's "Questions" counter (a private test server), less
// the reading of the counter itself. Needs the test database variables
// (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "integrations/meupedido/MeuPedido.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QJsonObject PedidoMP(const QString& id) {
  QJsonArray itens;
  for (int i = 0; i < 30; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < 3; ++j)
      opcoes.append(QJsonObject{{"name", QString("Opção %1.%2").arg(i).arg(j)},
                                {"externalCode", QString::number(2001 + i * 3 + j)},
                                {"price", 1.5}, {"quantity", 1}, {"comment", ""}});
    itens.append(QJsonObject{{"name", QString("Item %1").arg(i)}, {"externalCode", QString::number(1001 + i)},
                             {"price", 10.0}, {"quantity", 2}, {"comment", "sem cebola"}, {"prodMode", "N"},
                             {"SubItems", QJsonArray{QJsonObject{{"name", "Grupo"}, {"items", opcoes}}}}});
  }
  return QJsonObject{{"id", id}, {"shortReference", "9999"}, {"createdDate", "2024-03-06T13:05:09"},
                     {"deliveryType", "E"},
                     {"customer", QJsonObject{{"id", "c1"}, {"name", "Cliente"}, {"phone", "11 99999 8888"}}},
                     {"address", QJsonObject{{"street", "Rua A"}, {"house_number", "1"}, {"city", "Campinas"},
                                             {"state", "SP"}, {"district", "Centro"}}},
                     {"subtotal", 870}, {"deliveryFee", 5}, {"discount", 0}, {"cashValue", 875}, {"total", 875},
                     {"payment", QJsonObject{{"paymentForm", "Dinheiro"}, {"external_code", "DIN"}, {"cashValue", 875}}},
                     {"items", itens}};
}

QJsonObject PedidoAD(const QString& id) {
  QJsonArray produtos;
  for (int i = 0; i < 30; ++i) {
    QJsonArray itens;
    for (int j = 0; j < 3; ++j)
      itens.append(QJsonObject{{"name", QString("Opção %1.%2").arg(i).arg(j)},
                               {"ref", QString::number(2001 + i * 3 + j)}, {"price", 1.5}, {"qnt", 1}});
    produtos.append(QJsonObject{{"name", QString("Item %1").arg(i)}, {"ref", QString::number(1001 + i)},
                                {"price", 10.0}, {"qnt", 2}, {"note", "sem cebola"},
                                {"variations", QJsonArray{QJsonObject{{"name", "Grupo"}, {"items", itens}}}}});
  }
  return QJsonObject{{"_id", id}, {"order", 9999}, {"status", "new"}, {"created_at", "2024-03-06T13:05:09.000Z"},
                     {"delivery_type", "delivery"},
                     {"user", QJsonObject{{"_id", "u1"}, {"name", "Cliente"}, {"phone", "11999998888"}}},
                     {"delivery_address", QJsonObject{{"street", "Rua A"}, {"number", "1"}, {"city", "Campinas"},
                                                      {"state", "SP"}}},
                     {"total_delivery_tax", 5}, {"total_products", 870}, {"total_discount", 0}, {"total_order", 875},
                     {"payment_method", QJsonObject{{"name", "Dinheiro"}, {"ref", "din"}}},
                     {"products", produtos}};
}

std::string Texto(const QJsonDocument& d) { return d.toJson(QJsonDocument::Compact).toStdString(); }

using Bench::Medir;
using Bench::TMedida;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 30);
  TWorkDir work;
  TFakeHttpServer server;
  work.Instalacao("MEUPEDIDO", "URLBASE", server.Url());
  work.Instalacao("AMODELIVERY", "URLBASE", server.Url());
  TestEnv::LimparBanco();
  Bench::InserirProdutos(1001, 30, "p", "P");
  Bench::InserirProdutos(2001, 90, "o", "C");

  TMainState estado;
  estado.AlterarConfig([](TPlatformSettings& s) { s.IdLojaAD = "loja"; });
  TServicosNulos janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas};
  TMeuPedido mp(ctx);
  TAmoDelivery ad(ctx);
  mp.EstadoMP().Token.Definir("tok");
  ad.EstadoAD().Token.Definir("tok");
  auto contador = TestEnv::Conexao();
  contador->Open();

  // 1. Imports.
  const TMedida impMP = Medir(*contador, n, [&](int k) {
    return mp.GetPedidoMP(QString::fromStdString(Texto(QJsonDocument(PedidoMP(QString("mp-%1").arg(k)))))).Ok;
  });
  const TMedida impAD = Medir(*contador, n, [&](int k) {
    return ad.GetPedidoAD(QString::fromStdString(Texto(QJsonDocument(PedidoAD(QString("ad-%1").arg(k)))))).Ok;
  });
  const int linhas = TestEnv::Contar("ifooddetmovimento", "CODMOV=(SELECT MAX(COD) FROM ifoodmovimento)");

  // 2. Polls offering 200 stored orders (the imports above plus placeholders).
  for (int k = n; k < 200; ++k) {
    TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES (:a, 'MP', 'A'), (:b, 'AD', 'A')",
                 {{":a", QString("mp-%1").arg(k)}, {":b", QString("ad-%1").arg(k)}});
  }
  QJsonArray listaMP, docsAD;
  for (int k = 0; k < 200; ++k) {
    listaMP.append(QJsonObject{{"id", QString("mp-%1").arg(k)}, {"status", "RECEIVED"}});
    docsAD.append(QJsonObject{{"_id", QString("ad-%1").arg(k)}, {"status", "new"}});
  }
  server.Responder("GET", "/orders/pooling", {200, Texto(QJsonDocument(listaMP))});
  server.Responder("GET", "/establishments/loja/orders", {200, Texto(QJsonDocument(QJsonObject{{"docs", docsAD}}))});
  const TMedida pollMP = Medir(*contador, n, [&](int) { return mp.ListarPedidosMP(); });
  const TMedida pollAD = Medir(*contador, n, [&](int) { return ad.ListarPedidosAD(); });
  const int fetches = int(server.Requests("GET", "/orders/mp-0").size() + server.Requests("GET", "/establishments/loja/orders/ad-0").size());

  // 3. One new order among the 200: the poll's lookup, fetch and import.
  listaMP.append(QJsonObject{{"id", "mp-novo"}, {"status", "RECEIVED"}});
  server.Limpar();
  server.Responder("GET", "/orders/pooling", {200, Texto(QJsonDocument(listaMP))});
  server.Responder("GET", "/orders/mp-novo", {200, Texto(QJsonDocument(PedidoMP("mp-novo")))});
  const TMedida novoMP = Medir(*contador, 1, [&](int) { return mp.ListarPedidosMP(); });

  std::printf("Meu Pedido / AMO Delivery intake, %d runs each (median)\n", n);
  std::printf("  import 30 items x 3 options (%d rows): GetPedidoMP %.1f ms, %lld statements; "
              "GetPedidoAD %.1f ms, %lld statements\n",
              linhas, impMP.Ms, impMP.Statements, impAD.Ms, impAD.Statements);
  std::printf("  poll of 200 stored orders: MP %.1f ms, %lld statements; AD %.1f ms, %lld statements "
              "(AD includes its success log row); fetches sent: %d\n",
              pollMP.Ms, pollMP.Statements, pollAD.Ms, pollAD.Statements, fetches);
  std::printf("  poll of 200 stored + 1 new order: MP %.1f ms, %lld statements\n", novoMP.Ms, novoMP.Statements);
  return 0;
}
