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

namespace {

QJsonObject Pedido(int id) {
  QJsonArray itens;
  for (int i = 0; i < 30; ++i) {
    QJsonArray opcoes;
    for (int j = 0; j < 3; ++j)
      opcoes.append(QJsonObject{{"id", i * 10 + j}, {"customCode", QString::number(2001 + i * 3 + j)},
                                {"name", QString("Opção %1.%2").arg(i).arg(j)}, {"amount", 1},
                                {"price", QJsonObject{{"value", 150}}}});
    itens.append(QJsonObject{{"id", i}, {"customCode", QString::number(1001 + i)}, {"name", QString("Item %1").arg(i)},
                             {"amount", 2}, {"price", QJsonObject{{"value", 1000}}}, {"comments", "sem cebola"},
                             {"properties", QJsonArray{QJsonObject{{"id", 1}, {"options", opcoes}}}}});
  }
  return QJsonObject{
      {"id", id}, {"created", "2024-03-14T12:34:56"}, {"type", "DELIVERY"},
      {"customer", QJsonObject{{"firstName", "Maria"}, {"lastName", "Silva"}, {"telephone", "(19) 98765-4321"}}},
      {"address", QJsonObject{{"street", "Rua A"}, {"number", "1"}, {"neighborhood", "Centro"}, {"city", "Campinas"},
                              {"state", "SP"}}},
      {"total", QJsonObject{{"subtotal", QJsonObject{{"value", 87000}}}, {"deliveryFee", QJsonObject{{"value", 500}}},
                            {"discount", QJsonObject{{"value", 0}}}, {"total", QJsonObject{{"value", 87500}}}}},
      {"paymentMethod", QJsonObject{{"name", "dinheiro"}, {"cardBrand", ""}}}, {"isOnlinePayment", false},
      {"items", itens}};
}

QString Texto(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 30);
  TWorkDir work;
  TestEnv::LimparBanco();
  Bench::InserirProdutos(1001, 30, "p", "P", "N");
  Bench::InserirProdutos(2001, 90, "o", "C", "N");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'DINHEIRO', 'DINHEIRO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('DINHEIRO', 'Dinheiro', 'OFFLINE', 'DD', 'N', 1)");
  TFakeHttpServer server;
  work.Instalacao("DELIVERYDIRETO", "URLBASE", server.Url());

  TMainState estado;
  TRecordingMainWindow janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas};
  TDeliveryDireto dd(ctx);

  // (1) Import.
  QString json;
  const Bench::TRodadas importacao = Bench::MedirComAquecimento(
      n,
      [&](int i) {
        json = Texto(Pedido(100000 + i));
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
  for (int i = 0; i < 50; ++i) pedidos.append(Pedido(100000 + i));  // the first n+1 are stored
  const int listagens = 10;
  dd.EstadoDD().Token.Definir("tok");
  auto prepararListagem = [&](int k) {
    QJsonArray lista;
    for (int i = 0; i < 49; ++i) lista.append(pedidos[i]);
    lista.append(Pedido(900000 + k));  // one new order per listing
    server.Limpar();
    server.Responder("GET", "/admin-api/v1/orders",
                     {200, QJsonDocument(QJsonObject{{"data", QJsonObject{{"orders", lista}}}})
                               .toJson(QJsonDocument::Compact)
                               .toStdString()});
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
