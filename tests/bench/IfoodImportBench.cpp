// Benchmark: import of an iFood order of 30 items with 3 options each into the
// test database. Reports the time per order and the statements sent per order.
// Needs the test database variables (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/OrderStore.h"
#include "core/app/State.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/ifood/IfoodPedido.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds an iFood order with 30 items, coded 1001 to 1030. Each item has 3 options coded 2001 + i
// * 3 + j. For item 29, option 2, that is 2001 + 87 + 2 = 2090, the last of the 90 option products
// inserted in main. Each option costs 1.5, so three of them give the item's optionsPrice of 4.5.
QJsonObject Pedido(const QString& id) {
  QJsonArray itens;
  for (int i = 0; i < 30; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < 3; ++j)
      opcoes.append(QJsonObject{{"externalCode", QString::number(2001 + i * 3 + j)},
                                {"name", QString("Opção %1.%2").arg(i).arg(j)},
                                {"quantity", 1}, {"unitPrice", 1.5}, {"price", 1.5}});
    itens.append(QJsonObject{{"externalCode", QString::number(1001 + i)}, {"name", QString("Item %1").arg(i)},
                             {"quantity", 2}, {"unitPrice", 10.0}, {"optionsPrice", 4.5}, {"price", 20.0},
                             {"observations", "sem cebola"}, {"options", opcoes}});
  }
  const QJsonObject endereco{{"streetName", "Rua A"}, {"streetNumber", "1"}, {"neighborhood", "Centro"},
                             {"city", "Campinas"}, {"state", "SP"}, {"postalCode", "13010000"}};
  const QJsonObject cartao{{"method", "CREDIT"}, {"type", "ONLINE"}, {"value", 875},
                           {"card", QJsonObject{{"brand", "VISA"}}}};
  QJsonObject pedido;
  pedido["id"] = id;
  pedido["displayId"] = "9999";
  pedido["createdAt"] = "2024-03-06T13:05:09.123Z";
  pedido["orderType"] = "DELIVERY";
  pedido["delivery"] = QJsonObject{{"deliveryAddress", endereco}};
  pedido["customer"] = QJsonObject{{"id", "c1"}, {"name", "Cliente"}, {"phone", QJsonObject{{"number", "11999998888"}}}};
  // subTotal 870 plus deliveryFee 5 gives orderAmount 875, the same amount as the prepaid card
  // payment.
  pedido["total"] = QJsonObject{{"subTotal", 870}, {"deliveryFee", 5}, {"orderAmount", 875}};
  pedido["items"] = itens;
  pedido["payments"] = QJsonObject{{"prepaid", 875}, {"methods", QJsonArray{cartao}}};
  return pedido;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 50);
  TWorkDir work;
  TestEnv::LimparBanco();
  // These codes match those built by Pedido: 1001 to 1030 as TIPO P and 2001 to 2090 as TIPO C.
  Bench::InserirProdutos(1001, 30, "p", "P");
  Bench::InserirProdutos(2001, 90, "o", "C");

  // 1. The whole import as the JSON test window runs it (connection included).
  TEstadoTeste estado;
  TRecordingMainWindow janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TIfood ifood(ctx);
  std::vector<double> tempos;
  for (int k = 0; k < n; ++k) {
    // Each run gets its own id, bench-a-k, and the JSON text is built before the timer starts.
    const QString json = QString::fromUtf8(QJsonDocument(Pedido(QString("bench-a-%1").arg(k))).toJson());
    QElapsedTimer t;
    t.start();
    // This path opens its own connection, so the measured time includes connecting. A failed
    // import ends the program with exit code 1.
    const TResultadoEntrada r = ifood.GetPedidoIF30("TESTE", {}, json);
    if (!r.Ok()) {
      std::fprintf(stderr, "import failed: %s\n", qPrintable(r.Erro));
      return 1;
    }
    tempos.push_back(t.nsecsElapsed() / 1e6);
  }

  // 2. The same steps on one open connection, counting the statements sent.
  auto conn = TestEnv::Conexao();
  conn->Open();
  std::vector<double> temposConn, temposMontagem;
  qlonglong statements = 0;
  for (int k = 0; k < n; ++k) {
    const QJsonObject pedido = Pedido(QString("bench-b-%1").arg(k));
    // The session counter counts only this connection's statements, so work done on other
    // connections is left out.
    const qlonglong antes = Bench::QuestionsSessao(*conn);
    QElapsedTimer t;
    t.start();
    const TProdutosIF produtos = TProdutosIF::Carregar(*conn, pedido);
    // The timer is not restarted. temposMontagem covers lookup and building, while temposConn adds
    // the write on top of them.
    TPedidoIF p = MontarPedidoIF(pedido, produtos);
    temposMontagem.push_back(t.nsecsElapsed() / 1e6);
    // The callback runs on the writer's connection c with the new order's code, setting its state
    // and its composition value.
    TOrderWriter(*conn).GravarPedido(pedido.value("id").toString(), "IF", p.Dados, [](TDbConnection& c, int cod) {
      TEstadoPedido::DefinirServidor(c, cod);
      CalcularValorComposicao(c, cod);
    });
    temposConn.push_back(t.nsecsElapsed() / 1e6);
    // The variable is overwritten on each run, so the printed count is that of the last order.
    statements = Bench::QuestionsSessao(*conn) - antes - 1;  // less the status query itself
  }
  // The order with the highest COD is the last one written, so its detail rows are counted.
  const int linhas = TestEnv::Contar("ifooddetmovimento", "CODMOV=(SELECT MAX(COD) FROM ifoodmovimento)");

  std::printf("iFood order import, 30 items x 3 options (%d item rows), %d orders\n", linhas, n);
  // The median shows the typical cost, and the fastest run shows the least disturbed one.
  std::printf("  GetPedidoIF30 (TESTE path, own connection): median %.2f ms/order, fastest %.2f\n", Bench::Mediana(tempos),
              Bench::Minimo(tempos));
  std::printf("  build + write on an open connection:        median %.2f ms/order, fastest %.2f\n",
              Bench::Mediana(temposConn), Bench::Minimo(temposConn));
  std::printf("    of which product lookup + building the rows: median %.2f ms/order\n", Bench::Mediana(temposMontagem));
  std::printf("  statements sent per order (session Questions): %lld\n", statements);
  return 0;
}
