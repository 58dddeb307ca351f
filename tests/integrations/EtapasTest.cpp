// The order stage pipeline with recording steps, a recording window and the
// real database: which row states lead to which calls, and the rules that keep
// one failing or slow order from costing the others.
#include "core/infra/Background.h"
#include "support/RelogioTeste.h"
#include "core/infra/Clock.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/app/State.h"
#include "core/infra/Connection.h"
#include "core/orders/PalavrasPendentes.h"
#include "integrations/stages/Etapas.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <QMutex>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>

namespace {

class TEtapasGravadas : public IEtapasPlataforma {
public:
  bool Baixar(const QString& plataforma, const QString& codPedido) override {
    Add("Baixar(" + plataforma + "," + codPedido + ")");
    if (Bloquear) {
      QMutexLocker l(&FTrava);
      Bloqueado = true;
      while (Bloquear) FLiberar.wait(&FTrava, 50);
    }
    if (LancarEm == codPedido) throw TError("falha simulada");
    if (SemServidor) throw TDatabaseError("Too many connections", "1040");
    return ResultadoBaixar;
  }
  bool Importar(const QString& plataforma, const QString& codPedido, const QString& json) override {
    Add("Importar(" + plataforma + "," + codPedido + "," + json + ")");
    if (LancarEm == codPedido) throw TError("falha simulada");
    if (SemServidor) throw TDatabaseError("Too many connections", "1040");
    return ResultadoImportar;
  }
  // As the marketplaces declare it: Rappi's and Delivery Direto's rows come
  // with their JSON.
  bool BaixaNaEtapa1(const QString& plataforma) const override { return plataforma != "RP" && plataforma != "DD"; }
  bool Validar(const QString& plataforma, const QString& codPedido, int, const QString& json) override {
    Add("Validar(" + plataforma + "," + codPedido + "," + json + ")");
    return plataforma != "MC";
  }
  QStringList Chamadas() const {
    QMutexLocker l(&FLock);
    return FCalls;
  }
  void Liberar() {
    QMutexLocker l(&FTrava);
    Bloquear = false;
    FLiberar.wakeAll();
  }
  bool ResultadoBaixar = true, ResultadoImportar = true;
  QString LancarEm;
  std::atomic_bool SemServidor{false};  // every step meets a server out of connections
  std::atomic_bool Bloquear{false}, Bloqueado{false};

private:
  void Add(const QString& c) {
    QMutexLocker l(&FLock);
    FCalls << c;
  }
  mutable QMutex FLock;
  QStringList FCalls;
  QMutex FTrava;
  QWaitCondition FLiberar;
};

class Etapas : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Contexto =
        std::make_unique<TAppContext>(TAppContext{Estado, Janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()});
    Processador = std::make_unique<TProcessadorEtapas>(
        *Contexto, [this](const QString& p) -> IEtapasPlataforma* { return p == "XX" ? nullptr : &Passos; },
        [this](int cod) {
          QMutexLocker l(&FLock);
          Aceites << cod;
          if (Passos.SemServidor) throw TDatabaseError("Too many connections", "1040");
          return ResultadoAceite;
        });
  }
  void TearDown() override {
    Passos.Liberar();
    EXPECT_TRUE(TBackground::AguardarTodas(20000));
    Processador.reset();
    TRelogioTeste::Definir({});
    TDatabaseTest::TearDown();
  }
  int Linha(const QString& cod, const QString& plat, const QVariant& etapa, const QString& status, int tentativas,
            const QString& json = {}) {
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, ETAPA, STATUS, NUMTENTATIVAS, JSONPEDIDO) "
                 "values (:c, :p, :e, :s, :n, :j)",
                 {{":c", cod}, {":p", plat}, {":e", etapa}, {":s", status}, {":n", tentativas}, {":j", json}});
    return TestEnv::Valor("select max(COD) from ifoodmovimento").toInt();
  }
  void Passe() {
    ASSERT_TRUE(Processador->ProcessarEtapas());
    ASSERT_TRUE(TBackground::AguardarTodas(20000));
  }
  QList<int> AceitesFeitos() {
    QMutexLocker l(&FLock);
    return Aceites;
  }

  TEstadoTeste Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  TEtapasGravadas Passos;
  std::unique_ptr<TAppContext> Contexto;
  std::unique_ptr<TProcessadorEtapas> Processador;
  TResultadoAceite ResultadoAceite = TResultadoAceite::ConfirmadoSemStatus;
  QMutex FLock;
  QList<int> Aceites;
};

