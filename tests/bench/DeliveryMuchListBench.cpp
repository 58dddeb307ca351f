// Benchmark: one Delivery Much poll listing 50 new orders (10 products with 2
// options each), then the same poll with every order known. Reports the time
// and the database round trips per new order, and the all-known poll's time
// and round trips. Needs the test database variables (scripts/testdb); not
// part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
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
#include <vector>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 50);
  TWorkDir work;
  TestEnv::LimparBanco();
  Bench::TFormaPedido forma;  // 10 products x 2 options
  forma.Itens = 10;
  forma.Opcoes = forma.Passo = 2;
  Bench::InserirProdutosDoPedido(forma);

  TFakeHttpServer server;
  work.Instalacao("DELIVERYMUCH", "URLBASE", server.Url());
  work.Setup("CONFIG", "FUSO", "-03:00");
  QJsonArray docs;
  for (int k = 0; k < n; ++k) docs.append(Bench::PedidoDM(QString("bench-%1").arg(k), forma));
  const std::string lista = Bench::TextoStd(QJsonObject{{"total", n}, {"docs", docs}});
  server.Responder("GET", "/orders", {200, lista});

  Bench::TContexto<TRecordingMainWindow> contexto;
  TMainState& estado = contexto.Estado;
  TAppContext& ctx = contexto.Ctx;
  TDeliveryMuch dm(ctx);
  dm.EstadoDM().Token.Definir("tok");

  auto medidor = TestEnv::Conexao();
  medidor->Open();

  const qlonglong q0 = Bench::Questions(*medidor);
  QElapsedTimer t;
  t.start();
  dm.ListarPedidosDM();
  const double msNovos = t.nsecsElapsed() / 1e6;
  const qlonglong q1 = Bench::Questions(*medidor);

  const int pedidos = TestEnv::Contar("ifoodmovimento");
  const int linhas = TestEnv::Contar("ifooddetmovimento");
  const qlonglong q2 = Bench::Questions(*medidor);

  t.restart();
  dm.ListarPedidosDM();
  const double msConhecidos = t.nsecsElapsed() / 1e6;
  const qlonglong q3 = Bench::Questions(*medidor);
  if (pedidos != n || TestEnv::Contar("ifoodmovimento") != n) {
    std::fprintf(stderr, "expected %d orders, got %d\n", n, pedidos);
    return 1;
  }

  // Each counter read is one statement of the meter itself; log rows
  // ("Pedido Incluido") travel on their own connections and are counted.
  const double porPedido = double(q1 - q0 - 1) / n;
  std::printf("Delivery Much poll of %d new orders (10 products x 2 options, %d item rows in all)\n", n, linhas);
  std::printf("  whole poll: %.1f ms, %.2f ms per new order\n", msNovos, msNovos / n);
  std::printf("  database statements per new order: %.1f (HTTP: 1 list request for the poll)\n", porPedido);
  std::printf("Same poll, every order known: %.1f ms, %lld statements (%.1f per known order)\n", msConhecidos,
              q3 - q2 - 1, double(q3 - q2 - 1) / n);
  return 0;
}
