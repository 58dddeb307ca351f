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

QString Pedido(const QString& id) { return Bench::Texto(Bench::PedidoOD(id)); }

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