struct EstadoCase {
  const char* name;
  const char* plat;
  int etapa;  // 0: NULL
  const char* status;
  int tentativas;
  bool auto_;
  bool janelaVisivel;
  TResultadoAceite aceite;
  const char* passo;       // expected step call, "" none
  bool aceita;             // automatic acceptance called
  int tentativasDepois;
  const char* janela;      // expected window call, "" none
  const char* statusDepois;
};

class EtapasPorEstado : public Etapas, public ::testing::WithParamInterface<EstadoCase> {};

TEST_P(EtapasPorEstado, RowStateDecidesTheStep) {
  const EstadoCase c = GetParam();
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", c.auto_ ? "S" : "N");
  Janela.PendentesVisivel = c.janelaVisivel;
  ResultadoAceite = c.aceite;
  const int cod = Linha("o1", c.plat, c.etapa ? QVariant(c.etapa) : QVariant(QMetaType(QMetaType::Int)), c.status,
                        c.tentativas, "{\"id\":\"o1\"}");

  Passe();

  const QStringList passos = Passos.Chamadas();
  if (*c.passo) {
    ASSERT_EQ(passos.size(), 1) << passos.join(" ").toStdString();
    EXPECT_EQ(passos[0].toStdString(), c.passo);
  } else {
    EXPECT_TRUE(passos.isEmpty()) << passos.join(" ").toStdString();
  }
  EXPECT_EQ(AceitesFeitos(), c.aceita ? QList<int>{cod} : QList<int>{});
  EXPECT_EQ(TestEnv::Valor("select NUMTENTATIVAS from ifoodmovimento where COD=:c", {{":c", cod}}).toInt(),
            c.tentativasDepois);
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}}).toString().toStdString(),
            c.statusDepois);
  const QStringList chamadas = Janela.Chamadas();
  const QStringList janela = chamadas.filter("ListarPedidosPendentes");
  if (*c.janela) {
    EXPECT_EQ(janela, QStringList{c.janela});
  } else {
    EXPECT_TRUE(janela.isEmpty()) << janela.join(" ").toStdString();
  }
  EXPECT_EQ(chamadas.contains("PararSom()"), c.aceita);
  EXPECT_EQ(chamadas.contains(QString("EditarPedidoList(%1)").arg(cod)), std::string(c.statusDepois) == "A" &&
                                                                             std::string(c.status) != "A");
}

