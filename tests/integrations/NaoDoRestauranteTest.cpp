// The restaurant's no is final: once a marketplace takes the restaurant's
// cancellation or refusal of an order, no road sends it an accept; a
// cancellation the marketplace reports failed gives the order back to the
// operator; a JSON test import is never accepted by an automatic road.
#include "core/orders/Acceptance.h"
#include "core/orders/Cancelamento.h"
#include "core/orders/PalavrasPendentes.h"
#include "integrations/IfoodFixture.h"
#include "integrations/stages/Etapas.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <optional>

namespace {

const QString kAceite = TPalavrasPendentes::kAceite;

// An order waiting for its accept, whose first accept word failed (kept).
int PedidoAguardando(const QString& plataforma, const QString& codPedido, const QVariant& etapa = {}) {
  auto conn = TestEnv::Conexao();
  TOrderWriter w(*conn);
  TOrderData d;
  d.Cabecalho = {{"STATUS", "P"}, {"CLIENTE", "Ana"}, {"CODPEDIDOCURTO", "77"}, {"TIPOATENDIMENTO", "E"},
                 {"IDPEDIDO", "ev-1"}, {"IDEVENTOPLATAFORMA", "ev-1"}};
  if (etapa.isValid()) d.Cabecalho["ETAPA"] = etapa;
  d.Itens.push_back({{{"NOME", "Pizza"}, {"VALOR", 10.0}, {"QUANT", 1.0}, {"TIPO", "P"}}});
  d.Pagamentos.push_back({{"NOME", "Dinheiro"}, {"VALOR", 10.0}, {"CODE", "DIN"}});
  return w.GravarPedido(codPedido, plataforma, d).CodMov;
}

void MapearDinheiro() {
  TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (9, 'Dinheiro', 'D')");
  for (const char* p : {"IF", "DM", "AD", "VS", "MC"})
    TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, PLATAFORMA, CODTIPOPAG) values ('DIN', :p, 9)",
                 {{":p", p}});
}

QString Situacao(int cod) {
  QSqlQuery q = TestEnv::Conexao()->Exec("select STATUS, STATUSIFOOD from ifoodmovimento where COD=:c", {{":c", cod}});
  if (!q.next()) return "gone";
  return (q.value(0).isNull() ? QString("null") : q.value(0).toString()) + "/" + q.value(1).toString();
}

struct TCasoNao {
  const char* Nome;
  QString Plataforma, Acao, Codigo, Modo;
  QVariant Etapa;        // the staged marketplaces' stage
  QString EstadoFinal;   // STATUS/state text once the marketplace took it
};

void PrintTo(const TCasoNao& c, std::ostream* os) { *os << c.Nome; }

const TCasoNao CasosNao[] = {
    {"IfoodCancela", "IF", "CANCEL", "503", "", {}, "R/CANCELLED"},
    {"DeliveryMuchCancela", "DM", "CANCEL", "", "", {}, "R/CANCELLED"},
    {"DeliveryMuchRecusa", "DM", "DENY", "", "", {}, "R/REJECTED"},
    {"AmoCancela", "AD", "CANCEL", "client", "", {}, "R/CANCELLED"},
    {"VorselDeliveryCancelaNaEtapa4", "VS", "CANCEL", "RISK_AREA", "MANUAL", 4, "R/CANCELLED"},
    {"MisterCheffCancelaNaEtapa4", "MC", "CANCEL", "RISK_AREA", "MANUAL", 4, "R/CANCELLED"},
};

