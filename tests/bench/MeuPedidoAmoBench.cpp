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
  Bench::InserirProdutosDoPedido({});

  Bench::TContexto<TServicosNulos> contexto;
  TMainState& estado = contexto.Estado;
  TAppContext& ctx = contexto.Ctx;
  TMeuPedido mp(ctx);
  TAmoDelivery ad(ctx);
  ad.ConfigAD().Alterar([](TConfiguracaoAmoDelivery& s) { s.IdLojaAD = "loja"; });
  mp.EstadoMP().Token.Definir("tok");
  ad.EstadoAD().Token.Definir("tok");
  auto contador = TestEnv::Conexao();
  contador->Open();

  // 1. Imports.
  const TMedida impMP = Medir(*contador, n, [&](int k) {
    return mp.GetPedidoMP(Bench::Texto(Bench::PedidoMP(QString("mp-%1").arg(k)))).Ok();
  });
  const TMedida impAD = Medir(*contador, n, [&](int k) {
    return ad.GetPedidoAD(Bench::Texto(Bench::PedidoAD(QString("ad-%1").arg(k)))).Ok();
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
  server.Responder("GET", "/orders/pooling", {200, Bench::TextoStd(listaMP)});
  server.Responder("GET", "/establishments/loja/orders", {200, Bench::TextoStd(QJsonObject{{"docs", docsAD}})});
  const TMedida pollMP = Medir(*contador, n, [&](int) { return mp.ListarPedidosMP(); });
  const TMedida pollAD = Medir(*contador, n, [&](int) { return ad.ListarPedidosAD(); });
  const int fetches = int(server.Requests("GET", "/orders/mp-0").size() + server.Requests("GET", "/establishments/loja/orders/ad-0").size());

  // 3. One new order among the 200: the poll's lookup, fetch and import.
  listaMP.append(QJsonObject{{"id", "mp-novo"}, {"status", "RECEIVED"}});
  server.Limpar();
  server.Responder("GET", "/orders/pooling", {200, Bench::TextoStd(listaMP)});
  server.Responder("GET", "/orders/mp-novo", {200, Bench::TextoStd(Bench::PedidoMP("mp-novo"))});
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
