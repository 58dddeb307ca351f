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

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 30);
  TWorkDir work;
  TFakeHttpServer server;
  work.Instalacao("AIQFOME", "URLBASE", server.Url() + "/alfredo/");
  TestEnv::LimparBanco();
  Bench::InserirProdutosDoPedido({});

  Bench::TContexto<TServicosNulos> contexto;
  TMainState& estado = contexto.Estado;
  TAppContext& ctx = contexto.Ctx;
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
  server.Responder("GET", "/alfredo/orders", {200, Bench::TextoStd(QJsonObject{{"data", lista}})});
  const Bench::TMedida listar = Bench::Medir(
      *contador, n, [&](int) { return af.ListarPedidosAF(); },
      [](int) { TestEnv::Sql("DELETE FROM ifoodmovimento WHERE STATUS='X'"); });
  const int placeholders = TestEnv::Contar("ifoodmovimento", "STATUS='X'");

  // 2. Imports of 30 items with 3 parts each: a size, an extra and a flavour.
  const Bench::TFormaPedido forma;
  auto parte = [&](int i, int j) {
    const char* nomes[] = {"Tamanho", "Adicional", "Sabor"};
    const double valores[] = {1.5, 2, 0};
    return QJsonObject{{"sku", forma.CodOpcao(i, j)}, {"name", nomes[j]}, {"value", valores[j]}};
  };
  const Bench::TMedida importar = Bench::Medir(*contador, n, [&](int k) {
    return af.GetPedidoAF(Bench::Texto(QJsonObject{{"data", Bench::PedidoAF(900000 + k, forma, parte)}})).Ok();
  });
  const int linhas = TestEnv::Contar("ifooddetmovimento", "CODMOV=(SELECT MAX(COD) FROM ifoodmovimento)");

  std::printf("Aiqfome intake, %d runs each (median)\n", n);
  std::printf("  list of 500 ids, 490 stored: %.1f ms, %lld statements, %d placeholders written\n", listar.Ms,
              listar.Statements, placeholders);
  std::printf("  import 30 items x 3 parts (%d rows): %.1f ms, %lld statements\n", linhas, importar.Ms,
              importar.Statements);
  return 0;
}
