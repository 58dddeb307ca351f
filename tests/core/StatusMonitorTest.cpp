// The status monitor against a real database and recording fakes: each
// platform's words for sent-out, ready and closed orders, the handshake on
// movimento, the Mister Cheff cancellation requests and the archiving of
// closed orders.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/Connection.h"
#include "core/orders/StatusMonitor.h"
#include "core/orders/TravaPedido.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <gtest/gtest.h>
#include <QSqlQuery>
#include <QThread>
#include <deque>
#include <memory>
#include <thread>

namespace {

class StatusMonitorBase : public TDatabaseTest {
protected:
  // An order of the order store; returns its COD.
  int Pedido(const QString& plataforma, const QString& codPedido, const QVariant& status = "C", int itens = 1,
             int pagamentos = 1) {
    auto conn = TestEnv::Conexao();
    conn->Exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, TIPOATENDIMENTO, IDPEDIDO) "
               "values (:c, :p, :s, 'E', :id)",
               {{":c", codPedido}, {":p", plataforma}, {":s", status}, {":id", "ev-" + codPedido}});
    const int cod = conn->Scalar("select LAST_INSERT_ID()").toInt();
    for (int i = 0; i < itens; ++i)
      conn->Exec("insert into ifooddetmovimento (CODMOV, NOME, PLATAFORMA) values (:m, 'Item', :p)",
                 {{":m", cod}, {":p", plataforma}});
    for (int i = 0; i < pagamentos; ++i)
      conn->Exec("insert into ifoodpagamentos (CODMOV, NOME, PLATAFORMA) values (:m, 'Pag', :p)",
                 {{":m", cod}, {":p", plataforma}});
    return cod;
  }

  // The restaurant system's row of the order; returns its COD.
  int Movimento(const QString& codPedido, const QString& status, const QString& statusIfood,
                const QString& aberto = "S", const QString& tipo = "E", const QString& tabela = "movimento") {
    auto conn = TestEnv::Conexao();
    conn->Exec("insert into " + tabela +
                   " (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) values (:c, :s, :si, :a, :t)",
               {{":c", codPedido}, {":s", status}, {":si", statusIfood}, {":a", aberto}, {":t", tipo}});
    return conn->Scalar("select LAST_INSERT_ID()").toInt();
  }

  QString Status(int cod) {
    const QVariant v = TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}});
    return v.isNull() ? "null" : v.toString();
  }
  QString StatusIfood(int codMovimento, const QString& tabela = "movimento") {
    return TestEnv::Valor("select STATUSIFOOD from " + tabela + " where COD=:c", {{":c", codMovimento}}).toString();
  }

  void Passar() { MonitorarStatusPedidos(Ctx); }

  TEstadoTeste Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  TAppContext Ctx{Estado, Janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
};

class StatusMonitor : public StatusMonitorBase {};

struct TCasoReporte {
  const char* Nome;
  QString Plataforma;
  bool Transito;  // sent out (T/I) or ready for pickup (P/V)
  std::map<QString, TResultadoAcao> Respostas;
  QStringList Chamadas;
};

const TResultadoAcao Ok204{true, 204, ""};

const TCasoReporte CasosReporte[] = {
    {"IfoodTransito", "IF", true, {}, {"Acao(IF,DISPATCH,p1)"}},
    {"IfoodPronto", "IF", false, {}, {"Acao(IF,PRONTO,p1)"}},
    {"DeliveryDiretoTransito", "DD", true, {{"DD:IN_TRANSIT", Ok204}}, {"Acao(DD,IN_TRANSIT,p1)"}},
    {"DeliveryDiretoPronto", "DD", false, {{"DD:IN_TRANSIT", Ok204}}, {"Acao(DD,IN_TRANSIT,p1)"}},
    {"AnotaAiTransito", "AA", true, {}, {"Acao(AA,T,p1)"}},
    {"AnotaAiPronto", "AA", false, {}, {"Acao(AA,T,p1)"}},
    {"DeliveryMuchTransito", "DM", true, {}, {"Acao(DM,READY,p1)"}},
    {"DeliveryMuchPronto", "DM", false, {}, {"Acao(DM,READY,p1)"}},
    {"MeuPedidoTransito", "MP", true, {}, {"Acao(MP,TRAFFIC,p1)"}},
    {"MeuPedidoPronto", "MP", false, {}, {"Acao(MP,READY,p1)"}},
    {"AmoDeliveryTransito", "AD", true, {}, {"Acao(AD,SENT,p1)"}},
    {"AmoDeliveryPronto", "AD", false, {}, {"Acao(AD,SENT,p1)"}},
    {"AiqfomeTransito", "AF", true, {}, {"Acao(AF,READY,p1)"}},
    {"AiqfomePronto", "AF", false, {}, {"Acao(AF,READY,p1)"}},
    // Two calls, each answered.
    {"VorselDeliveryTransito", "VS", true, {}, {"Acao(VS,readyForPickup,p1)", "Acao(VS,dispatch,p1)"}},
    {"VorselDeliveryPronto", "VS", false, {}, {"Acao(VS,readyForPickup,p1)"}},
    {"MisterCheffTransito", "MC", true, {}, {"Acao(MC,dispatch,p1)"}},
    {"MisterCheffPronto", "MC", false, {}, {"Acao(MC,readyForPickup,p1)"}},
    {"DeliveryInBoxTransito", "DI", true, {}, {"Acao(DI,dispatch,p1)"}},
    {"AmericanasPronto", "AM", false, {}, {"Acao(AM,readyForPickup,p1)"}},
};

void PrintTo(const TCasoReporte& c, std::ostream* os) { *os << c.Nome; }

class StatusMonitorReporte : public StatusMonitorBase, public ::testing::WithParamInterface<TCasoReporte> {};

}  // namespace

