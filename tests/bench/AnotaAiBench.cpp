// Benchmark: one Anota AI poll whose listing holds 200 orders, 20 of them new,
// each new order with 30 items of 4 sub-items (2 flavours, an edge, an
// extra), against a fake Anota AI server and the test database. Reports the
// time and the database round trips per imported order, and the time of the
// listing with its log rows (one row per listed order, one statement).
// Needs the test database variables (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/infra/Log.h"
#include "core/app/State.h"
#include "integrations/anotaai/AnotaAi.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Builds one order reply wrapped as {"success":true,"info":...}. There are 30 items with
// externalIds 1001 to 1030, and each has four sub-items numbered 2001+i*4 to 2004+i*4. Item 29
// therefore uses 2117 to 2120, the last of the 120 option products seeded from 2001.
QJsonObject Pedido(const QString& id) {
  QJsonArray itens;
  for (int i = 0; i < 30; ++i) {
    const QString base = QString::number(2001 + i * 4);
    QJsonArray subs{
        QJsonObject{{"externalId", QString::number(2001 + i * 4)}, {"name", "Sabor A"}, {"quantity", 1},
                    {"externalCode", "flavor"}, {"totalPrice", 40}},
        QJsonObject{{"externalId", QString::number(2002 + i * 4)}, {"name", "Sabor B"}, {"quantity", 1},
                    {"externalCode", "flavor"}, {"totalPrice", 40}},
        QJsonObject{{"externalId", QString::number(2003 + i * 4)}, {"name", "Borda"}, {"quantity", 1},
                    {"externalCode", "edge"}, {"new_unitPrice", 6}, {"totalPrice", 6}},
        QJsonObject{{"externalId", QString::number(2004 + i * 4)}, {"name", "Extra"}, {"quantity", 1},
                    {"externalCode", "extra"}, {"new_unitPrice", 2}, {"totalPrice", 2}}};
    itens.append(QJsonObject{{"externalId", QString::number(1001 + i)}, {"name", QString("Pizza %1").arg(i)},
                             {"quantity", 1}, {"totalPrice", 48}, {"observation", "sem cebola"}, {"subItems", subs}});
  }
  // total 1447 is the 30 items at 48 each (1440) plus the deliveryFee of 7.
  QJsonObject o{{"_id", id},
                {"shortReference", "77"},
                {"createdAt", "2024-03-06T15:20:00.000Z"},
                {"time_max", "2024-03-06T16:00:00.000Z"},
                {"discounts", QJsonArray{}},
                {"total", 1447},
                {"deliveryFee", 7},
                {"type", "DELIVERY"},
                {"customer", QJsonObject{{"id", "c1"}, {"name", "Cliente"}, {"phone", "11 99999 8888"}}},
                {"deliveryAddress", QJsonObject{{"streetName", "Rua A"}, {"streetNumber", "1"}, {"city", "Campinas"},
                                                {"state", "SP"}, {"neighborhood", "Centro"}}},
                {"items", itens},
                {"payments", QJsonArray{QJsonObject{{"name", "Cartão"}, {"prepaid", true}, {"cardSelected", "VISA"},
                                                    {"code", "CRE"}}}}};
  return QJsonObject{{"success", true}, {"info", o}};
}

}  // namespace

