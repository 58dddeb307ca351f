// Benchmark: passes of the stage pipeline over 1,000 staged rows, 20 of them
// needing work (10 downloads, 10 imports, both no-op steps) and the rest at
// stage 5 past 'P' with a 20 KB JSON each. Reports the time per pass and the
// bytes the server sent per pass. Needs the test database variables
// (scripts/testdb); not part of CTest.
#include "bench/BenchSupport.h"
#include "core/infra/Background.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/stages/Etapas.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class TPassosVazios : public IEtapasPlataforma {
public:
  bool Baixar(const QString&, const QString&) override { return true; }
  bool Importar(const QString&, const QString&, const QString&) override { return true; }
};

// Reads the server-wide BYTES_SENT status on a connection opened just for it, so the figure covers
// every connection, and the reply to this query is itself counted in the next reading.
qlonglong BytesEnviados() {
  auto conn = TestEnv::Conexao();
  return conn->Scalar("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='BYTES_SENT'")
      .toLongLong();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!Bench::TemBanco()) return 1;
  const int passes = Bench::Rodadas(argc, argv, 20);
  TWorkDir work;
  TestEnv::LimparBanco();
  // Each idle row carries about 20 KB of JSON, so any pass that fetches JSONPEDIDO for the 980
  // idle rows shows up clearly in the bytes the server sends.
  const QString json20k = "{\"id\":\"x\",\"pad\":\"" + QString(20 * 1024, 'a') + "\"}";
  {
    auto conn = TestEnv::Conexao();
    conn->BeginTransaction();
    // Rows 0 to 9 sit at stage 1 and rows 10 to 19 at stage 2, both with status X. The other 980
    // sit at stage 5 with status A. All inserts share one transaction and are committed together.
    for (int i = 0; i < 1000; ++i) {
      int etapa = 5;
      QString status = "A";
      if (i < 10) { etapa = 1; status = "X"; }
      else if (i < 20) { etapa = 2; status = "X"; }
      conn->Exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, ETAPA, STATUS, NUMTENTATIVAS, JSONPEDIDO) "
                 "values (:c, 'VS', :e, :s, 0, :j)",
                 {{":c", QString("b-%1").arg(i)}, {":e", etapa}, {":s", status}, {":j", json20k}});
    }
    conn->Commit();
  }
  TEstadoTeste estado;
  TRecordingMainWindow janela;
  TRecordingPlatforms plataformas;
  TAppContext ctx{estado, janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TPassosVazios passos;
  // The factory hands back the same no-op steps whatever the platform name, so VS rows reach them
  // too.
  TProcessadorEtapas etapas(ctx, [&](const QString&) -> IEtapasPlataforma* { return &passos; });
  // The first pass is not counted. Waiting for background work keeps its statements out of the
  // first measured pass.
  etapas.ProcessarEtapas();  // warm-up
  TBackground::AguardarTodas(20000);

  std::vector<double> tempos;
  qlonglong bytes = 0;
  for (int i = 0; i < passes; ++i) {
    const qlonglong antes = BytesEnviados();
    QElapsedTimer t;
    t.start();
    etapas.ProcessarEtapas();
    TBackground::AguardarTodas(20000);
    tempos.push_back(t.nsecsElapsed() / 1e6);
    // The difference includes one reply to the BytesEnviados query itself, as the printed note
    // says.
    bytes += BytesEnviados() - antes;
  }
  // Sorting gives the median as tempos[size / 2]. With 20 passes that is index 10, the upper of
  // the two middle values. Rodadas keeps passes at 1 or more, so the vector is never empty.
  std::sort(tempos.begin(), tempos.end());
  std::printf("stage pipeline pass, 1000 rows (20 needing work, 980 idle with 20 KB JSON), %d passes\n", passes);
  std::printf("  time per pass: median %.2f ms, max %.2f ms\n", tempos[tempos.size() / 2], tempos.back());
  std::printf("  bytes sent by the server per pass: %lld (includes the benchmark's own status queries)\n",
              bytes / passes);
  return 0;
}