TEST_P(StatusMonitorReporte, ReportsWithThePlatformsWordsAndAdvancesBothTables) {
  const TCasoReporte& c = GetParam();
  Plataformas.Respostas = c.Respostas;
  const int cod = Pedido(c.Plataforma, "p1");
  const int mov = Movimento("p1", c.Transito ? "T" : "P", c.Transito ? "I" : "V");

  Passar();

  EXPECT_EQ(Plataformas.Chamadas(), c.Chamadas);
  EXPECT_EQ(StatusIfood(mov), c.Transito ? "T" : "I");
  EXPECT_EQ(Status(cod), c.Transito ? "T" : "V");
  const QStringList memo = Janela.Memo("MemoLogs");
  ASSERT_EQ(memo.size(), 6);
  EXPECT_EQ(memo[1], c.Transito ? "Atualizando Status de pedido na Movimento que saiu para Transito no Vorsel"
                                : "Atualizando Status de pedido na Movimento para pronto para retirada no Vorsel");
  EXPECT_EQ(memo[4], c.Transito
                         ? "Atualizando Status de pedido na IFoodMovimento que saiu para Transito no Integrador"
                         : "Atualizando Status de pedido na IFoodMovimento para pronto para retirada no Integrador");
  EXPECT_FALSE(Estado.lsGeral.Text().contains(".retorno.acoes.")) << Estado.lsGeral.Text().toStdString();
  EXPECT_TRUE(Plataformas.RetornosDD.Vazio());
  EXPECT_TRUE(Plataformas.RetornosAF.Vazio());

  // Reported once: the next pass has nothing to say.
  Plataformas.Limpar();
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Casos, StatusMonitorReporte, ::testing::ValuesIn(CasosReporte),
                         [](const auto& info) { return std::string(info.param.Nome); });

TEST_F(StatusMonitor, PrintedOrdersBecomeIntegrated) {
  const int a = Pedido("IF", "a", "I");
  const int b = Pedido("DM", "b", "I");
  const int c = Pedido("DM", "c", "A");
  Passar();
  EXPECT_EQ(Status(a), "C");
  EXPECT_EQ(Status(b), "C");
  EXPECT_EQ(Status(c), "A");
  EXPECT_EQ(Janela.Memo("MemoLogs"),
            (QStringList{"************************************", "Atualizando Status de pedido que foi impresso no Vorsel",
                         QString("update ifoodmovimento set STATUS='C' where COD=%1;").arg(a),
                         "************************************", "Atualizando Status de pedido que foi impresso no Vorsel",
                         QString("update ifoodmovimento set STATUS='C' where COD=%1;").arg(b)}));
}

TEST_F(StatusMonitor, AFailedReportDoesNotHoldBackTheNextOrderAndIsRetried) {
  Plataformas.Respostas["IF:DISPATCH"] = {false, 500, "erro"};
  const int falha = Pedido("IF", "falha");
  const int movFalha = Movimento("falha", "T", "I");
  Movimento("sem-pedido", "T", "I");  // an order the marketplaces never sent
  const int ok = Pedido("MP", "ok");
  const int movOk = Movimento("ok", "T", "I");

  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), (QStringList{"Acao(IF,DISPATCH,falha)", "Acao(MP,TRAFFIC,ok)"}));
  EXPECT_EQ(Status(falha), "C");
  EXPECT_EQ(StatusIfood(movFalha), "I");
  EXPECT_EQ(Status(ok), "T");
  EXPECT_EQ(StatusIfood(movOk), "T");

  // Sent again once its back-off is over.
  Plataformas.Limpar();
  Plataformas.Respostas.clear();
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  Passar();
  TRelogioTeste::Definir({});
  EXPECT_EQ(Plataformas.Chamadas(), QStringList{"Acao(IF,DISPATCH,falha)"});
  EXPECT_EQ(Status(falha), "T");
}

TEST_F(StatusMonitor, RecordedResultsOfDeliveryDiretoAndAiqfome) {
  struct {
    const char* Nome;
    QString Plataforma;
    int Codigo;              // what the marketplace answers
    QString ChaveAntes;      // a result already recorded before the pass
    bool EmAndamento;        // a request for the order is still running
    int ChamadasNaPassada;   // requests sent in the first pass
    QString StatusFinal, StatusIfoodFinal;
    QString ChaveDepois;     // what stays recorded
    int ChamadasNaSeguinte;  // requests sent in the next pass
  } casos[] = {
      {"DD 204", "DD", 204, "", false, 1, "T", "T", "", 0},
      {"DD resultado ja gravado", "DD", 204, "204", false, 0, "T", "T", "", 0},
      {"DD 422 encerra", "DD", 422, "", false, 1, "C", "I", "422", 0},
      {"DD 500 tenta de novo", "DD", 500, "", false, 1, "C", "I", "", 1},
      {"DD em andamento", "DD", 204, "", true, 0, "C", "I", "", 1},
      {"AF 200", "AF", 200, "", false, 1, "T", "T", "", 0},
      {"AF 204 conta como feito", "AF", 204, "", false, 1, "T", "T", "", 0},
      {"AF 409 recusa", "AF", 409, "", false, 1, "R", "R", "", 0},
      {"AF 503 tenta de novo", "AF", 503, "", false, 1, "C", "I", "", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    TestEnv::LimparBanco();
    Estado.lsGeral.Clear();  // what the monitor kept of the last case's order
    TRetornosAcoes& retornos = *Plataformas.RetornosAcoes(c.Plataforma);
    retornos.Limpar();
    Plataformas.Limpar();
    Plataformas.Respostas.clear();
    const QString palavra = c.Plataforma == "DD" ? "IN_TRANSIT" : "READY";
    Plataformas.Respostas[c.Plataforma + ":" + palavra] = TResultadoAcao{c.Codigo < 300, c.Codigo, ""};
    const QString chave = retornos.Nome(palavra, "p1");
    EXPECT_EQ(chave, c.Plataforma == "DD" ? "dd.retorno.acoes.in_transit.p1" : "af.retorno.acoes.ready.p1");
    if (!c.ChaveAntes.isEmpty()) retornos.Registrar(palavra, "p1", c.ChaveAntes.toInt());
    if (c.EmAndamento) Estado.EmAndamento.Claim(chave);
    const int cod = Pedido(c.Plataforma, "p1");
    const int mov = Movimento("p1", "T", "I");

    // Past the back-off an earlier case's failure left on the same order id.
    TRelogioTeste::Adiantar(TEsperaFalhas::kMaximoSeg);
    Passar();
    if (c.EmAndamento) Estado.EmAndamento.Release(chave);

    EXPECT_EQ(Plataformas.Chamadas().size(), c.ChamadasNaPassada);
    EXPECT_EQ(Status(cod), c.StatusFinal);
    EXPECT_EQ(StatusIfood(mov), c.StatusIfoodFinal);
    const int depois = retornos.Valor(palavra, "p1");
    EXPECT_EQ(depois ? QString::number(depois) : QString(), c.ChaveDepois);
    // A failed word is sent again once its back-off is over.
    Plataformas.Limpar();
    TRelogioTeste::Adiantar(TEsperaFalhas::kMaximoSeg);
    Passar();
    EXPECT_EQ(Plataformas.Chamadas().size(), c.ChamadasNaSeguinte);
  }
  TRelogioTeste::Definir({});
}

TEST_F(StatusMonitor, SuccessOfDeliveryDiretoAndAiqfomeIsLoggedTheirWay) {
  Plataformas.Respostas["DD:IN_TRANSIT"] = {true, 204, ""};
  Plataformas.Respostas["AF:READY"] = {true, 200, ""};
  Pedido("DD", "dd1");
  Movimento("dd1", "P", "V");
  Pedido("AF", "af1");
  Movimento("af1", "T", "I");
  Passar();
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='dd1' and INFO='Ações | Pronto para Retirar' and "
                                         "STATUSCODE='204' and PLATAFORMA='DD'"),
            1);
  const QStringList af = Janela.Memo("MemoLogAF");
  ASSERT_EQ(af.size(), 1);
  EXPECT_TRUE(af[0].endsWith(" - (AiqFome)(Saiu para Transito) Destruiu o valor do lsGeral: af.retorno.acoes.ready.af1"))
      << af[0].toStdString();
}