class NaoDoRestaurante : public TMarketplaceTest, public ::testing::WithParamInterface<TCasoNao> {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (IsSkipped()) return;
    MapearDinheiro();
    CriarEstado();
    TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(12, 0, 0)));
  }

  // Every road that sends an accept word, automatic acceptance on: the
  // regular pass (kept words, and waiting orders it has seen before), the
  // start's resumption, the stage pipeline, the automatic path and the
  // operator's answered "Sim".
  void TodasAsEstradas(int cod) {
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
    TAceitePedido aceite(*Contexto);
    TRelogioTeste::Adiantar(3600);
    aceite.RetomarAceites();
    aceite.ReconciliarAceites();
    TRelogioTeste::Adiantar(60);
    aceite.ReconciliarAceites();
    aceite.AceitarAguardandoAoIniciar();
    TProcessadorEtapas etapas(*Contexto, {});
    etapas.ProcessarEtapas();
    std::optional<TResultadoAceite> automatico, operador;
    aceite.AceitarPedido(cod, true, [&](TResultadoAceite r) { automatico = r; });
    Estado->CodMovPlataforma = cod;
    Janela.RespostaPergunta = true;
    aceite.AceitarPedido(cod, false, [&](TResultadoAceite r) { operador = r; });
    EXPECT_EQ(automatico, TResultadoAceite::Cancelado);
    EXPECT_EQ(operador, TResultadoAceite::Cancelado);
  }
};

}  // namespace

TEST_P(NaoDoRestaurante, OnceTheMarketplaceTookItNoRoadSendsAnAccept) {
  const TCasoNao& c = GetParam();
  const int cod = PedidoAguardando(c.Plataforma, "o-1", c.Etapa);
  auto conn = TestEnv::Conexao();
  Estado->Palavras.Registrar(*conn, cod, c.Plataforma, "o-1", kAceite);
  Estado->Palavras.Falhou(*conn, cod, kAceite, "500");

  const TChamadaCancelamento chamada{c.Plataforma, "o-1", "cliente desistiu", c.Codigo, c.Modo, c.Acao};
  ASSERT_TRUE(TCancelamento::Executar(Plataformas, Conexoes, Estado->Palavras, chamada, cod).Ok);
  EXPECT_EQ(Situacao(cod), c.EstadoFinal);
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0) << "its kept accept word is closed";

  TodasAsEstradas(cod);
  EXPECT_EQ(Plataformas.Chamadas().filter("Acao(").size(), 0) << Plataformas.Chamadas().join("|").toStdString();
  EXPECT_EQ(Plataformas.Chamadas().filter("Cancelar(").size(), 1);
  EXPECT_EQ(Situacao(cod), c.EstadoFinal);
}

INSTANTIATE_TEST_SUITE_P(Casos, NaoDoRestaurante, ::testing::ValuesIn(CasosNao),
                         [](const auto& info) { return std::string(info.param.Nome); });

// A request the marketplace refused leaves the order as it was, its accept
// word kept, and says so.
TEST_F(NaoDoRestaurante, ARefusedRequestLeavesTheOrderAsItWas) {
  const int cod = PedidoAguardando("DM", "o-2");
  auto conn = TestEnv::Conexao();
  Estado->Palavras.Registrar(*conn, cod, "DM", "o-2", kAceite);
  Plataformas.Respostas["DM:CANCELAR"] = {false, 422, "pedido já saiu"};
  const TResultadoAcao r = TCancelamento::Executar(Plataformas, Conexoes, Estado->Palavras,
                                                   {"DM", "o-2", "cliente desistiu", "", "", "CANCEL"}, cod);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.StatusCode, 422);
  EXPECT_EQ(Situacao(cod), "P/");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='DM' and STATUSCODE='422'"), 1);
}

// The marketplace took the cancellation while the database refused its mark:
// the cancellation is kept, no road sends an accept meanwhile, and the mark
// is written once the database takes it.
TEST_F(NaoDoRestaurante, ACancellationTheDatabaseRefusedToMarkStillStopsEveryAccept) {
  const int cod = PedidoAguardando("DM", "o-3");
  Conexoes.Recusar(true);
  const TResultadoAcao r = TCancelamento::Executar(Plataformas, Conexoes, Estado->Palavras,
                                                   {"DM", "o-3", "cliente desistiu", "", "", "CANCEL"}, cod);
  Conexoes.Recusar(false);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Mensagem, TCancelamento::CanceladoSemMarcar);
  EXPECT_EQ(Situacao(cod), "P/");

  TodasAsEstradas(cod);
  EXPECT_EQ(Plataformas.Chamadas().filter("Acao(").size(), 0) << Plataformas.Chamadas().join("|").toStdString();
  EXPECT_EQ(Situacao(cod), "R/CANCELLED");
  EXPECT_TRUE(Estado->Palavras.CancelamentosGuardados().empty());
}

