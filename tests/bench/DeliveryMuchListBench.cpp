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

namespace {

QJsonObject Pedido(const QString& id) {
  QJsonArray produtos;
  for (int i = 0; i < 10; ++i) {
    QJsonArray itens;
    for (int j = 0; j < 2; ++j)
      itens.append(QJsonObject{{"id_erp", QString::number(2001 + i * 2 + j)},
                               {"name", QString("Opção %1.%2").arg(i).arg(j)}, {"price", 1.5}});
    produtos.append(QJsonObject{
        {"name", QString("Produto %1").arg(i)}, {"id_erp", QString::number(1001 + i)}, {"quantity", 2},
        {"total_price", 23}, {"comment", "sem cebola"},
        {"size_options", QJsonObject{{"size", QJsonObject{{"price", 10}}}}},
        {"groups", QJsonArray{QJsonObject{{"name", "Grupo"},
                                          {"subgroups", QJsonArray{QJsonObject{{"name", "Sub"}, {"items", itens}}}}}}}});
  }
  return QJsonObject{
      {"id", id}, {"code", "C1"}, {"status", "OPENED"}, {"stage", "WAITING_COMPANY"},
      {"created_at", "2024-03-06T15:04:05.000Z"},
      {"consumer", QJsonObject{{"id", "c"}, {"name", "Cliente"}, {"phone", "11999998888"}}},
      {"delivery_form", QJsonObject{{"method", "DELIVERY"},
                                    {"address", QJsonObject{{"street", "Rua A"}, {"number", "1"}, {"city", "Campinas"},
                                                            {"state_acronym", "SP"}, {"district", "Centro"}}}}},
      {"payment", QJsonObject{{"delivery", 5}, {"subtotal", 260}, {"total", 265},
                              {"payment_form", QJsonObject{{"method", "CREDIT_CARD"}}}}},
      {"products", produtos}};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 50);
  TWorkDir work;
  TestEnv::LimparBanco();
  Bench::InserirProdutos(1001, 10, "p", "P");
  Bench::InserirProdutos(2001, 20, "o", "C");

  TFakeHttpServer server;
  work.Instalacao("DELIVERYMUCH", "URLBASE", server.Url());
  work.Setup("CONFIG", "FUSO", "-03:00");
  QJsonArray docs;
  for (int k = 0; k < n; ++k) docs.append(Pedido(QString("bench-%1").arg(k)));
  const std::string lista =
      QJsonDocument(QJsonObject{{"total", n}, {"docs", docs}}).toJson(QJsonDocument::Compact).toStdString();
  server.Responder("GET", "/orders", {200, lista});

  TMainState estado;
  TRecordingMainWindow janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas};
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