TEST_F(StatusMonitor, KeptAnswersAreReadAsTheMarketplaceDeclaresThem) {
  // A marketplace the monitor knows nothing of but its declaration.
  class TDeclarada : public TRecordingPlatforms {
  public:
    TAcoesPlataforma Acoes(const QString& plataforma) const override {
      if (plataforma != "ZZ") return TRecordingPlatforms::Acoes(plataforma);
      TAcoesPlataforma a;
      a.Transito = a.Pronto = {"GO"};
      a.RetornoPassos = Declaracao;
      return a;
    }
    TRetornosAcoes* RetornosAcoes(const QString& plataforma) override {
      return plataforma == "ZZ" ? &RetornosZZ : TRecordingPlatforms::RetornosAcoes(plataforma);
    }
    TRetornoPassos Declaracao;
    TRetornosAcoes RetornosZZ{QStringLiteral("zz.")};
  } plataformas;
  plataformas.Suportadas << "ZZ";
  TAppContext ctx{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  struct {
    const char* Nome;
    int Codigo;
    QString CodigoLog;  // empty: a memo line
    bool MarcaRecusado;
    QString StatusFinal, StatusIfoodFinal;
    int Logs, Memos;
    bool Guardada;  // the answer stays kept
  } casos[] = {
      {"201 feito, linha de log", 201, "201", false, "T", "T", 1, 0, false},
      {"201 feito, linha de memo", 201, "", false, "T", "T", 0, 1, false},
      {"200 nao e o sucesso declarado", 200, "201", false, "C", "I", 1, 0, false},
      {"410 recusa que marca", 410, "201", true, "R", "R", 0, 0, false},
      {"410 recusa guardada", 410, "201", false, "C", "I", 0, 0, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    TestEnv::LimparBanco();
    Estado.lsGeral.Clear();  // what the monitor kept of the last case's order
    plataformas.RetornosZZ.Limpar();
    plataformas.Declaracao = TRetornoPassos{.Sucesso = "201",
                                            .Recusa = "410",
                                            .RecusaMarcaRecusado = c.MarcaRecusado,
                                            .CodigoLog = c.CodigoLog,
                                            .CanalMemo = TCanalMemo::MemoLogs,
                                            .TextoTransito = "zz saiu",
                                            .TextoPronto = "zz pronto"};
    plataformas.Respostas["ZZ:GO"] = TResultadoAcao{c.Codigo < 300, c.Codigo, ""};
    const int cod = Pedido("ZZ", "z1");
    const int mov = Movimento("z1", "T", "I");
    const qsizetype memosAntes = Janela.Memo("MemoLogs").size();

    TRelogioTeste::Adiantar(TEsperaFalhas::kMaximoSeg);  // past an earlier case's back-off
    MonitorarStatusPedidos(ctx);

    EXPECT_EQ(Status(cod), c.StatusFinal);
    EXPECT_EQ(StatusIfood(mov), c.StatusIfoodFinal);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='z1' and PLATAFORMA='ZZ'"), c.Logs);
    if (c.Logs && c.StatusFinal == "T")
      EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO='zz saiu' and STATUSCODE='201'"), 1);
    QStringList memos;
    for (const QString& l : Janela.Memo("MemoLogs").mid(memosAntes))
      if (l.contains("zz saiu")) memos << l;
    ASSERT_EQ(memos.size(), c.Memos);
    if (c.Memos)
      EXPECT_TRUE(memos[0].endsWith(" - zz saiu Destruiu o valor do lsGeral: zz.go.z1")) << memos[0].toStdString();
    EXPECT_EQ(plataformas.RetornosZZ.Valor("GO", "z1") != 0, c.Guardada);
  }
  TRelogioTeste::Definir({});
}

// The restaurant's cancellation requests: one the marketplace does not take
// waits its back-off before it goes again (nothing in between), and after the
// sixth the order is marked not cancelled; one it takes goes once.
TEST_F(StatusMonitor, MisterCheffCancellationRequestsWaitTheirBackOffAndStopAfterTheSixth) {
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(12, 0, 0)));
  TestEnv::Sql("insert into motivoscancela (COD, CODE) values (7, 'PROBLEMA')");
  auto cancelamento = [](const QString& cod, const QString& status, const QVariant& motivo, const QString& texto) {
    TestEnv::Sql("update ifoodmovimento set STATUS=:s, CODMOTIVOCANCELAMENTO=:m, MOTIVOCANCELAMENTO=:t "
                 "where CODPEDIDO=:c",
                 {{":s", status}, {":m", motivo}, {":t", texto}, {":c", cod}});
  };
  const int pedido = Pedido("MC", "mc1");
  cancelamento("mc1", "CANSOLICITADO", 7, "");
  const int comTexto = Pedido("MC", "mc2");
  cancelamento("mc2", "CANSOLICITADO", 7, "Cliente desistiu");
  const int semMotivo = Pedido("MC", "mc3");
  cancelamento("mc3", "CANSOLICITADO", 99, "");
  const int aceito = Pedido("MC", "mc4");
  cancelamento("mc4", "CANACEITO", QVariant(), "");
  const int outraPlataforma = Pedido("VS", "vs1");
  cancelamento("vs1", "CANSOLICITADO", 7, "");
  Plataformas.Respostas["MC:CANCELAR"] = TResultadoAcao{false, 500, "erro"};

  const QStringList ambos{"Cancelar(MC,mc1,Motivo: PROBLEMA,PROBLEMA,MANUAL)",
                          "Cancelar(MC,mc2,Cliente desistiu,PROBLEMA,MANUAL)"};
  for (int tentativa = 1; tentativa <= 7; ++tentativa) {
    SCOPED_TRACE(tentativa);
    Plataformas.Limpar();
    Passar();
    EXPECT_EQ(Plataformas.Chamadas(), tentativa <= 6 ? ambos : QStringList{});
    // Within the back-off the next pass sends nothing.
    Plataformas.Limpar();
    Passar();
    EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
    EXPECT_EQ(Status(pedido), tentativa < 6 ? "CANSOLICITADO" : "CANNAOREALIZADO");
    TRelogioTeste::Adiantar(TEsperaFalhas::kMaximoSeg);
  }
  EXPECT_EQ(Status(comTexto), "CANNAOREALIZADO");
  EXPECT_EQ(Status(semMotivo), "CANSOLICITADO");
  EXPECT_EQ(Status(aceito), "R");
  EXPECT_EQ(Status(outraPlataforma), "CANSOLICITADO");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0) << "nothing is owed once the order is marked";
  // One alert per order after its third failure, naming it.
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray").size(), 2);
  EXPECT_EQ(Janela.Chamadas().filter("o pedido de cancelamento do pedido mc1").size(), 1);

  // A request the marketplace takes leaves nothing owed; its answer moved
  // the order to CANACEITO, which the next pass closes with no request.
  const int tomado = Pedido("MC", "mc5");
  cancelamento("mc5", "CANSOLICITADO", 7, "");
  Plataformas.Respostas.erase("MC:CANCELAR");
  Plataformas.Limpar();
  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), QStringList{"Cancelar(MC,mc5,Motivo: PROBLEMA,PROBLEMA,MANUAL)"});
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
  cancelamento("mc5", "CANACEITO", 7, "");
  Passar();
  EXPECT_EQ(Plataformas.Chamadas().size(), 1);
  EXPECT_EQ(Status(tomado), "R");
  TRelogioTeste::Definir({});
}

