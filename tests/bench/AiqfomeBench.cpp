// Benchmark: Aiqfome intake against the test database and a fake Aiqfome.
//  1. one list step over 500 order ids of which 490 are stored (the 10 new
//     ones become placeholders), time and statements per list;
//  2. the import of an order of 30 items with 3 parts each (GetPedidoAF),
//     time and statements per order.
// Statements are the server's "Questions" counter (a private test server), less
// the reading of the counter itself. Needs the test database variables
// (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/aiqfome/Aiqfome.h"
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

QJsonObject PedidoAF(qlonglong id) {
  QJsonArray itens;
  for (int i = 0; i < 30; ++i) {
    QJsonArray obrigatorios, adicionais, subitens;
    obrigatorios.append(QJsonObject{{"sku", QString::number(2001 + i * 3)}, {"name", "Tamanho"}, {"value", 1.5}});
    adicionais.append(QJsonObject{{"sku", QString::number(2002 + i * 3)}, {"name", "Adicional"}, {"value", 2}});
    subitens.append(QJsonObject{{"sku", QString::number(2003 + i * 3)}, {"name", "Sabor"}, {"value", 0}});
    itens.append(QJsonObject{{"sku", QString::number(1001 + i)}, {"name", QString("Item %1").arg(i)},
                             {"unit_value", 10}, {"quantity", 2}, {"observations", "sem cebola"},
                             {"order_mandatory_items", obrigatorios}, {"order_additional_items", adicionais},
                             {"order_item_subitems", subitens}});
  }
  return QJsonObject{
      {"id", id}, {"is_read", false}, {"is_cancelled", false}, {"created_at", "2024-03-06T13:05:09"},
      {"is_pickup", false}, {"is_aiqentrega_delivery", true},
      {"user", QJsonObject{{"name", "Cliente"}, {"surname", "Teste"}, {"email", "c@x.com"},
                           {"address", QJsonObject{{"phone", "(44) 99999-8888"}, {"street_name", "Rua A"},
                                                   {"number", "1"}, {"city_name", "Maringá"}, {"state_uf", "PR"}}}}},
      {"payment_method", QJsonObject{{"delivery_tax", 5}, {"subtotal", 870}, {"total", 875}, {"name", "Dinheiro"},
                                     {"service_fee", QJsonObject{{"store", 1}, {"aiq", 2}}}}},
      {"order_observations", "tocar a campainha"},
      {"items", itens}};
}

std::string Texto(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 30);
  TWorkDir work;
  TFakeHttpServer server;
  work.Instalacao("AIQFOME", "URLBASE", server.Url() + "/alfredo/");
  TestEnv::LimparBanco();
  Bench::InserirProdutos(1001, 30, "p", "P");
  Bench::InserirProdutos(2001, 90, "o", "C");

  TMainState estado;
  TServicosNulos janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas};
  TAiqfome af(ctx);
  af.EstadoAF().Token.Definir("Bearer tok");
  auto contador = TestEnv::Conexao();
  contador->Open();

  // 1. A list of 500 ids, 490 stored in assorted states.
  QJsonArray lista;
  const QStringList estados{"A", "P", "T", "F", "R"};
  for (int k = 0; k < 500; ++k) {
    lista.append(QJsonObject{{"order_id", 500000 + k}});
    if (k < 490)
      TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES (:c, 'AF', :s)",
                   {{":c", QString::number(500000 + k)}, {":s", estados[k % estados.size()]}});
  }
  server.Responder("GET", "/alfredo/orders", {200, Texto(QJsonObject{{"data", lista}})});
  const Bench::TMedida listar = Bench::Medir(
      *contador, n, [&](int) { return af.ListarPedidosAF(); },
      [](int) { TestEnv::Sql("DELETE FROM ifoodmovimento WHERE STATUS='X'"); });
  const int placeholders = TestEnv::Contar("ifoodmovimento", "STATUS='X'");

  // 2. Imports of 30 items with 3 parts each.
  const Bench::TMedida importar = Bench::Medir(*contador, n, [&](int k) {
    return af.GetPedidoAF(QString::fromStdString(Texto(QJsonObject{{"data", PedidoAF(900000 + k)}}))).Ok;
  });
  const int linhas = TestEnv::Contar("ifooddetmovimento", "CODMOV=(SELECT MAX(COD) FROM ifoodmovimento)");

  std::printf("Aiqfome intake, %d runs each (median)\n", n);
  std::printf("  list of 500 ids, 490 stored: %.1f ms, %lld statements, %d placeholders written\n", listar.Ms,
              listar.Statements, placeholders);
  std::printf("  import 30 items x 3 parts (%d rows): %.1f ms, %lld statements\n", linhas, importar.Ms,
              importar.Statements);
  return 0;
}