using R = TResultadoAceite;
INSTANTIATE_TEST_SUITE_P(
    Tabela, EtapasPorEstado,
    ::testing::Values(
        EstadoCase{"Stage1Downloads", "VS", 1, "X", 0, true, false, R::Aceito, "Baixar(VS,o1)", false, 0, "", "X"},
        EstadoCase{"Stage1RappiHasNoDownload", "RP", 1, "X", 0, true, false, R::Aceito, "", false, 0, "", "X"},
        EstadoCase{"Stage1DeliveryDiretoHasNoDownload", "DD", 1, "X", 0, true, false, R::Aceito, "", false, 0, "", "X"},
        EstadoCase{"Stage1UnknownPlatformSkipped", "XX", 1, "X", 0, true, false, R::Aceito, "", false, 0, "", "X"},
        EstadoCase{"Stage2Imports", "MC", 2, "X", 0, true, false, R::Aceito, "Importar(MC,o1,{\"id\":\"o1\"})", false,
                   0, "", "X"},
        EstadoCase{"Stage2DeliveryDiretoGoesToItsOwnStep", "DD", 2, "X", 0, true, false, R::Aceito,
                   "Importar(DD,o1,{\"id\":\"o1\"})", false, 0, "", "X"},
        EstadoCase{"Stage3Waits", "VS", 3, "P", 0, true, false, R::Aceito, "", false, 0, "", "P"},
        EstadoCase{"Stage4AutoAccepts", "VS", 4, "P", 0, true, false, R::ConfirmadoSemStatus, "", true, 1, "", "P"},
        EstadoCase{"Stage4RefusedCountsAnAttempt", "VS", 4, "P", 2, true, false, R::NaoAceito, "", true, 3, "", "P"},
        EstadoCase{"Stage4FifthAttemptShowsWindow", "VS", 4, "P", 4, true, false, R::NaoAceito, "", true, 5,
                   "ListarPedidosPendentes(false)", "P"},
        EstadoCase{"Stage4AcceptanceRunningElsewhereNotCounted", "VS", 4, "P", 1, true, false, R::EmAndamento, "", true,
                   1, "", "P"},
        EstadoCase{"Stage4AutoOffWaits", "VS", 4, "P", 0, false, false, R::Aceito, "", false, 0, "", "P"},
        EstadoCase{"Stage4ExhaustedReopensWindowWithAlarm", "VS", 4, "P", 5, true, false, R::Aceito, "", false, 5,
                   "ListarPedidosPendentes(true)", "P"},
        EstadoCase{"Stage4ExhaustedWindowShowing", "VS", 4, "P", 5, true, true, R::Aceito, "", false, 5, "", "P"},
        EstadoCase{"Stage4CancelledMeanwhileLeftAlone", "VS", 4, "R", 5, true, false, R::Aceito, "", false, 5, "", "R"},
        EstadoCase{"Stage4CancelledNotAccepted", "VS", 4, "R", 0, true, false, R::Aceito, "", false, 0, "", "R"},
        EstadoCase{"Stage5PendingBecomesAccepted", "DI", 5, "P", 1, true, false, R::Aceito, "", false, 1, "", "A"},
        EstadoCase{"Stage5AcceptedStays", "DI", 5, "A", 1, true, false, R::Aceito, "", false, 1, "", "A"},
        EstadoCase{"Stage5PrintedStays", "DI", 5, "I", 1, true, false, R::Aceito, "", false, 1, "", "I"},
        EstadoCase{"NoStageNeverSelected", "VS", 0, "X", 0, true, false, R::Aceito, "", false, 0, "", "X"},
        EstadoCase{"StageAboveSixNeverSelected", "VS", 7, "X", 0, true, false, R::Aceito, "", false, 0, "", "X"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Etapas, AFailingRowDoesNotStopTheNextAndWaitsBeforeItsRetry) {
  const QDateTime t0(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(t0);
  Linha("ruim", "VS", 2, "X", 0, "{}");
  Linha("bom", "VS", 2, "X", 0, "{}");
  Linha("baixa", "VS", 1, "X", 0);
  Passos.LancarEm = "ruim";
  Passos.ResultadoBaixar = false;

  Passe();
  EXPECT_EQ(Passos.Chamadas(), (QStringList{"Importar(VS,ruim,{})", "Importar(VS,bom,{})", "Baixar(VS,baixa)"}));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ruim' and INFO like '%falha simulada%'"), 1);

  // The failures wait: a pass 3 s later sends nothing for them.
  TRelogioTeste::Adiantar(3);
  Passe();
  EXPECT_EQ(Passos.Chamadas().size(), 4);  // only "bom" again (its step answered true but left it at stage 2)
  EXPECT_EQ(Passos.Chamadas().last(), "Importar(VS,bom,{})");

  TRelogioTeste::Adiantar(28);
  Passe();
  EXPECT_EQ(Passos.Chamadas().mid(4),
            (QStringList{"Importar(VS,ruim,{})", "Importar(VS,bom,{})", "Baixar(VS,baixa)"}));
}

TEST_F(Etapas, AFailingDownloadWaitsLongerAtEachFailureWhileAFailingImportWaitsThirtySeconds) {
  QDateTime t = QDateTime(QDate(2024, 3, 6), QTime(12, 0, 0));
  TRelogioTeste::Definir(t);
  Linha("baixa", "VS", 1, "X", 0);
  Linha("importa", "VS", 2, "X", 0, "{}");
  Passos.LancarEm = "importa";
  Passos.ResultadoBaixar = false;
  Passe();
  // The download waits 30 s, 60 s, 120 s ...; the import 30 s each time.
  for (const int espera : {30, 60, 120}) {
    const qsizetype antes = Passos.Chamadas().size();
    TRelogioTeste::Adiantar(espera - 1);
    Passe();
    EXPECT_EQ(Passos.Chamadas().count("Baixar(VS,baixa)"), Passos.Chamadas().mid(0, antes).count("Baixar(VS,baixa)"))
        << "tried again before its " << espera << " s";
    t = t.addSecs(espera);
    TRelogioTeste::Adiantar(1);
    Passe();
    EXPECT_EQ(Passos.Chamadas().mid(antes).count("Baixar(VS,baixa)"), 1) << espera;
  }
  EXPECT_EQ(Passos.Chamadas().count("Baixar(VS,baixa)"), 4);
  // The import at 0, 30, 89 and 209 s: each 30 s after its last failure, never longer.
  EXPECT_EQ(Passos.Chamadas().count("Importar(VS,importa,{})"), 4);
}

// A server at its connection limit fails every step of a pass (download,
// import, automatic accept) while the connections the program keeps still
// work: the outage leaves one log row, not one per order and step, and every
// order's step was still tried.
TEST_F(Etapas, AServerOutOfConnectionsIsLoggedOnceForAllTheStepsOfAPass) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  const int a1 = Linha("a1", "VS", 4, "P", 0), a2 = Linha("a2", "VS", 4, "P", 0);
  Linha("imp", "VS", 2, "X", 0, "{}");
  Linha("baixa", "VS", 1, "X", 0);
  Passos.SemServidor = true;
  TestEnv::RecusarUmaConexao(*Work, 4);
  Passe();
  EXPECT_EQ(Passos.Chamadas(), (QStringList{"Importar(VS,imp,{})", "Baixar(VS,baixa)"}));
  EXPECT_EQ(AceitesFeitos().size(), 2);
  EXPECT_TRUE(AceitesFeitos().contains(a1) && AceitesFeitos().contains(a2));
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE '%Too many connections%'"), 1)
      << TestEnv::Valor("select group_concat(INFO separator ' | ') from ifoodlogs").toString().toStdString();
}

TEST_F(Etapas, ASlowDownloadIsNotStartedTwice) {
  Linha("lento", "AM", 1, "X", 0);
  Passos.Bloquear = true;
  ASSERT_TRUE(Processador->ProcessarEtapas());
  ASSERT_TRUE(TestEnv::Esperar([&] { return Passos.Bloqueado.load(); }));
  ASSERT_TRUE(Processador->ProcessarEtapas());
  ASSERT_TRUE(Processador->ProcessarEtapas());
  Passos.Liberar();
  ASSERT_TRUE(TBackground::AguardarTodas(20000));
  EXPECT_EQ(Passos.Chamadas(), QStringList{"Baixar(AM,lento)"});
  // Once it ended, the next pass may download again (the row is still at 1).
  Passe();
  EXPECT_EQ(Passos.Chamadas().size(), 2);
}

TEST_F(Etapas, OnePassAtATime) {
  Linha("lento", "VS", 1, "X", 0);
  Passos.Bloquear = true;
  TInFlightGuard ocupado(Estado.EmAndamento, "etapas.passe");
  EXPECT_FALSE(Processador->ProcessarEtapas());
  Processador->IniciarPasse();
  ASSERT_TRUE(TBackground::AguardarTodas(20000));
  EXPECT_TRUE(Passos.Chamadas().isEmpty());
}

TEST_F(Etapas, StageWriterKeepsTheJsonWhenGivenNoneAndCanRequireTheStageBefore) {
  Linha("o1", "VS", 1, "X", 0, "{\"velho\":1}");
  EXPECT_TRUE(AtualizarEtapa(*TestEnv::Conexao(), "o1", 3, "Armazenou o pedido", "", "VS"));
  EXPECT_EQ(TestEnv::Valor("select JSONPEDIDO from ifoodmovimento where CODPEDIDO='o1'").toString(), "{\"velho\":1}");
  // A late download does not put the row back to stage 2.
  EXPECT_FALSE(AtualizarEtapa(*TestEnv::Conexao(), "o1", 2, "Pegou o JSON e armazenou", "{\"novo\":1}", "VS", 1));
  EXPECT_EQ(TestEnv::Valor("select ETAPA from ifoodmovimento where CODPEDIDO='o1'").toInt(), 3);
  // Another platform's order with the same id is not touched.
  Linha("o1", "MC", 1, "X", 0);
  EXPECT_TRUE(AtualizarEtapa(*TestEnv::Conexao(), "o1", 2, "Pegou o JSON e armazenou", "{\"novo\":1}", "MC", 1));
  EXPECT_EQ(TestEnv::Valor("select ETAPA from ifoodmovimento where CODPEDIDO='o1' and PLATAFORMA='VS'").toInt(), 3);
  EXPECT_EQ(TestEnv::Valor("select MSGETAPA from ifoodmovimento where CODPEDIDO='o1' and PLATAFORMA='MC'").toString(),
            "Pegou o JSON e armazenou");
}

// The automatic accept through core acceptance: a try that failed waits its
// kept word's back-off from the failure (30, 60, 120, 240 s), so the five
// tries before the order goes to the operator are spread over minutes.
TEST_F(Etapas, AutomaticAcceptTriesWaitTheBackOffFromEachFailure) {
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(12, 0, 0)));
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TProcessadorEtapas real(*Contexto, [this](const QString&) -> IEtapasPlataforma* { return &Passos; });
  const int cod = Linha("o1", "DD", 4, "P", 0);
  // No order check; placed an hour ago, past its accept window: the tries
  // double. The order's time is written in the restaurant's time (FUSO
  // -03:00), whatever zone the test runs in.
  const QDateTime agora = TClock::Now().toUTC();
  const QDateTime horaAntes = agora.addSecs(-3 * 3600 - 3600);
  TestEnv::Sql("update ifoodmovimento set TIPOATENDIMENTO='M', DATAHORAPEDIDO=:d where COD=:c",
               {{":d", QDateTime(horaAntes.date(), horaAntes.time())}, {":c", cod}});
  Plataformas.Respostas["DD:APPROVED"] = TResultadoAcao{false, 0, "Connection closed"};
  auto passe = [&] {
    ASSERT_TRUE(real.ProcessarEtapas());
    ASSERT_TRUE(TBackground::AguardarTodas(20000));
  };
  auto tentativas = [&] { return Plataformas.Chamadas().count("Acao(DD,APPROVED,o1)"); };

  passe();
  EXPECT_EQ(tentativas(), 1);
  for (const int espera : {30, 60, 120, 240}) {
    // The pipeline ticks every 3 s: none of these ticks sends it again.
    for (int t = 3; t < espera; t += 3) {
      TRelogioTeste::Adiantar(3);
      passe();
    }
    const qsizetype antes = tentativas();
    TRelogioTeste::Adiantar(espera - (espera / 3) * 3 + (espera % 3 == 0 ? 3 : 0));
    passe();
    EXPECT_EQ(tentativas(), antes + 1) << espera;
  }
  EXPECT_EQ(tentativas(), 5);
  EXPECT_EQ(TestEnv::Valor("select NUMTENTATIVAS from ifoodmovimento where COD=:c", {{":c", cod}}).toInt(), 5);
  EXPECT_EQ(Janela.Chamadas().filter("ListarPedidosPendentes(false)").size(), 1);
  // One balloon for the order, not one per try.
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray").size(), 1);
  // The pipeline's tries are over; the kept word goes on with acceptance's own.
  EXPECT_FALSE(real.ConduzAceite(cod));
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "CODMOV=:c", {{":c", cod}}), 1);
}