TEST_F(StatusMonitor, ClosedOrdersAreReportedFinishedAndArchivedWhole) {
  struct {
    QString Plataforma;
    int Itens, Pagamentos;
    QStringList Chamadas;
  } casos[] = {
      {"IF", 2, 1, {"Acao(IF,ACK,ev-p1)"}},
      {"DD", 1, 0, {"Acao(DD,DONE,p1)"}},
      {"AA", 0, 0, {"Acao(AA,F,p1)"}},
      {"MP", 1, 1, {"Acao(MP,CONCLUDED,p1)"}},
      {"AD", 1, 1, {"Acao(AD,SENT,p1)"}},
      {"AF", 1, 1, {"Acao(AF,READY,p1)"}},
      {"VS", 1, 1, {"Acao(VS,delivered,p1)"}},
      {"MC", 1, 1, {"Acao(MC,finished,p1)"}},
      {"DM", 1, 1, {}},
      {"DI", 1, 1, {}},
      {"RP", 1, 1, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Plataforma.toStdString());
    TestEnv::LimparBanco();
    Plataformas.Limpar();
    const int cod = Pedido(c.Plataforma, "p1", "V", c.Itens, c.Pagamentos);
    const int mov = Movimento("p1", "F", "I", "N");

    Passar();

    EXPECT_EQ(Plataformas.Chamadas(), c.Chamadas);
    EXPECT_TRUE(Janela.Chamadas().contains("LimparCampos()"));
    EXPECT_EQ(StatusIfood(mov), "F");
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 0);
    EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimentoam where COD=:c", {{":c", cod}}).toString(), "F");
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimentoam", "CODMOV=:c", {{":c", cod}}), c.Itens);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentosam", "CODMOV=:c", {{":c", cod}}), c.Pagamentos);
    // Two status rows and three deletion rows.
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='p1' and STATUSCODE='200' and PLATAFORMA=:p",
                              {{":p", c.Plataforma}}),
              5);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO=:i",
                              {{":i", "Monitor de Pedidos | Transferido para tabela ifoodmovimentoAM e deletado da "
                                      "ifoodmovimento \r\n[SQL=delete from ifoodmovimento where COD=" +
                                          QString::number(cod) + ";]"}}),
              1);
  }
}

TEST_F(StatusMonitor, ClosedOrdersOnlyForDeliveryAndScheduledAndTheRestaurantsArchive) {
  const int comanda = Pedido("IF", "comanda");
  const int movComanda = Movimento("comanda", "F", "I", "N", "C");
  const int aberto = Pedido("IF", "aberto");
  Movimento("aberto", "T", "T", "S");
  const int agendado = Pedido("DD", "agendado");
  Movimento("agendado", "F", "I", "N", "A");
  // Closed and already moved into the restaurant's archive; the live table
  // has an unrelated row under the same COD.
  const int arquivado = Pedido("MP", "arquivado");
  const int movArquivado = Movimento("outro", "P", "I");
  TestEnv::Sql("insert into movimentoam (COD, CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
               "values (:c, 'arquivado', 'F', 'I', 'N', 'E')",
               {{":c", movArquivado}});

  Passar();

  EXPECT_EQ(Status(comanda), "C");
  EXPECT_EQ(StatusIfood(movComanda), "I");
  EXPECT_EQ(Status(aberto), "C");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam", "COD=:c", {{":c", agendado}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam", "COD=:c", {{":c", arquivado}}), 1);
  EXPECT_EQ(StatusIfood(movArquivado), "I") << "a row of the restaurant's archive names no live movimento row";
}

TEST_F(StatusMonitor, AClosedOrderThatCannotBeArchivedIsLoggedAndTheNextStillMoves) {
  const int preso = Pedido("IF", "preso");
  Movimento("preso", "F", "I", "N");
  TestEnv::Sql("insert into ifoodmovimentoam (COD, CODPEDIDO) values (:c, 'outro')", {{":c", preso}});
  const int livre = Pedido("IF", "livre");
  Movimento("livre", "F", "I", "N");

  Passar();

  EXPECT_EQ(Status(preso), "F");
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", preso}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='preso' and STATUSCODE='0' and INFO like "
                                         "'Monitor de Pedidos | Não conseguiu transferir o registro CODPEDIDO=preso%'"),
            1);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", livre}}), 0);
  // The acknowledgement follows an actual copy only.
  EXPECT_FALSE(Plataformas.Chamadas().contains("Acao(IF,ACK,ev-preso)"));
  EXPECT_TRUE(Plataformas.Chamadas().contains("Acao(IF,ACK,ev-livre)"));
}

TEST_F(StatusMonitor, OnePassAtATime) {
  Pedido("IF", "a", "I");
  ASSERT_TRUE(Estado.EmAndamento.Claim("MonitorarStatusPedidos"));
  Passar();
  Estado.EmAndamento.Release("MonitorarStatusPedidos");
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento").toString(), "I");
}

