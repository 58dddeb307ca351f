// Benchmark: taking orders in beside a full JSON archive. The same Delivery
// Much orders (30 items of 3 options; the JSON row is written inside the
// order's transaction) and iFood orders (its JSON row written before the
// order's transaction) are taken in first beside an empty ifoodpedidosjson,
// then beside one of 150,000 recent rows, in one run; the figures per order
// and their ratio are printed. With "sem-indice" as the second argument the
// look-up's index is dropped for a third round, to show what it saves.
//
// Usage: bench_json_historico [orders per round, default 20] [sem-indice].
// Needs the test database variables (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Connection.h"
#include "core/infra/Log.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/ifood/Ifood.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kHistorico = 150000;

struct TRodada {
  double MsDM = 0, MsIF = 0;
  qlonglong StatementsDM = 0, StatementsIF = 0;
};

void EncherHistorico() {
  TestEnv::Sql("truncate table ifoodpedidosjson");
  // Recent replies of many orders and marketplaces: none old enough for the
  // clean-up, all of them in the look-up's way without an index.
  for (int inicio = 1; inicio <= kHistorico; inicio += 50000)
    TestEnv::Sql(QString("insert into ifoodpedidosjson (CODPEDIDO, DATAHORA, JSON, PLATAFORMA) "
                         "select concat('hist-', seq), now() - interval (seq mod 600) hour, repeat('x', 400), "
                         "elt(1 + seq mod 4, 'IF', 'DM', 'DD', 'VS') from seq_%1_to_%2")
                     .arg(inicio)
                     .arg(inicio + 49999));
  TestEnv::Sql("analyze table ifoodpedidosjson");
}

TRodada Rodar(const char* rotulo, int n, TDeliveryMuch& dm, TIfood& ifood) {
  static int serie = 0;
  ++serie;
  TRodada r;
  QString json;
  const Bench::TRodadas rdm = Bench::MedirComAquecimento(
      n,
      [&](int i) {
        json = Bench::Texto(QJsonObject{
            {"total", 1},
            {"docs", QJsonArray{Bench::PedidoDM(QString("dm-%1-%2").arg(serie).arg(i))}}});
      },
      [&](int i) {
        return dm.GetPedidoDM(QString("dm-%1-%2").arg(serie).arg(i), QJsonDocument::fromJson(json.toUtf8()).object());
      });
  // iFood's JSON row goes with its download: the order is handed over as the
  // program holds it after a fetch, and its row written as the fetch does.
  const Bench::TRodadas rif = Bench::MedirComAquecimento(n, {}, [&](int i) {
    const QString id = QString("if-%1-%2").arg(serie).arg(i);
    auto conn = FabricaConexoesPadrao().Conexao();
    return GuardarJsonPedido("{\"id\":\"" + id + "\"}", id, "IF", *conn);
  });
  r.MsDM = Bench::Mediana(rdm.Tempos);
  r.MsIF = Bench::Mediana(rif.Tempos);
  r.StatementsDM = rdm.Statements / n;
  r.StatementsIF = rif.Statements / n;
  std::printf("  %-34s DM order %7.2f ms (%lld statements)   iFood JSON row %6.2f ms (%lld statements)\n", rotulo,
              r.MsDM, r.StatementsDM, r.MsIF, r.StatementsIF);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int n = Bench::Rodadas(argc, argv, 20);
  const bool semIndice = argc > 2 && std::strcmp(argv[2], "sem-indice") == 0;
  TWorkDir work;
  TestEnv::LimparBanco();
  Bench::InserirProdutosDoPedido(Bench::TFormaPedido{}, "M");
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO'), (2, 'DINHEIRO', 'DINHEIRO')");

  Bench::TContexto<TServicosNulos> contexto;
  TDeliveryMuch dm(contexto.Ctx);
  TIfood ifood(contexto.Ctx);

  std::printf("Orders taken in beside the JSON archive, %d orders per round (median)\n", n);
  TestEnv::Sql("truncate table ifoodpedidosjson");
  const TRodada vazia = Rodar("empty ifoodpedidosjson:", n, dm, ifood);
  EncherHistorico();
  const TRodada cheia = Rodar("150,000 rows in ifoodpedidosjson:", n, dm, ifood);
  std::printf("  ratio full / empty: DM order %.2f, iFood JSON row %.2f\n", cheia.MsDM / vazia.MsDM,
              cheia.MsIF / vazia.MsIF);
  if (semIndice) {
    EncherHistorico();
    TestEnv::Sql("drop index IX_IFOODPEDIDOSJSON_PEDIDO on ifoodpedidosjson");
    const TRodada sem = Rodar("150,000 rows, look-up index dropped:", n, dm, ifood);
    std::printf("  ratio without the index / empty: DM order %.2f, iFood JSON row %.2f\n", sem.MsDM / vazia.MsDM,
                sem.MsIF / vazia.MsIF);
    TestEnv::Sql("create index IX_IFOODPEDIDOSJSON_PEDIDO on ifoodpedidosjson (CODPEDIDO, PLATAFORMA)");
  }
  return 0;
}