// The window's texts where "Salvar" sends nothing: nothing went, and where
// the order is refused or cancelled instead.
TEST(NadaEnviado, NamesTheMarketplaceAndItsPortal) {
  EXPECT_EQ(TCancelamento::NadaEnviado("iFood", "DENY"),
            "Nada foi enviado à plataforma: a recusa de pedidos do iFood não é feita pelo Trevalin. Recuse o pedido "
            "no portal do iFood.");
  EXPECT_EQ(TCancelamento::NadaEnviado("Anota Ai", "CANCEL"),
            "Nada foi enviado à plataforma: o cancelamento de pedidos do Anota Ai não é feito pelo Trevalin. Cancele "
            "o pedido no portal do Anota Ai.");
}

namespace {

const std::string kPollingIF = "/order/v1.0/events:polling";

std::string EventoIF(const char* id, const char* pedido, const char* codigo) {
  const QJsonArray a{QJsonObject{{"id", id}, {"orderId", pedido}, {"fullCode", codigo},
                                 {"createdAt", "2024-03-06T13:05:09.123Z"}}};
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

class NaoDoRestauranteIfood : public IfoodTestBase {
protected:
  void SetUp() override {
    IfoodTestBase::SetUp();
    if (IsSkipped()) return;
    MapearDinheiro();
    TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(10, 6, 0)));
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  }
  void Evento(const char* id, const char* codigo) {
    Server->Responder("GET", kPollingIF, {200, EventoIF(id, "o-9", codigo)});
    Ifood->Polling("IF");
  }
  // The regular pass twice, a minute apart (an order it sees for the first
  // time is left to its own accept for 30 s), and the start's resumption.
  void PassesAutomaticos(TAceitePedido& aceite) {
    aceite.ReconciliarAceites();
    TRelogioTeste::Adiantar(60);
    aceite.ReconciliarAceites();
    aceite.AceitarAguardandoAoIniciar();
  }
};

}  // namespace

// iFood takes the cancellation request (202) and later reports it failed:
// the order is open again as it was, the operator is told naming it, and
// only the operator accepts it.
TEST_F(NaoDoRestauranteIfood, ACancellationReportedFailedGivesTheOrderBackToTheOperator) {
  const int cod = PedidoAguardando("IF", "o-9");
  const TChamadaCancelamento chamada{"IF", "o-9", "ITEM INDISPONÍVEL", "503", "", "CANCEL"};
  ASSERT_TRUE(TCancelamento::Executar(Plataformas, Conexoes, Estado->Palavras, chamada, cod).Ok);
  EXPECT_EQ(Situacao(cod), "R/CANCELLED");

  Evento("ev-carf", "CANCELLATION_REQUEST_FAILED");
  EXPECT_EQ(Situacao(cod), "P/CANCELLATION_REQUEST_FAILED");
  EXPECT_EQ(Janela.Chamadas().filter("Mensagem(").filter("Pedido 77 - Ana").size(), 1)
      << Janela.Chamadas().join("|").toStdString();

  TAceitePedido aceite(*Contexto);
  PassesAutomaticos(aceite);
  std::optional<TResultadoAceite> automatico;
  aceite.AceitarPedido(cod, true, [&](TResultadoAceite r) { automatico = r; });
  EXPECT_EQ(automatico, TResultadoAceite::SemAceiteAutomatico);
  EXPECT_TRUE(Plataformas.Chamadas().filter("Acao(").isEmpty()) << Plataformas.Chamadas().join("|").toStdString();

  Estado->CodMovPlataforma = cod;
  Janela.RespostaPergunta = true;
  std::optional<TResultadoAceite> operador;
  aceite.AceitarPedido(cod, false, [&](TResultadoAceite r) { operador = r; });
  EXPECT_EQ(operador, TResultadoAceite::Aceito);
  EXPECT_EQ(Plataformas.Chamadas().filter("Acao(IF,CONFIRMATION,o-9)").size(), 1);
}