TEST_F(StatusMonitor, AFailedItemCopyIsLoggedWithTheMonitorsText) {
  const int cod = Pedido("IF", "itens");
  Movimento("itens", "F", "I", "N");
  TestEnv::Sql("insert into ifooddetmovimentoam (COD, CODMOV, NOME) select COD, 99999, 'outro' "
               "from ifooddetmovimento where CODMOV=:c",
               {{":c", cod}});

  Passar();

  const QString esperado = "Monitor de Pedidos | Não conseguiu transferir o registro CODMOV=" + QString::number(cod) +
                           " da tabela ifooddetmovimento para ifooddetmovimentoAM. \r\n[SQL=select COD from "
                           "ifooddetmovimentoam where CODMOV=" + QString::number(cod) + ";]";
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='itens' and STATUSCODE='0' and INFO=:i", {{":i", esperado}}), 1);
}

TEST_F(StatusMonitor, AnArchiveThatKeepsFailingIsNotAStorm) {
  // Every archive attempt is counted in a table that a failed transaction
  // cannot roll back, then refused.
  TestEnv::Sql("CREATE TABLE tentativas (N INT NOT NULL AUTO_INCREMENT PRIMARY KEY) ENGINE=MyISAM");
  struct TDesfaz {
    ~TDesfaz() {
      TRelogioTeste::Definir({});
      TestEnv::Sql("DROP TRIGGER IF EXISTS recusa_arquivo");
      TestEnv::Sql("DROP TABLE IF EXISTS tentativas");
    }
  } desfaz;
  const QDateTime inicio(QDate(2024, 3, 6), QTime(12, 0, 0));
  // A live order becomes 'F'; a cancelled one keeps 'R'. iFood is told
  // nothing when an order closes, only acknowledged once it is archived;
  // Meu Pedido is told the order was finished, once, before the archive is
  // tried, and never again however long the archive fails.
  const struct {
    const char* Plataforma;
    const char* Antes;
    const char* Depois;
    QStringList Falhando;  // the calls while the archive fails
    QStringList Arquivado;  // the calls once it goes through
    int LinhasStatus;       // the status rows logged (STATUSCODE 200)
  } casos[] = {
      {"IF", "V", "F", {}, {"Acao(IF,ACK,ev-p1)"}, 2},
      {"IF", "R", "R", {}, {"Acao(IF,ACK,ev-p1)"}, 2},
      {"MP", "V", "F", {"Acao(MP,CONCLUDED,p1)"}, {}, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.Plataforma) + " " + c.Antes);
    TestEnv::LimparBanco();
    TestEnv::Sql("TRUNCATE TABLE tentativas");
    TestEnv::Sql("CREATE TRIGGER recusa_arquivo BEFORE INSERT ON ifoodmovimentoam FOR EACH ROW BEGIN "
                 "INSERT INTO tentativas VALUES (NULL); SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='arquivo fora'; END");
    Estado.lsGeral.Clear();
    Plataformas.Limpar();
    const int limpezas = Janela.Chamadas().count("LimparCampos()");
    const int cod = Pedido(c.Plataforma, "p1", c.Antes);
    Movimento("p1", "F", "I", "N");

    // A pass every minute for 65 minutes.
    for (int minuto = 0; minuto <= 65; ++minuto) {
      TRelogioTeste::Definir(inicio.addSecs(minuto * 60));
      Passar();
    }
    EXPECT_EQ(Plataformas.Chamadas(), c.Falhando);
    EXPECT_EQ(TestEnv::Valor("SELECT COUNT(*) FROM tentativas").toInt(), 14) << "minutes 0, 5, 10, ..., 65";
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='p1' AND STATUSCODE='0'"), 2) << "minutes 0 and 60";
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='p1' AND STATUSCODE='0' AND INFO LIKE "
                                           "'Monitor de Pedidos | Erro ao arquivar o pedido COD=%arquivo fora%'"),
              2);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='p1' AND STATUSCODE='200'"), c.LinhasStatus)
        << "the status rows, once";
    EXPECT_EQ(Status(cod), c.Depois);
    EXPECT_EQ(Janela.Chamadas().count("LimparCampos()") - limpezas, 1);

    // Mended: the copy goes through at the next due try, not before.
    TestEnv::Sql("DROP TRIGGER recusa_arquivo");
    TRelogioTeste::Definir(inicio.addSecs(69 * 60));
    Passar();
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), 1);
    TRelogioTeste::Definir(inicio.addSecs(70 * 60));
    Passar();
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), 0);
    EXPECT_EQ(TestEnv::Valor("SELECT STATUS FROM ifoodmovimentoam WHERE COD=:c", {{":c", cod}}).toString(), c.Depois);
    EXPECT_EQ(Plataformas.Chamadas(), c.Falhando + c.Arquivado);
    EXPECT_EQ(Janela.Chamadas().count("LimparCampos()") - limpezas, 2);
    EXPECT_FALSE(Estado.lsGeral.Text().contains("monitor.arquivo.")) << Estado.lsGeral.Text().toStdString();
  }
}

TEST_F(StatusMonitor, ACancellationIsNeverOverwrittenByTheRestaurantsProgress) {
  // A marketplace whose cancellation is stored while the monitor reports.
  class TCancelaDurante : public TRecordingPlatforms {
  public:
    TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
      if (codPedido == "durante")
        TestEnv::Sql("update ifoodmovimento set STATUS='R' where CODPEDIDO='durante'");
      return TRecordingPlatforms::Acao(plataforma, acao, codPedido);
    }
  } plataformas;
  TAppContext ctx{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};

  const int antes = Pedido("IF", "antes", "R");
  const int movAntes = Movimento("antes", "T", "I");
  const int durante = Pedido("IF", "durante", "C");
  const int movDurante = Movimento("durante", "P", "V");
  const int fechado = Pedido("IF", "fechado", "R");
  Movimento("fechado", "F", "I", "N");
  const int normal = Pedido("IF", "normal", "C");
  Movimento("normal", "T", "I");

  MonitorarStatusPedidos(ctx);

  EXPECT_EQ(Status(antes), "R");
  EXPECT_EQ(Status(durante), "R");
  EXPECT_EQ(Status(normal), "T");
  // The restaurant's side is still marked reported.
  EXPECT_EQ(StatusIfood(movAntes), "T");
  EXPECT_EQ(StatusIfood(movDurante), "I");
  // A cancelled order the restaurant closed is archived as cancelled.
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimentoam where COD=:c", {{":c", fechado}}).toString(), "R");
}

// ---------------------------------------------------------------------------
// Every word reaches the marketplace once: a word that fails waits its
// back-off (on the set clock) and is sent again; the words already answered
// are never sent again.