// What a stop leaves half-way in the pipeline, and what the start does with it.
TEST_F(Etapas, TheStartCarriesOnTheOrdersAStopLeftHalfWay) {
  const int armazenado = Linha("armazenado", "VS", 3, "P", 0, "{\"type\":\"DELIVERY\"}");
  TestEnv::Sql("update ifoodmovimento set MSGETAPA='Armazenou o pedido' where COD=:c", {{":c", armazenado}});
  const int recusado = Linha("recusado", "VS", 3, "P", 0, "{}");
  TestEnv::Sql("update ifoodmovimento set MSGETAPA='Sem pagamentos no pedido' where COD=:c", {{":c", recusado}});
  Linha("json", "DD", 2, "X", 0, "{}");
  Linha("pronto", "VS", 5, "A", 0);

  EXPECT_EQ(Processador->RetomarAposInicio(), 2);

  // The order stored without its check is checked now; a check that failed
  // stays the operator's.
  EXPECT_EQ(Passos.Chamadas(), QStringList{"Validar(VS,armazenado,{\"type\":\"DELIVERY\"})"});
  // The pipeline runs from the start for the row still at stage 2.
  EXPECT_EQ(Janela.Chamadas().filter("AtivarProcessarEtapas()").size(), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='armazenado' and INFO like 'Processar Etapas |%'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='json' and INFO like 'Processar Etapas | Pedido na etapa 2%'"), 1);
  Passe();
  EXPECT_EQ(Passos.Chamadas().last(), "Importar(DD,json,{})");
}

}  // namespace