// Once iFood confirms the cancellation, a late failure report changes nothing.
TEST_F(NaoDoRestauranteIfood, ACancellationConfirmedStaysWhateverComesLater) {
  const int cod = PedidoAguardando("IF", "o-9");
  ASSERT_TRUE(TCancelamento::Executar(Plataformas, Conexoes, Estado->Palavras,
                                      {"IF", "o-9", "ITEM INDISPONÍVEL", "503", "", "CANCEL"}, cod)
                  .Ok);
  Evento("ev-can", "CANCELLED");
  Evento("ev-carf", "CANCELLATION_REQUEST_FAILED");
  EXPECT_EQ(Situacao(cod), "R/CANCELLED");
  TAceitePedido aceite(*Contexto);
  PassesAutomaticos(aceite);
  EXPECT_TRUE(Plataformas.Chamadas().filter("Acao(").isEmpty());
}

// iFood cancels an order itself: the operator is told at once, naming it.
TEST_F(NaoDoRestauranteIfood, AnOrderTheMarketplaceCancelledIsToldNamingIt) {
  const int cod = PedidoAguardando("IF", "o-9");
  Evento("ev-can", "CANCELLED");
  EXPECT_EQ(Situacao(cod), "R/CANCELLED");
  EXPECT_EQ(Janela.Chamadas().filter(QString("EditarPedidoList(%1)").arg(cod)).size(), 1);
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}

// An order imported through the JSON test window, automatic acceptance on:
// stored, and accepted by no automatic road; the operator still may.
TEST_F(NaoDoRestauranteIfood, ATestImportIsNeverAcceptedByAnAutomaticRoad) {
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('123', 'Pizza', 'P', 'N')");
  TestEnv::Sql("INSERT INTO tipospagamento (COD, NOME, TIPO) VALUES (1, 'CARTAO', 'CARTAO')");
  TestEnv::Sql("INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) "
               "VALUES ('CREONLVISA', 'Crédito', 'ONLINE', 'IF', 'N', 1)");
  const TResultadoEntrada r =
      Ifood->GetPedidoIF30("TESTE", {}, QString::fromStdString(Texto(PedidoBase("t-1"))), nullptr, true);
  ASSERT_TRUE(r.Novo()) << r.Erro.toStdString();
  EXPECT_TRUE(Janela.Chamadas().filter("AceitarPedido(").isEmpty());

  TAceitePedido aceite(*Contexto);
  PassesAutomaticos(aceite);
  TRelogioTeste::Adiantar(3600);
  PassesAutomaticos(aceite);
  aceite.RetomarAceites();
  std::optional<TResultadoAceite> automatico;
  aceite.AceitarPedido(r.CodMov, true, [&](TResultadoAceite x) { automatico = x; });
  EXPECT_EQ(automatico, TResultadoAceite::SemAceiteAutomatico);
  EXPECT_TRUE(Plataformas.Chamadas().filter("Acao(").isEmpty()) << Plataformas.Chamadas().join("|").toStdString();
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);

  Estado->CodMovPlataforma = r.CodMov;
  Janela.RespostaPergunta = true;
  std::optional<TResultadoAceite> operador;
  aceite.AceitarPedido(r.CodMov, false, [&](TResultadoAceite x) { operador = x; });
  EXPECT_EQ(operador, TResultadoAceite::Aceito);
}