namespace {

const TResultadoAcao Falha500{false, 500, "erro"};
TResultadoAcao SemResposta() {
  TResultadoAcao r{false, 0, "Operation canceled"};
  r.Desconhecido = true;
  return r;
}
const TResultadoAcao Respondida{true, 202, ""};

class StatusMonitorPalavras : public StatusMonitorBase {
protected:
  void SetUp() override {
    StatusMonitorBase::SetUp();
    TRelogioTeste::Definir(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
  }
  void TearDown() override {
    TRelogioTeste::Definir({});
    StatusMonitorBase::TearDown();
  }
  // Moves the clocks past the back-off of a word that failed n times in a row.
  static void PassarEspera(int falhas) {
    TRelogioTeste::Adiantar(qMin<qint64>(qint64(TEsperaFalhas::kBaseSeg) << (falhas - 1), TEsperaFalhas::kMaximoSeg));
  }
};

}  // namespace

TEST_F(StatusMonitorPalavras, AReportOfTwoCallsCountsEachCall) {
  // Vorsel Delivery's transit report is readyForPickup, then dispatch.
  struct {
    const char* Nome;
    std::deque<TResultadoAcao> Pronto, Despacho;
    std::vector<QStringList> Passadas;  // the calls of each pass, a back-off apart
  } casos[] = {
      {"a primeira falha",
       {Falha500},
       {},
       {{"Acao(VS,readyForPickup,p1)"}, {"Acao(VS,readyForPickup,p1)", "Acao(VS,dispatch,p1)"}, {}}},
      {"a primeira fica sem resposta",
       {SemResposta(), SemResposta()},
       {},
       {{"Acao(VS,readyForPickup,p1)"},
        {"Acao(VS,readyForPickup,p1)"},
        {"Acao(VS,readyForPickup,p1)", "Acao(VS,dispatch,p1)"},
        {}}},
      {"a segunda falha",
       {},
       {Falha500, SemResposta()},
       {{"Acao(VS,readyForPickup,p1)", "Acao(VS,dispatch,p1)"},
        {"Acao(VS,dispatch,p1)"},
        {"Acao(VS,dispatch,p1)"},
        {}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    TestEnv::LimparBanco();
    Estado.lsGeral.Clear();
    Plataformas.Sequencias = {{"VS:readyForPickup", c.Pronto}, {"VS:dispatch", c.Despacho}};
    const int cod = Pedido("VS", "p1");
    const int mov = Movimento("p1", "T", "I");
    for (size_t i = 0; i < c.Passadas.size(); ++i) {
      SCOPED_TRACE(i);
      Plataformas.Limpar();
      Passar();
      EXPECT_EQ(Plataformas.Chamadas(), c.Passadas[i]);
      const bool ultimaEnvio = i + 2 >= c.Passadas.size();
      EXPECT_EQ(Status(cod), ultimaEnvio ? "T" : "C");
      EXPECT_EQ(StatusIfood(mov), ultimaEnvio ? "T" : "I");
      // Nothing is sent again before the back-off is over.
      Plataformas.Limpar();
      Passar();
      EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
      PassarEspera(int(i) + 1);
    }
  }
}

TEST_F(StatusMonitorPalavras, EachWordIsSentAgainUntilAnsweredAndNeverAfter) {
  // Each marketplace's transit word failing in each way, then answered.
  struct {
    QString Plataforma, Chave;
  } palavras[] = {{"IF", "IF:DISPATCH"},  {"AA", "AA:T"},    {"DM", "DM:READY"},   {"MP", "MP:TRAFFIC"},
                  {"AD", "AD:SENT"},      {"VS", "VS:dispatch"}, {"MC", "MC:dispatch"}, {"DI", "DI:dispatch"}};
  TResultadoAcao pagina{false, 200, "Resposta fora do formato da plataforma: HTTP 200 <html>"};
  const std::pair<const char*, TResultadoAcao> falhas[] = {
      {"500", Falha500}, {"conexao desfeita", SemResposta()}, {"pagina 200", pagina}};
  for (const auto& p : palavras) {
    for (const auto& [nome, falha] : falhas) {
      SCOPED_TRACE(p.Chave.toStdString() + " " + nome);
      TestEnv::LimparBanco();
      Estado.lsGeral.Clear();
      Plataformas.Sequencias = {{p.Chave, {falha, falha}}};
      Plataformas.Respostas[p.Chave] = Respondida;
      const int cod = Pedido(p.Plataforma, "p1");
      const int mov = Movimento("p1", "T", "I");
      int chamadas = 0;
      for (int passada = 1; passada <= 4; ++passada) {
        Plataformas.Limpar();
        Passar();
        for (const QString& ch : Plataformas.Chamadas()) chamadas += ch.startsWith("Acao(" + p.Plataforma + ",") ? 1 : 0;
        PassarEspera(passada);
      }
      // Two failures and the answer: the word went out three times, the
      // order moved on once.
      const int esperadas = p.Plataforma == "VS" ? 4 : 3;  // readyForPickup answered once, dispatch three times
      EXPECT_EQ(chamadas, esperadas);
      EXPECT_EQ(Status(cod), "T");
      EXPECT_EQ(StatusIfood(mov), "T");
      EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='p1' and INFO like 'Monitor de Pedidos | saída para entrega%'"),
                2);
    }
  }
  Plataformas.Respostas.clear();
}

TEST_F(StatusMonitorPalavras, TheFinishMustBeAnsweredBeforeTheArchive) {
  struct {
    QString Plataforma, Chave;
    std::deque<TResultadoAcao> Respostas;
    int Passadas;  // until archived
    QString Final;  // the archived STATUS
  } casos[] = {
      {"VS", "VS:delivered", {Falha500, SemResposta()}, 3, "F"},
      {"DD", "DD:DONE", {SemResposta(), Falha500}, 3, "F"},
      {"MP", "MP:CONCLUDED", {Falha500}, 2, "F"},
      // Delivery Direto refuses the change for good: archived all the same.
      {"DD", "DD:DONE", {TResultadoAcao{false, 422, "{}"}}, 1, "F"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Chave.toStdString());
    TestEnv::LimparBanco();
    Estado.lsGeral.Clear();
    Plataformas.Sequencias = {{c.Chave, c.Respostas}};
    const int cod = Pedido(c.Plataforma, "p1", "V");
    const int mov = Movimento("p1", "F", "I", "N");
    int chamadas = 0;
    for (int passada = 1; passada <= c.Passadas; ++passada) {
      SCOPED_TRACE(passada);
      Plataformas.Limpar();
      Passar();
      chamadas += int(Plataformas.Chamadas().size());
      const bool arquivado = passada == c.Passadas;
      EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", cod}}), arquivado ? 0 : 1);
      EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam", "COD=:c", {{":c", cod}}), arquivado ? 1 : 0);
      if (!arquivado) {
        EXPECT_EQ(Status(cod), "V");
        EXPECT_EQ(StatusIfood(mov), "I");
      }
      PassarEspera(passada);
    }
    EXPECT_EQ(chamadas, c.Passadas);
    EXPECT_EQ(StatusIfood(mov), "F");
    EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimentoam where COD=:c", {{":c", cod}}).toString(), c.Final);
    Plataformas.Limpar();
    Passar();
    EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  }
}

TEST_F(StatusMonitorPalavras, AWordStillWaitingIsToldOncePerOrderNamingIt) {
  Plataformas.Respostas["IF:DISPATCH"] = Falha500;
  const int cod = Pedido("IF", "uuid-1");
  TestEnv::Sql("update ifoodmovimento set CODPEDIDOCURTO='4821', CLIENTE='Maria Souza' where COD=:c", {{":c", cod}});
  Movimento("uuid-1", "T", "I");
  for (int passada = 1; passada <= kTentativasAvisoPalavra + 3; ++passada) {
    Passar();
    PassarEspera(passada);
  }
  QStringList alertas;
  for (const QString& ch : Janela.Chamadas())
    if (ch.startsWith("ShowAlertaTray(")) alertas << ch;
  ASSERT_EQ(alertas.size(), 1) << alertas.join("\n").toStdString();
  EXPECT_TRUE(alertas[0].contains("pedido 4821 - Maria Souza")) << alertas[0].toStdString();
  EXPECT_TRUE(alertas[0].contains("iFood")) << alertas[0].toStdString();
  // Each try leaves its log row, naming the order.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='uuid-1' and INFO like '%pedido 4821 - Maria Souza%'"),
            kTentativasAvisoPalavra + 3);
}

TEST_F(StatusMonitorPalavras, ALostConnectionIsReplacedAndTheAnsweredWordIsNotSentAgain) {
  // The monitor's connection is killed from another one right after iFood
  // answered the first order's dispatch.
  class TDerrubaConexao : public TRecordingPlatforms {
  public:
    TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
      if (codPedido == "a" && !Derrubou) {
        Derrubou = true;
        Mortas = TestEnv::EncerrarConexoesOciosas();
      }
      return TRecordingPlatforms::Acao(plataforma, acao, codPedido);
    }
    bool Derrubou = false;
    int Mortas = 0;
  } plataformas;
  TAppContext ctx{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};

