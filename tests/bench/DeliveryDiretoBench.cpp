// Benchmark: Delivery Direto intake on the test database. (1) ProcessaPedidoDD
// of an order of 30 items x 3 options (placeholder completed, items, payment,
// check, stages): time and statements per order. (2) One listing of 50 orders
// of which 49 are known, from a fake admin API: time and statements per
// listing. Needs the test database variables (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/app/State.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 30);
  TWorkDir work;
  TestEnv::LimparBanco();
  Bench::InserirProdutosDoPedido({}, "N", "N");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 1)");
  TFakeHttpServer server;
  work.Instalacao("DELIVERYDIRETO", "URLBASE", server.Url());

  Bench::TContexto<TRecordingMainWindow> contexto;
  TMainState& estado = contexto.Estado;
  TAppContext& ctx = contexto.Ctx;
  TDeliveryDireto dd(ctx);

  // (1) Import.
  QString json;
  const Bench::TRodadas importacao = Bench::MedirComAquecimento(
      n,
      [&](int i) {
        json = Bench::Texto(Bench::PedidoDD(100000 + i));
        TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA, NUMTENTATIVAS) "
                     "values (:c, 'DD', 'X', 2, 0)",
                     {{":c", QString::number(100000 + i)}});
      },
      [&](int) { return dd.ProcessaPedidoDD(json); });
  const std::vector<double>& tempos = importacao.Tempos;
  const qlonglong statements = importacao.Statements;
  std::printf("ProcessaPedidoDD of an order of 30 items x 3 options, %d orders\n", n);
  std::printf("  time per order: median %.2f ms, max %.2f ms\n", Bench::Mediana(tempos),
              *std::max_element(tempos.begin(), tempos.end()));
  std::printf("  statements received by the server per order: %lld\n", statements / n);

  // (2) Listing of 50 orders, 49 of them stored already.
  QJsonArray pedidos;
  for (int i = 0; i < 50; ++i) pedidos.append(Bench::PedidoDD(100000 + i));  // the first n+1 are stored
  const int listagens = 10;
  dd.EstadoDD().Token.Definir("tok");
  auto prepararListagem = [&](int k) {
    QJsonArray lista;
    for (int i = 0; i < 49; ++i) lista.append(pedidos[i]);
    lista.append(Bench::PedidoDD(900000 + k));  // one new order per listing
    server.Limpar();
    server.Responder("GET", "/admin-api/v1/orders",
                     {200, Bench::TextoStd(QJsonObject{{"data", QJsonObject{{"orders", lista}}}})});
    // The known ones: stored as orders before the listing.
    for (int i = n + 1; i < 49; ++i)
      TestEnv::Sql("insert ignore into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) select :c, 'DD', 'P' from dual "
                   "where not exists (select 1 from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA='DD')",
                   {{":c", QString::number(100000 + i)}});
  };
  const Bench::TRodadas listagem = Bench::MedirComAquecimento(listagens, prepararListagem, [&](int) {
    dd.ListarPedidosDD();
    return true;
  });
  const std::vector<double>& tl = listagem.Tempos;
  const qlonglong sl = listagem.Statements;
  std::printf("Listing of 50 orders, 49 known (fake admin API on loopback), %d listings\n", listagens);
  std::printf("  time per listing: median %.2f ms, max %.2f ms\n", Bench::Mediana(tl), *std::max_element(tl.begin(), tl.end()));
  std::printf("  statements received by the server per listing: %lld\n", sl / listagens);
  return 0;
}
