// Benchmark: import of an Open Delivery order of 30 items with 3 options each
// through GetPedidoOD into the test database (placeholder completed, items,
// payment, check, stages). Reports the time per order and the statements the
// server received per order. Needs the test database variables
// (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/app/State.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString Pedido(const QString& id) {
  QJsonArray itens;
  for (int i = 0; i < 30; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < 3; ++j)
      opcoes.append(QJsonObject{{"id", QString("o%1.%2").arg(i).arg(j)},
                                {"externalCode", QString::number(2001 + i * 3 + j)},
                                {"name", QString("Opção %1.%2").arg(i).arg(j)}, {"quantity", 1},
                                {"unitPrice", QJsonObject{{"value", 1.5}}}});
    itens.append(QJsonObject{{"id", QString("i%1").arg(i)}, {"externalCode", QString::number(1001 + i)},
                             {"name", QString("Item %1").arg(i)}, {"quantity", 2},
                             {"unitPrice", QJsonObject{{"value", 10.0}}}, {"specialInstructions", "sem cebola"},
                             {"options", opcoes}});
  }
  QJsonObject o{{"id", id}, {"displayId", "1001"}, {"createdAt", "2024-03-14T12:34:56Z"}, {"type", "DELIVERY"},
                {"orderTiming", "INSTANT"},
                {"delivery", QJsonObject{{"estimatedDeliveryDateTime", "2024-03-14T13:10:00Z"},
                                         {"deliveryAddress", QJsonObject{{"street", "Rua A"}, {"number", "1"},
                                                                         {"district", "Centro"}, {"city", "Campinas"},
                                                                         {"state", "SP"}}}}},
                {"customer", QJsonObject{{"name", "Maria"}, {"phone", QJsonObject{{"number", "5519987654321"}}}}},
                {"total", QJsonObject{{"itemsPrice", QJsonObject{{"value", 870}}},
                                      {"otherFees", QJsonObject{{"value", 5}}},
                                      {"discount", QJsonObject{{"value", 0}}},
                                      {"orderAmount", QJsonObject{{"value", 875}}}}},
                {"payments", QJsonObject{{"prepaid", 875},
                                         {"methods", QJsonArray{QJsonObject{{"value", 875}, {"methodInfo", "cre|Credito"}}}}}},
                {"items", itens}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 50);
  TWorkDir work;
  TestEnv::LimparBanco();
  Bench::InserirProdutos(1001, 30, "p", "P", "N");
  Bench::InserirProdutos(2001, 90, "o", "C", "N");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'CARTAO', 'CARTAO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('CRE', 'Crédito', 'OFFLINE', 'VS', 'N', 1)");

  TEstadoTeste estado;
  TRecordingMainWindow janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TOpenDelivery od(ctx);

  QString json;
  const Bench::TRodadas r = Bench::MedirComAquecimento(
      n,
      [&](int i) {
        const QString id = QString("bench-%1").arg(i);
        json = Pedido(id);
        TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, IDEVENTOPLATAFORMA, ETAPA, "
                     "NUMTENTATIVAS) values (:c, 'VS', 'X', 'ev', 2, 0)",
                     {{":c", id}});
      },
      [&](int) { return od.GetPedidoOD("VS", json); });
  std::printf("Open Delivery import of an order of 30 items x 3 options, %d orders\n", n);
  std::printf("  time per order: median %.2f ms, max %.2f ms\n", Bench::Mediana(r.Tempos),
              *std::max_element(r.Tempos.begin(), r.Tempos.end()));
  std::printf("  statements received by the server per order: %lld\n", r.Statements / n);
  return 0;
}