  const int a = Pedido("IF", "a");
  const int movA = Movimento("a", "T", "I");
  const int b = Pedido("IF", "b");
  const int movB = Movimento("b", "T", "I");
  const int c = Pedido("IF", "c", "V");
  Movimento("c", "F", "I", "N");

  MonitorarStatusPedidos(ctx);

  ASSERT_GE(plataformas.Mortas, 1);
  EXPECT_EQ(plataformas.Chamadas(),
            (QStringList{"Acao(IF,DISPATCH,a)", "Acao(IF,DISPATCH,b)", "Acao(IF,ACK,ev-c)"}));
  // The rest of the pass went on over a new connection.
  EXPECT_EQ(Status(b), "T");
  EXPECT_EQ(StatusIfood(movB), "T");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam", "COD=:c", {{":c", c}}), 1);
  // The answer was kept on a new connection and the first order written.
  EXPECT_EQ(Status(a), "T");
  EXPECT_EQ(StatusIfood(movA), "T");

  plataformas.Limpar();
  MonitorarStatusPedidos(ctx);
  EXPECT_TRUE(plataformas.Chamadas().isEmpty()) << plataformas.Chamadas().join(" ").toStdString();
}

TEST_F(StatusMonitorPalavras, ARestartGoesOnFromTheFirstCallNotAnswered) {
  // Vorsel Delivery answered readyForPickup; dispatch failed; the program
  // stops and starts again (a new state over the same database).
  Plataformas.Sequencias = {{"VS:dispatch", {Falha500}}};
  const int cod = Pedido("VS", "p1");
  const int mov = Movimento("p1", "T", "I");
  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), (QStringList{"Acao(VS,readyForPickup,p1)", "Acao(VS,dispatch,p1)"}));
  EXPECT_EQ(Status(cod), "C");

  TEstadoTeste depois;
  TAppContext ctx{depois, Janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  Plataformas.Limpar();
  MonitorarStatusPedidos(ctx);
  EXPECT_EQ(Plataformas.Chamadas(), QStringList{"Acao(VS,dispatch,p1)"});
  EXPECT_EQ(Status(cod), "T");
  EXPECT_EQ(StatusIfood(mov), "T");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}

// ---------------------------------------------------------------------------
// Every word once with two copies on one database, none for a cancelled order,
// and backlogs drained at each marketplace's pace behind its accepts.

namespace {

class StatusMonitorVez : public StatusMonitorPalavras {
protected:
  // n closed orders of plataforma whose finish is due ("<prefixo>1", ...).
  void Fechados(const QString& plataforma, const QString& prefixo, int n) {
    for (int i = 1; i <= n; ++i) {
      Pedido(plataforma, prefixo + QString::number(i), "V");
      Movimento(prefixo + QString::number(i), "F", "I", "N");
    }
  }
  int Chamadas(const QString& inicio) { return int(Plataformas.Chamadas().filter(inicio).size()); }
};

// A marketplace whose answers take a while, so two copies meet on each word.
class TPlataformasLentas : public TRecordingPlatforms {
public:
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
    QThread::msleep(30);
    return TRecordingPlatforms::Acao(plataforma, acao, codPedido);
  }
};

}  // namespace

TEST_F(StatusMonitorVez, EachMarketplaceGetsItsWordsAtItsPaceOnTheClock) {
  // A backlog after an outage: 12 Meu Pedido finishes and 7 Anota AI ones.
  Fechados("MP", "mp", 12);
  Fechados("AA", "aa", 7);

  // The clock stands: a burst of each marketplace's turns, the rest waits.
  Passar();
  EXPECT_EQ(Chamadas("Acao(MP,CONCLUDED,"), TRitmoChamadas::kRajada);
  EXPECT_EQ(Chamadas("Acao(AA,F,"), TRitmoChamadas::kRajada);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 19 - 2 * TRitmoChamadas::kRajada);

  // One second later: one second's worth of turns each, in COD order.
  Plataformas.Limpar();
  TRelogioTeste::Adiantar(1);
  Passar();
  EXPECT_EQ(Plataformas.Chamadas().filter("Acao(MP,"),
            (QStringList{"Acao(MP,CONCLUDED,mp6)", "Acao(MP,CONCLUDED,mp7)", "Acao(MP,CONCLUDED,mp8)",
                         "Acao(MP,CONCLUDED,mp9)", "Acao(MP,CONCLUDED,mp10)"}));
  EXPECT_EQ(Plataformas.Chamadas().filter("Acao(AA,"), (QStringList{"Acao(AA,F,aa6)", "Acao(AA,F,aa7)"}));

  Plataformas.Limpar();
  TRelogioTeste::Adiantar(1);
  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), (QStringList{"Acao(MP,CONCLUDED,mp11)", "Acao(MP,CONCLUDED,mp12)"}));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}

