// Fills the order list with 1,000 orders from the database and prints how
// long it takes. A benchmark, not a test: run it by hand against the test
// server (scripts/testdb prints the variables it needs).
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/models/OrderList.h"
#include "core/orders/OrderStore.h"
#include "integrations/Marketplaces.h"
#include "support/OrderFixtures.h"
#include "support/TestEnv.h"
#include "ui/OrderListPanel.h"
#include "support/RecordingFakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  // Forces the offscreen platform only when the caller has not chosen one, so the panel can be
  // shown and grabbed without a display; it must be set before QApplication is constructed.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Exits with 2, apart from the 1 used for a wrong result, so a missing database is not read as a
  // failed run.
  if (!TestEnv::TemBanco()) {
    std::fprintf(stderr, "no test database: eval \"$(scripts/testdb /tmp/trevalin-devdb 33306)\" first\n");
    return 2;
  }
  // Defaults to 1000 orders; atoi turns a non-numeric argument into 0.
  const int pedidos = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rodadas = 7;
  TWorkDir work;
  // Emptying the database first makes the card count checked in each round equal exactly to the
  // orders seeded here.
  TestEnv::LimparBanco();
  OrderFixtures::GravarFotos();

  {
    // Scoped so the seeding connection is released before any timing starts.
    auto conn = TestEnv::Conexao();
    TOrderWriter w(*conn);
    // Platform and status cycle by i modulo 13 and 6, so order 14 gets "DD" and "C".
    const char* plataformas[] = {"IF", "DD", "DM", "AA", "MP", "AD", "AF", "VS", "DI", "MC", "AM", "RP", "P10"};
    const char* status[] = {"P", "A", "C", "T", "V", "I"};
    for (int i = 0; i < pedidos; ++i) {
      TOrderData d;
      // VALOR grows by 1.37 per order: order 2 is 12.74.
      d.Cabecalho = {{"CLIENTE", QString("Cliente número %1 com um nome comprido").arg(i)},
                     {"CODPEDIDOCURTO", QString::number(1000 + i)},
                     {"VALOR", 10.0 + i * 1.37},
                     {"STATUS", status[i % 6]},
                     {"TIPOATENDIMENTO", "E"}};
      d.Itens.push_back({{{"NOME", "Item"}, {"VALOR", 10.0}, {"QUANT", 1.0}}});
      w.GravarPedido(QString("pedido-%1").arg(i), plataformas[i % 13], d);
    }
  }

  TOrderListPanel painel(FabricaConexoesPadrao(), DeclaracoesPrograma());
  painel.resize(380, 800);
  painel.show();
  // Lets the shown panel finish its first layout so the first round does not pay for it.
  QApplication::processEvents();
  auto* lv = painel.findChild<QListView*>("ListViewPedidos");

  std::vector<double> consulta, preencher, pintar, rolar;
  for (int r = 0; r < rodadas; ++r) {
    QElapsedTimer t;
    t.start();
    {
      auto conn = TestEnv::Conexao();
      // Times the core query alone, opening its own connection, without the panel's model or
      // pictures.
      const auto cards = ListaPedidos(*conn, "E", &AcoesDaPlataforma);
      if (int(cards.size()) != pedidos) {
        std::fprintf(stderr, "expected %d cards, got %zu\n", pedidos, cards.size());
        return 1;
      }
    }
    // Nanoseconds divided by 1e6 gives fractional milliseconds.
    consulta.push_back(t.nsecsElapsed() / 1e6);

    t.restart();
    painel.FiltrarPedidos("E");  // clears, queries on a worker, decodes pictures and fills the model
    // Gives the worker loads up to 30 s; a timeout ends the run with 1 and prints nothing.
    if (!painel.AguardarCargas(30000)) return 1;
    preencher.push_back(t.nsecsElapsed() / 1e6);
    if (painel.Modelo()->rowCount() != pedidos) return 1;

    t.restart();
    QApplication::processEvents();  // the view lays its items out
    const QImage img = lv->viewport()->grab().toImage();  // one full paint of the visible cards
    pintar.push_back(t.nsecsElapsed() / 1e6);
    if (img.pixelColor(20, 20) == QColor(Qt::white)) {  // the first card's platform picture must be there
      std::fprintf(stderr, "the cards were not painted\n");
      return 1;
    }

    t.restart();
    // The jump to the maximum forces the last cards to be laid out and painted.
    lv->verticalScrollBar()->setValue(lv->verticalScrollBar()->maximum());
    lv->viewport()->grab();  // jump to the last card and paint
    rolar.push_back(t.nsecsElapsed() / 1e6);
    // Back to the top so the next round's paint measures the same first cards.
    lv->verticalScrollBar()->setValue(0);
  }
  std::printf("order list benchmark: %d orders, %d runs (median / min, ms)\n", pedidos, rodadas);
  std::printf("  query only (ListaPedidos, core):      %8.1f / %8.1f\n", Bench::Mediana(consulta),
              Bench::Minimo(consulta));
  std::printf("  fill the list (FiltrarPedidos \"E\"):  %8.1f / %8.1f\n", Bench::Mediana(preencher),
              Bench::Minimo(preencher));
  std::printf("  lay out and paint the visible cards: %8.1f / %8.1f\n", Bench::Mediana(pintar),
              Bench::Minimo(pintar));
  std::printf("  scroll to the end and paint:         %8.1f / %8.1f\n", Bench::Mediana(rolar),
              Bench::Minimo(rolar));
  return 0;
}