namespace {

// A marketplace whose confirmation moves the staged row to stage 5, as the
// real ones do when it is answered.
class TConfirmaNaEtapa : public TRecordingPlatforms {
public:
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
    const TResultadoAcao r = TRecordingPlatforms::Acao(plataforma, acao, codPedido);
    if (acao == "confirm" && r.Ok)
      TestEnv::Sql("update ifoodmovimento set ETAPA=5, MSGETAPA='Confirmado na plataforma' where CODPEDIDO=:c",
                   {{":c", codPedido}});
    return r;
  }
};

}  // namespace

// After a restart the start's resumption of a kept accept and the pipeline
// meet on one staged order: the pipeline read the row at stage 4 while the
// resumption's confirm was out, and takes it once that confirm has moved it to
// stage 5 (STATUS still 'P'). The holder of the order reads stage, status and
// word again and sends nothing: one confirm, and the order accepted.
TEST_F(Etapas, TwoPathsOnOneOrderAfterARestartSendOneConfirm) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  TConfirmaNaEtapa plataformas;
  TAppContext ctx{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  const int cod = Linha("o1", "VS", 4, "P", 0);
  TestEnv::Sql("update ifoodmovimento set TIPOATENDIMENTO='M' where COD=:c", {{":c", cod}});  // no order check
  TPalavrasPendentes().Registrar(*TestEnv::Conexao(), cod, "VS", "o1", TPalavrasPendentes::kAceite);

  std::mutex trava;
  std::condition_variable sinal;
  bool retomado = false;
  std::optional<TResultadoAceite> doPipeline;
  TProcessadorEtapas pipeline(ctx, [this](const QString&) -> IEtapasPlataforma* { return &Passos; }, [&](int c) {
    {
      std::unique_lock<std::mutex> l(trava);
      sinal.wait_for(l, std::chrono::seconds(20), [&] { return retomado; });
    }
    TAceitePedido aceite(ctx);
    TResultadoAceite r = TResultadoAceite::EmAndamento;
    aceite.AceitarPedido(c, true, [&](TResultadoAceite x) { r = x; });
    doPipeline = r;
    return r;
  });
  ASSERT_TRUE(pipeline.ProcessarEtapas());  // its accept waits for the resumption's to end

  TAceitePedido retomada(ctx);
  EXPECT_EQ(retomada.RetomarAceites(), 1);
  {
    std::lock_guard<std::mutex> l(trava);
    retomado = true;
  }
  sinal.notify_all();
  ASSERT_TRUE(TBackground::AguardarTodas(20000));

  EXPECT_EQ(plataformas.Chamadas().filter("Acao(VS,confirm,o1)").size(), 1);
  EXPECT_EQ(doPipeline, TResultadoAceite::JaAceito);
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}}).toString(), "A");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}