TEST_F(StatusMonitorVez, AMarketplacesDueAcceptsGoBeforeItsOtherWords) {
  Fechados("MP", "mp", 2);
  Fechados("AA", "aa", 1);
  // An accept of Meu Pedido left kept (failed or out when the program stopped).
  const int aguardando = Pedido("MP", "novo", QVariant());
  {
    auto conn = TestEnv::Conexao();
    Estado.Palavras.Registrar(*conn, aguardando, "MP", "novo", TPalavrasPendentes::kAceite);
  }

  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), QStringList{"Acao(AA,F,aa1)"}) << "Meu Pedido's accept goes first";

  // The accept failed: it waits its back-off, and the words go meanwhile.
  {
    auto conn = TestEnv::Conexao();
    Estado.Palavras.Falhou(*conn, aguardando, TPalavrasPendentes::kAceite, "erro");
  }
  Plataformas.Limpar();
  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), (QStringList{"Acao(MP,CONCLUDED,mp1)", "Acao(MP,CONCLUDED,mp2)"}));

  // An accept that stays due (its 30 s wait over) holds the other words back
  // no longer than a minute: still at 59 s, no more at 60 s.
  Fechados("MP", "mq", 1);
  Plataformas.Limpar();
  TRelogioTeste::Adiantar(30);
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty()) << Plataformas.Chamadas().join(' ').toStdString();
  TRelogioTeste::Adiantar(59);
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty()) << Plataformas.Chamadas().join(' ').toStdString();
  TRelogioTeste::Adiantar(1);
  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), QStringList{"Acao(MP,CONCLUDED,mq1)"});
}

TEST_F(StatusMonitorVez, AnOrderWhoseLockIsHeldElsewhereIsLeftUntilItIsFree) {
  // The other copy (or an accept) holds the order's lock.
  const int cod = Pedido("VS", "p1");
  const int mov = Movimento("p1", "T", "I");
  auto outra = TestEnv::Conexao();
  auto trava = std::make_unique<TTravaPedido>(*outra, cod);
  ASSERT_TRUE(trava->Obtida());
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  EXPECT_EQ(StatusIfood(mov), "I");

  // It reported the order meanwhile: the word is no longer open.
  TestEnv::Sql("update movimento set STATUSIFOOD='T' where COD=:c", {{":c", mov}});
  trava.reset();
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());

  // A closed order archived by the other copy while this one waited.
  const int fechado = Pedido("VS", "p2", "V");
  Movimento("p2", "F", "I", "N");
  trava = std::make_unique<TTravaPedido>(*outra, fechado);
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  TestEnv::Sql("update ifoodmovimento set STATUS='F' where COD=:c", {{":c", fechado}});
  trava.reset();
  Passar();
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty()) << "finished by the other copy: only archived here";
  EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam", "COD=:c", {{":c", fechado}}), 1);
}

TEST_F(StatusMonitorVez, TwoCopiesOnOneDatabaseSendEachWordOnce) {
  TRelogioTeste::Definir({});
  TPlataformasLentas plataformas;
  TEstadoTeste outroEstado;
  TAppContext um{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TAppContext outro{outroEstado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  QStringList esperadas;
  for (int i = 1; i <= 4; ++i) {
    const QString n = QString::number(i);
    Pedido("VS", "t" + n);  // sent out: readyForPickup, then dispatch
    Movimento("t" + n, "T", "I");
    Pedido("MP", "r" + n);  // ready
    Movimento("r" + n, "P", "V");
    Pedido("VS", "f" + n, "V");  // closed
    Movimento("f" + n, "F", "I", "N");
    esperadas << "Acao(VS,readyForPickup,t" + n + ")" << "Acao(VS,dispatch,t" + n + ")"
              << "Acao(MP,READY,r" + n + ")" << "Acao(VS,delivered,f" + n + ")";
  }

  std::thread copia([&] {
    for (int i = 0; i < 3; ++i) MonitorarStatusPedidos(outro);
    TConnection::FecharConexoesOciosas();
  });
  for (int i = 0; i < 3; ++i) MonitorarStatusPedidos(um);
  copia.join();
  // Whatever either copy left for its lock is done by a last pass of each.
  MonitorarStatusPedidos(um);
  MonitorarStatusPedidos(outro);

  QStringList chamadas = plataformas.Chamadas();
  chamadas.sort();
  esperadas.sort();
  EXPECT_EQ(chamadas, esperadas);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "STATUS='T'"), 4);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "STATUS='V'"), 4);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam"), 4);
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}

TEST_F(StatusMonitorVez, ACancelledOrderIsToldNothingAndArchivedAsCancelled) {
  // Cancelled by the marketplace while out, then moved on and closed by the
  // restaurant; one cancelled while its finish was kept after a failure.
  const int fora = Pedido("VS", "fora", "R");
  const int movFora = Movimento("fora", "T", "I");
  const int pronto = Pedido("VS", "pronto", "R");
  Movimento("pronto", "P", "V");
  const int fechado = Pedido("VS", "fechado", "R");
  Movimento("fechado", "F", "I", "N");
  const int guardado = Pedido("VS", "guardado", "V");
  Movimento("guardado", "F", "I", "N");
  Plataformas.Sequencias = {{"VS:delivered", {Falha500}}};
  Passar();
  EXPECT_EQ(Plataformas.Chamadas(), QStringList{"Acao(VS,delivered,guardado)"});
  TestEnv::Sql("update ifoodmovimento set STATUS='R' where COD=:c", {{":c", guardado}});
  TestEnv::Sql("update movimento set STATUS='F', ABERTO='N' where COD=:c", {{":c", movFora}});
  Plataformas.Limpar();
  PassarEspera(1);
  Passar();

  EXPECT_TRUE(Plataformas.Chamadas().isEmpty()) << Plataformas.Chamadas().join(' ').toStdString();
  for (int cod : {fora, fechado, guardado}) {
    EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimentoam where COD=:c", {{":c", cod}}).toString(), "R");
  }
  EXPECT_EQ(Status(pronto), "R");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}