// Runs the given number of rounds (5 when no argument is passed) and prints medians for the whole
// poll, per imported order, and the listing. The listing is then compared with writing its 200 log
// rows one by one.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int rodadas = Bench::Rodadas(argc, argv, 5);
  TFakeHttpServer server;
  TWorkDir work;
  work.Instalacao("ANOTAAI", "URLBASE", server.Url());
  TestEnv::LimparBanco();
  // Items 1001 to 1030 are stored as type "P" with PRODMODO "M"; options 2001 to 2120 as type "C",
  // with PRODMODO left out.
  Bench::InserirProdutos(1001, 30, "p", "P", "M");
  Bench::InserirProdutos(2001, 120, "o", "C");

  TEstadoTeste estado;
  TRecordingMainWindow janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TAnotaAi aa(ctx);
  aa.EstadoAA().Token.Definir("tok");
  // medidor is a separate connection, used only to read the server's status counters.
  auto medidor = TestEnv::Conexao();
  medidor->Open();

  std::vector<double> poll, porPedido, lista;
  qlonglong idasPorPedido = 0, conexoesPorPedido = 0, idasLista = 0;
  for (int r = 0; r < rodadas; ++r) {
    // 200 listed orders: 180 already stored, 20 new.
    QJsonArray docs;
    // Each round clears the routes and prefixes ids with the round number, so rows stored in
    // earlier rounds never match. The first 180 ids are inserted as known orders; only the last 20
    // get a download route.
    server.Limpar();
    for (int k = 0; k < 200; ++k) {
      const QString id = QString("r%1-pedido-%2").arg(r).arg(k);
      docs.append(QJsonObject{{"_id", id}, {"check", 0}});
      if (k < 180)
        TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES (:p, 'AA', 'A')", {{":p", id}});
      else
        server.Responder("GET", "/partnerauth/ping/get/" + id.toStdString(),
                         {200, QJsonDocument(Pedido(id)).toJson(QJsonDocument::Compact).toStdString()});
    }
    server.Responder("GET", "/partnerauth/ping/list",
                     {200, QJsonDocument(QJsonObject{{"info", QJsonObject{{"count", 200}, {"docs", docs}}}})
                               .toJson(QJsonDocument::Compact)
                               .toStdString()});

    // The listing with its 200 log rows.
    std::vector<TPedidoListaAA> pedidos;
    qlonglong q0 = Bench::Questions(*medidor);
    QElapsedTimer t;
    t.start();
    aa.ChecarListaPedidosAA(pedidos);
    lista.push_back(t.nsecsElapsed() / 1e6);
    // Subtracts 1 for the Questions read that ends the measurement. The counter is global, so
    // other sessions' statements would also be counted.
    idasLista = Bench::Questions(*medidor) - q0 - 1;

    // The intake of the 20 new orders (180 are found known first).
    q0 = Bench::Questions(*medidor);
    const qlonglong c0 = Bench::Conexoes(*medidor);
    t.start();
    const int novos = aa.InsertListaPedidosAA(pedidos);
    const double ms = t.nsecsElapsed() / 1e6;
    // Subtracts 2: the Conexoes read taken after q0 and the Questions read that ends the
    // measurement.
    const qlonglong idas = Bench::Questions(*medidor) - q0 - 2;
    const qlonglong conexoes = Bench::Conexoes(*medidor) - c0;
    // A round that imports anything other than 20 orders aborts with exit code 1, since the
    // per-order figures divide by novos.
    if (novos != 20) {
      std::fprintf(stderr, "expected 20 new orders, got %d\n", novos);
      return 1;
    }
    // The whole poll is the intake time plus the listing time of the same round.
    poll.push_back(ms + lista.back());
    porPedido.push_back(ms / novos);
    // Every statement of the intake (the known-order check included) counted on the imports.
    idasPorPedido = idas / novos;
    conexoesPorPedido = conexoes / novos;
  }
  // For comparison: the same 200 rows written one by one, each on its own connection.
  std::vector<double> umPorUm;
  // Baseline: the same 200 log rows written by separate GravarLog calls, timed per round for
  // comparison with the listing.
  for (int r = 0; r < rodadas; ++r) {
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < 200; ++k) GravarLog(QString("pedido-%1").arg(k), "Obtendo lista de pedidos | 0", "200", "AA");
    umPorUm.push_back(t.nsecsElapsed() / 1e6);
  }
  // Counts detail rows of the most recent movement, meaning the last order imported.
  const int linhas = TestEnv::Contar("ifooddetmovimento", "CODMOV=(SELECT MAX(COD) FROM ifoodmovimento)");
  std::printf("Anota AI poll: 200 listed, 20 new, 30 items x 4 sub-items (%d item rows per order), %d rounds\n", linhas,
              rodadas);
  std::printf("  whole poll (listing, known-order check, 20 downloads and imports): median %.1f ms\n", Bench::Mediana(poll));
  std::printf("  per imported order (download + import + announce): median %.2f ms\n", Bench::Mediana(porPedido));
  std::printf("  database statements per imported order (server Questions): %lld, connections opened: %lld\n",
              idasPorPedido, conexoesPorPedido);
  std::printf("  listing of 200 orders with its 200 log rows: median %.2f ms, %lld statements\n", Bench::Mediana(lista),
              idasLista);
  std::printf("  (the same 200 rows one statement and connection each: median %.2f ms)\n", Bench::Mediana(umPorUm));
  return 0;
}
