// Acceptance against a real database and recording fakes of the window and
// the marketplaces: the accept words of each platform, what the operator sees,
// and the STATUS the order ends with.
#include "core/orders/Acceptance.h"
#include "support/RelogioTeste.h"
#include "core/infra/Clock.h"
#include "core/orders/PalavrasPendentes.h"
#include "core/infra/Connection.h"
#include "core/infra/IniFile.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QString Pergunta = "Perguntar(Confirma aprovação do pedido?\nPedido ped-1)";
const QString AlertaAuto =
    "ShowAlertaTray(ALERTA,Existe um pedido pendente no Trevalin, selecione o pedido e clique em aceitar! (pedido ped-1))";
const int Warning = static_cast<int>(TTipoMensagem::Warning);
const int Info = static_cast<int>(TTipoMensagem::Info);

const char* TextoResultadoAceite(TResultadoAceite r) {
  switch (r) {
    case TResultadoAceite::PedidoInexistente: return "PedidoInexistente";
    case TResultadoAceite::Bloqueado: return "Bloqueado";
    case TResultadoAceite::Recusado: return "Recusado";
    case TResultadoAceite::SemSelecao: return "SemSelecao";
    case TResultadoAceite::JaNoVorsel: return "JaNoVorsel";
    case TResultadoAceite::JaAceito: return "JaAceito";
    case TResultadoAceite::NaoPendente: return "NaoPendente";
    case TResultadoAceite::Cancelado: return "Cancelado";
    case TResultadoAceite::EmAndamento: return "EmAndamento";
    case TResultadoAceite::Aceito: return "Aceito";
    case TResultadoAceite::ConfirmadoSemStatus: return "ConfirmadoSemStatus";
    case TResultadoAceite::NaoAceito: return "NaoAceito";
    case TResultadoAceite::AceitoAGravar: return "AceitoAGravar";
    case TResultadoAceite::NaoIniciado: return "NaoIniciado";
    case TResultadoAceite::SemAceiteAutomatico: return "SemAceiteAutomatico";
  }
  return "?";
}

void PrintTo(TResultadoAceite r, std::ostream* os) { *os << TextoResultadoAceite(r); }

// The restaurant's time (FUSO, whole hours) of a moment, as the order store
// keeps DATAHORAPEDIDO: a wall-clock value.
QDateTime NoFuso(const QDateTime& momento, int horasFuso) {
  const QDateTime l = momento.toUTC().addSecs(qint64(horasFuso) * 3600);
  return QDateTime(l.date(), l.time());
}

struct TPedidoTeste {
  QString Plataforma = "IF";
  QString CodPedido = "ped-1";
  QVariant Status = "P";
  QString TipoAtendimento = "E";
  QVariant Etapa;
  QStringList TiposItens{"P"};
  QStringList CodesPagamento{"DIN"};
};

class AcceptanceBase : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Semear();
  }

  // An empty database with the payment code "DIN" mapped for every platform
  // that takes orders.
  static void Semear() {
    TestEnv::LimparBanco();
    TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'Dinheiro', 'D')");
    for (const char* p : {"IF", "DM", "DD", "AA", "MP", "AD", "AF", "VS", "DI", "MC", "AM", "RP"})
      TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, PLATAFORMA, CODTIPOPAG) values ('DIN', :p, 1)",
                   {{":p", p}});
  }

  int Criar(const TPedidoTeste& p) {
    auto conn = TestEnv::Conexao();
    conn->Exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, TIPOATENDIMENTO, ETAPA, IDPEDIDO, "
               "IDEVENTOPLATAFORMA) values (:c, :p, :s, :t, :e, 'ev-if', 'ev-od')",
               {{":c", p.CodPedido}, {":p", p.Plataforma}, {":s", p.Status}, {":t", p.TipoAtendimento},
                {":e", p.Etapa}});
    const int cod = conn->Scalar("select LAST_INSERT_ID()").toInt();
    for (const QString& tipo : p.TiposItens)
      conn->Exec("insert into ifooddetmovimento (CODMOV, NOME, TIPO, PLATAFORMA) values (:m, 'Item', :t, :p)",
                 {{":m", cod}, {":t", tipo}, {":p", p.Plataforma}});
    for (const QString& code : p.CodesPagamento)
      conn->Exec("insert into ifoodpagamentos (CODMOV, NOME, CODE, PLATAFORMA) values (:m, 'Pag', :c, :p)",
                 {{":m", cod}, {":c", code}, {":p", p.Plataforma}});
    return cod;
  }

  QString Status(int cod) {
    const QVariant v = TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}});
    return v.isNull() ? "null" : v.toString();
  }

  // Accepts through the whole chain on this thread; returns the outcome.
  TResultadoAceite Aceitar(int cod, bool automatico) {
    TResultadoAceite resultado{};
    bool concluiu = false;
    Aceite.AceitarPedido(cod, automatico, [&](TResultadoAceite r) {
      resultado = r;
      concluiu = true;
    });
    EXPECT_TRUE(concluiu);
    return resultado;
  }

  TEstadoTeste Estado;
  TRecordingMainWindow Janela;
  TRecordingPlatforms Plataformas;
  TAppContext Ctx{Estado, Janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TAceitePedido Aceite{Ctx};
};

struct TCasoAceite {
  const char* Nome;
  QString Plataforma;
  bool Automatico;
  QVariant Etapa;
  QStringList Recusas;  // "PLAT:ACAO" keys the marketplace refuses
  QStringList Chamadas;  // calls to the marketplace, in order
  QString StatusFinal;
  QString Alerta;  // the balloon, or empty
  TResultadoAceite Resultado;
};

const TCasoAceite Casos[] = {
    {"IfoodAutomatico", "IF", true, {}, {}, {"Acao(IF,CONFIRMATION,ped-1)", "Acao(IF,ACK,ev-if)"}, "A", "",
     TResultadoAceite::Aceito},
    {"IfoodOperadorConfirmacaoRecusada", "IF", false, {}, {"IF:CONFIRMATION"}, {"Acao(IF,CONFIRMATION,ped-1)"}, "P",
     "ShowAlertaTray(ALERTA,Não foi possivel confirmar o pedido no iFood (pedido ped-1))", TResultadoAceite::NaoAceito},
    {"DeliveryMuchReceiveFalhaAcceptAceita", "DM", true, {}, {"DM:RECEIVE"},
     {"Acao(DM,RECEIVE,ped-1)", "Acao(DM,ACCEPT,ped-1)"}, "A", "", TResultadoAceite::Aceito},
    {"DeliveryMuchAcceptRecusado", "DM", true, {}, {"DM:ACCEPT"},
     {"Acao(DM,RECEIVE,ped-1)", "Acao(DM,ACCEPT,ped-1)"}, "P", AlertaAuto, TResultadoAceite::NaoAceito},
    {"DeliveryDireto", "DD", false, {}, {}, {"Acao(DD,APPROVED,ped-1)"}, "A", "", TResultadoAceite::Aceito},
    {"MeuPedido", "MP", true, {}, {}, {"Acao(MP,APPROVE,ped-1)"}, "A", "", TResultadoAceite::Aceito},
    {"AmoDelivery", "AD", true, {}, {}, {"Acao(AD,CONFIRMED,ped-1)"}, "A", "", TResultadoAceite::Aceito},
    {"AiqfomeRecusado", "AF", false, {}, {"AF:READ"}, {"Acao(AF,READ,ped-1)"}, "P",
     "ShowAlertaTray(ALERTA,Não foi possivel confirmar o pedido no Aiqfome (pedido ped-1))", TResultadoAceite::NaoAceito},
    {"AnotaAiOperador", "AA", false, {}, {}, {"Acao(AA,A,ped-1)"}, "A", "", TResultadoAceite::Aceito},
    {"AnotaAiAutomaticoRecusado", "AA", true, {}, {"AA:A"}, {"Acao(AA,A,ped-1)"}, "P", AlertaAuto,
     TResultadoAceite::NaoAceito},
    {"AnotaAiOperadorRecusado", "AA", false, {}, {"AA:A"}, {"Acao(AA,A,ped-1)"}, "P",
     "ShowAlertaTray(ALERTA,Não foi possivel confirmar pedidos no Anota Ai (pedido ped-1))", TResultadoAceite::NaoAceito},
    {"VorselDeliveryOperador", "VS", false, 4, {},
     {"Acao(VS,confirm,ped-1)", "Reconhecer(VS,ev-od,ped-1,CREATED)"}, "P", "",
     TResultadoAceite::ConfirmadoSemStatus},
    // Stage 5 is the marketplace's confirmation (another path confirmed the
    // order a moment ago): no second word, the 'A' only.
    {"VorselDeliveryAutomaticoEtapa5", "VS", true, 5, {}, {}, "A", "", TResultadoAceite::JaAceito},
    {"VorselDeliveryOperadorEtapa5", "VS", false, 5, {}, {}, "A",
     QString("Mensagem(%1,O pedido ped-1 já foi aceito: nada foi enviado à plataforma.)").arg(Info),
     TResultadoAceite::JaAceito},
    {"VorselDeliveryAutomaticoEtapa4", "VS", true, 4, {}, {"Acao(VS,confirm,ped-1)"}, "P", "",
     TResultadoAceite::ConfirmadoSemStatus},
    {"MisterCheffAutomaticoEtapa4Recusado", "MC", true, 4, {"MC:confirm"}, {"Acao(MC,confirm,ped-1)"}, "P",
     AlertaAuto, TResultadoAceite::NaoAceito},
    {"RappiOperadorRecusadoAindaReconhece", "RP", false, 4, {"RP:confirm"},
     {"Acao(RP,confirm,ped-1)", "Reconhecer(RP,ev-od,ped-1,CREATED)"}, "P",
     "ShowAlertaTray(ALERTA,Não foi possivel confirmar o pedido no Rappi (pedido ped-1))", TResultadoAceite::NaoAceito},
};

void PrintTo(const TCasoAceite& c, std::ostream* os) { *os << c.Nome; }

class AcceptancePorPlataforma : public AcceptanceBase, public ::testing::WithParamInterface<TCasoAceite> {};

}  // namespace

TEST_P(AcceptancePorPlataforma, SendsTheAcceptWordsAndMarksOnlyWhatTheMarketplaceTook) {
  const TCasoAceite& c = GetParam();
  for (const QString& r : c.Recusas) Plataformas.Respostas[r] = TResultadoAcao{false, 400, "recusado"};
  TPedidoTeste p;
  p.Plataforma = c.Plataforma;
  p.Etapa = c.Etapa;
  const int cod = Criar(p);
  Estado.CodMovPlataforma = cod;

  EXPECT_EQ(Aceitar(cod, c.Automatico), c.Resultado);

  EXPECT_EQ(Plataformas.Chamadas(), c.Chamadas);
  EXPECT_EQ(Status(cod), c.StatusFinal);
  QStringList janela;
  if (!c.Automatico) janela << Pergunta;
  if (c.StatusFinal == "A") janela << QString("EditarPedidoList(%1)").arg(cod);
  if (!c.Alerta.isEmpty()) janela << c.Alerta;
  EXPECT_EQ(Janela.Chamadas(), janela);
  // A refusal leaves a log row for the operator's support.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ped-1' and INFO like 'Aceitar Pedido |%'"),
            c.Recusas.isEmpty() || c.Resultado != TResultadoAceite::NaoAceito ? 0 : 1);
  // A word the marketplace did not take stays kept, to be tried again; one
  // it took is closed.
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "CODMOV=:c and PALAVRA='ACEITE'", {{":c", cod}}),
            c.Resultado == TResultadoAceite::NaoAceito ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, AcceptancePorPlataforma, ::testing::ValuesIn(Casos),
                         [](const auto& info) { return std::string(info.param.Nome); });

namespace {
class Acceptance : public AcceptanceBase {};
}  // namespace

TEST_F(Acceptance, ValidationReportsTheFirstFailure) {
  struct {
    const char* Nome;
    TPedidoTeste Pedido;
    QString CodPedidoConsultado;
    QString Esperado;
  } casos[] = {
      {"ok", {}, "ped-1", "OK"},
      {"inexistente", {}, "outro", "Pedido não existe"},
      {"placeholder", {.Status = "X", .TiposItens = {}, .CodesPagamento = {}}, "ped-1", "Polling"},
      {"sem itens", {.TiposItens = {}}, "ped-1", "Sem Itens no pedido"},
      {"item desconhecido", {.TiposItens = {"P", "X"}, .CodesPagamento = {}}, "ped-1",
       "Itens não reconhecidos no pedido"},
      {"sem pagamentos", {.CodesPagamento = {}}, "ped-1", "Sem pagamentos no pedido"},
      {"pagamento desconhecido", {.CodesPagamento = {"CHEQUE", "DIN"}}, "ped-1",
       "Pagamentos não reconhecidos no pedido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    Semear();
    Criar(c.Pedido);
    EXPECT_EQ(ValidarPedido(*TestEnv::Conexao(), c.CodPedidoConsultado, "IF"), c.Esperado);
  }
  // The payment code is mapped per platform.
  Semear();
  Criar({.Plataforma = "P10"});
  EXPECT_EQ(ValidarPedido(*TestEnv::Conexao(), "ped-1", "P10"), "Pagamentos não reconhecidos no pedido");
}

TEST_F(Acceptance, PaymentFailuresStopBothPathsAndOtherFailuresDoNot) {
  struct {
    const char* Nome;
    TPedidoTeste Pedido;
    bool Automatico;
    QString Mensagem;  // the overlay, or empty when the order is accepted
  } casos[] = {
      {"sem pagamentos, operador", {.CodesPagamento = {}}, false, "Sem pagamentos no pedido"},
      {"sem pagamentos, automatico", {.CodesPagamento = {}}, true, "Sem pagamentos no pedido"},
      {"pagamento desconhecido", {.CodesPagamento = {"CHEQUE"}}, true, "Pagamentos não reconhecidos no pedido"},
      {"comanda sem pagamentos", {.TipoAtendimento = "CM", .CodesPagamento = {}}, true, ""},
      {"item desconhecido", {.TiposItens = {"X"}}, true, ""},
      {"sem itens", {.TiposItens = {}}, true, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    Semear();
    Plataformas.Limpar();
    TRecordingMainWindow janela;
    TAppContext ctx{Estado, janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
    TAceitePedido aceite(ctx);
    const int cod = Criar(c.Pedido);
    Estado.CodMovPlataforma = cod;

    aceite.AceitarPedido(cod, c.Automatico);

    if (c.Mensagem.isEmpty()) {
      EXPECT_EQ(Status(cod), "A");
      EXPECT_EQ(Plataformas.Chamadas().size(), 2);
    } else {
      EXPECT_EQ(janela.Chamadas(),
                QStringList{QString("Mensagem(%1,%2 (pedido ped-1))").arg(Warning).arg(c.Mensagem)});
      EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
      EXPECT_EQ(Status(cod), "P");
    }
  }
}

TEST_F(Acceptance, OperatorAnswersAndSelection) {
  const int cod = Criar({});

  Janela.RespostaPergunta = false;
  Estado.CodMovPlataforma = cod;
  EXPECT_EQ(Aceitar(cod, false), TResultadoAceite::Recusado);
  EXPECT_EQ(Janela.Chamadas(), QStringList{Pergunta});

  Janela.RespostaPergunta = true;
  Estado.CodMovPlataforma = 0;
  EXPECT_EQ(Aceitar(cod, false), TResultadoAceite::SemSelecao);
  EXPECT_EQ(Janela.Chamadas().last(),
            QString("Mensagem(%1,Não foi selecionado nenhum pedido, por favor selecione antes de continuar!)").arg(Info));

  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  EXPECT_EQ(Status(cod), "P");
}

TEST_F(Acceptance, NothingIsSentForAnOrderAlreadyTakenAcceptedOrBeingAccepted) {
  const int noVorsel = Criar({.CodPedido = "no-vorsel"});
  TestEnv::Sql("insert into movimento (CODPEDIDOIFOOD, STATUS) values ('no-vorsel', 'I')");
  const int aceito = Criar({.CodPedido = "aceito", .Status = "A"});
  const int ocupado = Criar({.CodPedido = "ocupado"});

  EXPECT_EQ(Aceitar(noVorsel, true), TResultadoAceite::JaNoVorsel);
  EXPECT_EQ(Aceitar(aceito, true), TResultadoAceite::JaAceito);
  ASSERT_TRUE(Estado.EmAndamento.Claim("aceite." + QString::number(ocupado)));
  EXPECT_EQ(Aceitar(ocupado, true), TResultadoAceite::EmAndamento);
  Estado.EmAndamento.Release("aceite." + QString::number(ocupado));

  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  EXPECT_TRUE(Janela.Chamadas().isEmpty());
  EXPECT_EQ(Status(noVorsel), "P");
  EXPECT_EQ(Status(ocupado), "P");

  // The operator who presses accept on them is told why nothing went out.
  const struct {
    int Cod;
    TResultadoAceite Resultado;
    QString Texto;
  } operador[] = {
      {noVorsel, TResultadoAceite::JaNoVorsel, "O pedido no-vorsel já está no Vorsel"},
      {aceito, TResultadoAceite::JaAceito, "O pedido aceito já foi aceito"},
      {ocupado, TResultadoAceite::EmAndamento, "O pedido ocupado já está sendo aceito"},
  };
  ASSERT_TRUE(Estado.EmAndamento.Claim("aceite." + QString::number(ocupado)));
  for (const auto& c : operador) {
    const qsizetype antes = Janela.Chamadas().size();
    Estado.CodMovPlataforma = c.Cod;
    EXPECT_EQ(Aceitar(c.Cod, false), c.Resultado);
    EXPECT_EQ(Janela.Chamadas().mid(antes).filter("Mensagem("),
              QStringList{QString("Mensagem(%1,%2: nada foi enviado à plataforma.)").arg(Info).arg(c.Texto)});
  }
  Estado.EmAndamento.Release("aceite." + QString::number(ocupado));
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());

  // Once the other acceptance ended, the order can be accepted.
  EXPECT_EQ(Aceitar(ocupado, true), TResultadoAceite::Aceito);
  EXPECT_EQ(Status(ocupado), "A");
  EXPECT_EQ(Aceitar(12345, true), TResultadoAceite::PedidoInexistente);
}

TEST_F(Acceptance, AcceptsFromABackgroundExecutor) {
  const int cod = Criar({});
  std::vector<std::function<void()>> fila;
  TAceitePedido aceite(Ctx, [&](std::function<void()> passo) { fila.push_back(std::move(passo)); });
  Estado.CodMovPlataforma = cod;
  std::optional<TResultadoAceite> resultado;
  aceite.AceitarPedido(cod, false, [&](TResultadoAceite r) { resultado = r; });
  // The check and the marketplace calls each wait for the executor.
  ASSERT_EQ(fila.size(), 1u);
  fila[0]();
  ASSERT_EQ(fila.size(), 2u);
  EXPECT_FALSE(resultado.has_value());
  fila[1]();
  EXPECT_EQ(resultado, TResultadoAceite::Aceito);
  EXPECT_EQ(Status(cod), "A");
}

TEST_F(Acceptance, AutomaticButtonTogglesTheSwitchAndItsLook) {
  EXPECT_EQ(EstadoAceiteAuto().Caption, "Aceitar Auto. (Desativado)");
  TEstadoAceiteAuto e = AlternarAceiteAuto(EstadoAceiteAuto().Caption);
  EXPECT_TRUE(e.Ativado);
  EXPECT_EQ(e.Caption, "Aceitar Auto. (Ativado)");
  EXPECT_EQ(e.Cor, "#008000");
  EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "S");

  e = AlternarAceiteAuto(e.Caption);
  EXPECT_FALSE(e.Ativado);
  EXPECT_EQ(e.Caption, "Aceitar Auto. (Desativado)");
  EXPECT_EQ(e.Cor, "#FF0000");
  EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "N");

  e = AlternarAceiteAuto("outro texto");
  EXPECT_EQ(e.Caption, "outro texto");
  EXPECT_EQ(LerIni("GERAL", "ACEITARPEDIDOAUTO"), "N");
}

TEST_F(Acceptance, AcceptButtonWithoutSelectionDoesNothing) {
  AceitarPedidoSelecionado(Aceite, 0);
  EXPECT_TRUE(Janela.Chamadas().isEmpty());
  const int cod = Criar({});
  Estado.CodMovPlataforma = cod;
  AceitarPedidoSelecionado(Aceite, cod);
  EXPECT_EQ(Status(cod), "A");
}

TEST_F(Acceptance, ThePaymentOverlayCarriesTheAcceptanceTitle) {
  struct TJanelaComTitulo : TRecordingMainWindow {
    void MensagemTitulo(TTipoMensagem tipo, const QString& titulo, const QString& texto) override {
      Titulos << QString("%1|%2|%3").arg(static_cast<int>(tipo)).arg(titulo, texto);
    }
    QStringList Titulos;
  } janela;
  TAppContext ctx{Estado, janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TAceitePedido aceite(ctx);
  const int cod = Criar({.CodesPagamento = {}});
  aceite.AceitarPedido(cod, true);
  EXPECT_EQ(janela.Titulos, QStringList{QString("%1|Aceitar Pedido|Sem pagamentos no pedido (pedido ped-1)").arg(Warning)});
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
}

TEST_F(Acceptance, TheQuestionNamesTheOrderByItsShortCodeAndCustomer) {
  const int cod = Criar({});
  TestEnv::Sql("update ifoodmovimento set CODPEDIDOCURTO='7731', CLIENTE='Ana Souza' where COD=:c", {{":c", cod}});
  Janela.RespostaPergunta = false;
  Estado.CodMovPlataforma = cod;
  EXPECT_EQ(Aceitar(cod, false), TResultadoAceite::Recusado);
  EXPECT_EQ(Janela.Chamadas(), QStringList{"Perguntar(Confirma aprovação do pedido?\nPedido 7731 - Ana Souza)"});
}

namespace {

// A marketplace that receives the cancellation of the order while it is
// being accepted: the cancellation is stored during the accept word's call.
class TPlataformaQueCancela : public TRecordingPlatforms {
public:
  QString AcaoQueCancela;
  QString StatusGravado = "R";
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
    if (acao == AcaoQueCancela)
      TestEnv::Sql("update ifoodmovimento set STATUS=:s where CODPEDIDO=:c", {{":s", StatusGravado}, {":c", codPedido}});
    return TRecordingPlatforms::Acao(plataforma, acao, codPedido);
  }
};

struct TCasoCancelamento {
  const char* Nome;
  QString Plataforma;
  bool Automatico;
  QVariant Etapa;
  QString Acao;       // the call during which the cancellation arrives
  QString Gravado;    // what the cancellation stores
};

void PrintTo(const TCasoCancelamento& c, std::ostream* os) { *os << c.Nome; }

class AcceptanceCancelamento : public AcceptanceBase, public ::testing::WithParamInterface<TCasoCancelamento> {};

const TCasoCancelamento CasosCancelamento[] = {
    {"IfoodAutomatico", "IF", true, {}, "CONFIRMATION", "R"},
    {"IfoodOperador", "IF", false, {}, "CONFIRMATION", "R"},
    {"DeliveryMuchEntreAsDuasPalavras", "DM", true, {}, "RECEIVE", "R"},
    {"AnotaAi", "AA", true, {}, "A", "R"},
    {"DeliveryDiretoCancelamentoAceito", "DD", false, 4, "APPROVED", "CANACEITO"},
    // A staged order whose import was checked (stage 4): the pipeline's
    // automatic confirm is out when the cancellation is stored.
    {"VorselDeliveryEtapa4", "VS", true, 4, "confirm", "R"},
};

}  // namespace

TEST_P(AcceptanceCancelamento, ACancellationStoredWhileTheAcceptWordIsOutStays) {
  const TCasoCancelamento& c = GetParam();
  TPlataformaQueCancela plataformas;
  plataformas.AcaoQueCancela = c.Acao;
  plataformas.StatusGravado = c.Gravado;
  TAppContext ctx{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TAceitePedido aceite(ctx);
  const int cod = Criar({.Plataforma = c.Plataforma, .Etapa = c.Etapa});
  TestEnv::Sql("update ifoodmovimento set CODPEDIDOCURTO='1234', CLIENTE='Maria' where COD=:c", {{":c", cod}});
  Estado.CodMovPlataforma = cod;

  std::optional<TResultadoAceite> resultado;
  aceite.AceitarPedido(cod, c.Automatico, [&](TResultadoAceite r) { resultado = r; });

  EXPECT_EQ(resultado, TResultadoAceite::Cancelado);
  EXPECT_EQ(Status(cod), c.Gravado);
  EXPECT_TRUE(plataformas.Chamadas().contains(QString("Acao(%1,%2,ped-1)").arg(c.Plataforma, c.Acao)));
  // The operator is told which order, and its card is reloaded.
  const QStringList janela = Janela.Chamadas();
  EXPECT_TRUE(janela.contains(
      QString("Mensagem(%1,O pedido 1234 de Maria foi cancelado ou recusado e não foi aceito.)").arg(Warning)))
      << janela.join('\n').toStdString();
  EXPECT_TRUE(janela.contains(QString("EditarPedidoList(%1)").arg(cod)));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ped-1' and INFO like 'Aceitar Pedido | Pedido cancelado%'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Casos, AcceptanceCancelamento, ::testing::ValuesIn(CasosCancelamento),
                         [](const auto& info) { return std::string(info.param.Nome); });

TEST_F(Acceptance, OnlyAnOrderStillWaitingIsSentTheAcceptWord) {
  struct {
    QVariant Status;
    TResultadoAceite Resultado;
    bool Avisa;  // the operator is told
  } casos[] = {
      {QVariant(), TResultadoAceite::Aceito, false},
      {"P", TResultadoAceite::Aceito, false},
      {"R", TResultadoAceite::Cancelado, true},
      {"CANSOLICITADO", TResultadoAceite::Cancelado, true},
      {"CANACEITO", TResultadoAceite::Cancelado, true},
      {"X", TResultadoAceite::NaoPendente, false},
      {"I", TResultadoAceite::JaAceito, false},
      {"T", TResultadoAceite::JaAceito, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Status.isNull() ? "null" : c.Status.toString().toStdString());
    Semear();
    Plataformas.Limpar();
    TRecordingMainWindow janela;
    TAppContext ctx{Estado, janela, Plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
    TAceitePedido aceite(ctx);
    const int cod = Criar({.Status = c.Status});
    std::optional<TResultadoAceite> resultado;
    aceite.AceitarPedido(cod, true, [&](TResultadoAceite r) { resultado = r; });
    EXPECT_EQ(resultado, c.Resultado);
    const bool aceito = c.Resultado == TResultadoAceite::Aceito;
    EXPECT_EQ(Plataformas.Chamadas().isEmpty(), !aceito);
    EXPECT_EQ(Status(cod), aceito ? "A" : c.Status.toString());
    EXPECT_EQ(!janela.Chamadas().filter("Mensagem(").isEmpty(), c.Avisa);
  }
}

namespace {

// A marketplace whose accept word takes its time: the reply waits until the
// other copy of the program asked as well or finished without asking.
class TPlataformaLenta : public TRecordingPlatforms {
public:
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
    const TResultadoAcao r = TRecordingPlatforms::Acao(plataforma, acao, codPedido);
    std::unique_lock<std::mutex> l(FTrava);
    ++FPedidos;
    FChegou.notify_all();
    FChegou.wait_for(l, std::chrono::seconds(20), [&] { return FPedidos >= 2 || FConcluidas > 0; });
    return r;
  }
  void Concluiu() {
    std::lock_guard<std::mutex> l(FTrava);
    ++FConcluidas;
    FChegou.notify_all();
  }

private:
  std::mutex FTrava;
  std::condition_variable FChegou;
  int FPedidos = 0, FConcluidas = 0;
};

}  // namespace

// Two copies of the program on one database (the "UPDATE" copy beside the old
// one, two PCs on one server) accept the same order at the same moment: the
// marketplace gets the accept word once.
TEST_F(Acceptance, TwoCopiesAcceptingOneOrderAtOnceSendTheAcceptWordOnce) {
  struct {
    const char* Plataforma;
    QVariant Etapa;
    bool Automatico1, Automatico2;
    QString Palavra;
  } casos[] = {
      {"IF", {}, true, true, "CONFIRMATION"}, {"DM", {}, true, false, "ACCEPT"}, {"MP", {}, true, true, "APPROVE"},
      {"AD", {}, false, true, "CONFIRMED"},   {"AA", {}, true, true, "A"},         {"VS", 4, true, true, "confirm"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Plataforma);
    Semear();
    const int cod = Criar({.Plataforma = c.Plataforma, .Etapa = c.Etapa});
    TPlataformaLenta plataformas;
    TEstadoTeste estado1, estado2;
    TRecordingMainWindow janela1, janela2;
    TAppContext ctx1{estado1, janela1, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()},
        ctx2{estado2, janela2, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
    estado1.CodMovPlataforma = estado2.CodMovPlataforma = cod;
    TAceitePedido copia1(ctx1), copia2(ctx2);
    std::optional<TResultadoAceite> r1, r2;
    std::thread t1([&] { copia1.AceitarPedido(cod, c.Automatico1, [&](TResultadoAceite r) {
      r1 = r;
      plataformas.Concluiu();
    }); });
    std::thread t2([&] { copia2.AceitarPedido(cod, c.Automatico2, [&](TResultadoAceite r) {
      r2 = r;
      plataformas.Concluiu();
    }); });
    t1.join();
    t2.join();
    const QString palavra = QString("Acao(%1,%2,ped-1)").arg(c.Plataforma, c.Palavra);
    EXPECT_EQ(plataformas.Chamadas().filter(palavra).size(), 1) << plataformas.Chamadas().join('\n').toStdString();
    const bool aceito1 = r1 == TResultadoAceite::Aceito || r1 == TResultadoAceite::ConfirmadoSemStatus;
    const bool aceito2 = r2 == TResultadoAceite::Aceito || r2 == TResultadoAceite::ConfirmadoSemStatus;
    EXPECT_TRUE(aceito1 != aceito2) << TextoResultadoAceite(*r1) << " " << TextoResultadoAceite(*r2);
    // The copy that did not send anything reports no failure.
    for (const auto* j : {&janela1, &janela2}) EXPECT_TRUE(j->Chamadas().filter("ALERTA").isEmpty());
  }
}

namespace {

// The acceptance's connections: a session that gives up a row lock after one
// second (the server's own wait is close to a minute), each one's server id
// noted so a test can kill it.
class TConexoesAceite : public IConnectionFactory {
public:
  TDbConnectionPtr Conexao() override {
    auto c = TConnection::CreateConnection(IPServer());
    c->Exec("SET SESSION innodb_lock_wait_timeout=1");
    Ultima = c->Scalar("SELECT CONNECTION_ID()").toLongLong();
    return c;
  }
  std::atomic<qint64> Ultima{0};
};

// A marketplace that takes the accept word while the database fails: during
// the call that carries the word, Falha runs once.
class TPlataformaBancoFalha : public TRecordingPlatforms {
public:
  QString Palavra;
  std::function<void()> Falha;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
    if (acao == Palavra && Falha) std::exchange(Falha, {})();
    return TRecordingPlatforms::Acao(plataforma, acao, codPedido);
  }
};

enum class TFalhaBanco { LinhaTravada, ConexaoDerrubada };

struct TCasoFalhaBanco {
  const char* Nome;
  QString Plataforma;
  QString Palavra;
  TFalhaBanco Falha;
  bool PeloOperador;  // the 'A' is written by the operator's accept, else by a later tick
};

void PrintTo(const TCasoFalhaBanco& c, std::ostream* os) { *os << c.Nome; }

const TCasoFalhaBanco CasosFalhaBanco[] = {
    {"DeliveryMuchLinhaTravada", "DM", "ACCEPT", TFalhaBanco::LinhaTravada, false},
    {"DeliveryMuchConexaoDerrubada", "DM", "ACCEPT", TFalhaBanco::ConexaoDerrubada, true},
    {"MeuPedidoLinhaTravada", "MP", "APPROVE", TFalhaBanco::LinhaTravada, true},
    {"MeuPedidoConexaoDerrubada", "MP", "APPROVE", TFalhaBanco::ConexaoDerrubada, false},
    {"AmoDeliveryLinhaTravada", "AD", "CONFIRMED", TFalhaBanco::LinhaTravada, false},
    {"AmoDeliveryConexaoDerrubada", "AD", "CONFIRMED", TFalhaBanco::ConexaoDerrubada, true},
    {"AnotaAiLinhaTravada", "AA", "A", TFalhaBanco::LinhaTravada, true},
    {"AnotaAiConexaoDerrubada", "AA", "A", TFalhaBanco::ConexaoDerrubada, false},
};

class AcceptanceFalhaBanco : public AcceptanceBase, public ::testing::WithParamInterface<TCasoFalhaBanco> {};

}  // namespace

// The database fails while the accept word is out: the marketplace has the
// order accepted, so its 'A' is kept and written once the database lets it,
// and the word is never sent again.
TEST_P(AcceptanceFalhaBanco, AnAcceptTheMarketplaceConfirmedIsWrittenLaterAndNeverSentTwice) {
  const TCasoFalhaBanco& c = GetParam();
  TConexoesAceite conexoes;
  TPlataformaBancoFalha plataformas;
  plataformas.Palavra = c.Palavra;
  TAppContext ctx{Estado, Janela, plataformas, conexoes, ClienteHttpPadrao()};
  TAceitePedido aceite(ctx);
  const int cod = Criar({.Plataforma = c.Plataforma});
  TDbConnectionPtr trava;  // another connection holding the order's row
  plataformas.Falha = [&] {
    if (c.Falha == TFalhaBanco::LinhaTravada) {
      trava = TestEnv::Conexao();
      trava->BeginTransaction();
      trava->Exec("select STATUS from ifoodmovimento where COD=:c for update", {{":c", cod}});
    } else {
      TestEnv::Sql("KILL " + QString::number(conexoes.Ultima.load()));
    }
  };

  std::optional<TResultadoAceite> resultado;
  aceite.AceitarPedido(cod, true, [&](TResultadoAceite r) { resultado = r; });
  EXPECT_EQ(resultado, TResultadoAceite::AceitoAGravar);
  EXPECT_EQ(Status(cod), "P");
  EXPECT_TRUE(Estado.AceitesAGravar.Contem(c.Plataforma, "ped-1"));
  if (trava) {
    // Still locked: it stays kept for the next tick.
    EXPECT_EQ(aceite.GravarAceitesConfirmados(), 1);
    EXPECT_EQ(Status(cod), "P");
    trava->Rollback();
    trava.reset();
  }

  // A killed session's server lock on the order is released by the server a
  // moment after the kill: until then another accept finds it taken.
  auto aceitarQuandoLivre = [&](bool automatico) {
    TResultadoAceite r{};
    EXPECT_TRUE(TestEnv::Esperar([&] { return (r = Aceitar(cod, automatico)) != TResultadoAceite::EmAndamento; }));
    return r;
  };
  if (c.PeloOperador) {
    Estado.CodMovPlataforma = cod;
    EXPECT_EQ(aceitarQuandoLivre(false), TResultadoAceite::Aceito);
  } else {
    EXPECT_EQ(aceite.GravarAceitesConfirmados(), 0);
  }
  EXPECT_EQ(Status(cod), "A");
  EXPECT_TRUE(Estado.AceitesAGravar.Vazio());
  // Nothing more to write, nothing more to send.
  EXPECT_EQ(aceite.GravarAceitesConfirmados(), 0);
  EXPECT_EQ(aceitarQuandoLivre(true), TResultadoAceite::JaAceito);
  const QString palavra = QString("Acao(%1,%2,ped-1)").arg(c.Plataforma, c.Palavra);
  EXPECT_EQ(plataformas.Chamadas().filter(palavra).size(), 1) << plataformas.Chamadas().join('\n').toStdString();
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ped-1' and INFO like 'Aceitar Pedido | Pedido aceito na plataforma%'"),
            1);
}

INSTANTIATE_TEST_SUITE_P(Casos, AcceptanceFalhaBanco, ::testing::ValuesIn(CasosFalhaBanco),
                         [](const auto& info) { return std::string(info.param.Nome); });

TEST_F(Acceptance, AKeptAcceptNeverOverwritesACancellationThatArrivedMeanwhile) {
  TConexoesAceite conexoes;
  TPlataformaBancoFalha plataformas;
  plataformas.Palavra = "APPROVE";
  TAppContext ctx{Estado, Janela, plataformas, conexoes, ClienteHttpPadrao()};
  TAceitePedido aceite(ctx);
  const int cod = Criar({.Plataforma = "MP"});
  plataformas.Falha = [&] { TestEnv::Sql("KILL " + QString::number(conexoes.Ultima.load())); };
  std::optional<TResultadoAceite> resultado;
  aceite.AceitarPedido(cod, true, [&](TResultadoAceite r) { resultado = r; });
  ASSERT_EQ(resultado, TResultadoAceite::AceitoAGravar);

  TestEnv::Sql("update ifoodmovimento set STATUS='R' where COD=:c", {{":c", cod}});
  EXPECT_EQ(aceite.GravarAceitesConfirmados(), 0);
  EXPECT_EQ(Status(cod), "R");
  EXPECT_TRUE(Estado.AceitesAGravar.Vazio());
  EXPECT_EQ(plataformas.Chamadas().filter("APPROVE").size(), 1);
}

namespace {

struct TCasoRetomada {
  const char* Nome;
  QString Plataforma;
  QString Confirmacao;  // the decisive word, "PLAT:WORD"
  bool Automatico;
  QString Alerta;       // the one balloon, naming the order
  bool Cartao = false;  // the marketplace's refusal carries its card
};

const TCasoRetomada CasosRetomada[] = {
    {"IfoodAutomatico", "IF", "IF:CONFIRMATION", true, AlertaAuto},
    {"DeliveryMuchAutomatico", "DM", "DM:ACCEPT", true, AlertaAuto},
    {"DeliveryDiretoOperador", "DD", "DD:APPROVED", false,
     "ShowAlertaTray(ALERTA,Não foi possivel confirmar o pedido no Delivery Direto (pedido 1234 (Maria)))"},
    {"AnotaAiOperador", "AA", "AA:A", false,
     "ShowAlertaTray(ALERTA,Não foi possivel confirmar pedidos no Anota Ai (pedido 1234 (Maria)))", true},
    {"AnotaAiAutomatico", "AA", "AA:A", true, AlertaAuto, true},
    {"MeuPedidoAutomatico", "MP", "MP:APPROVE", true, AlertaAuto},
    {"AmoDeliveryAutomatico", "AD", "AD:CONFIRMED", true, AlertaAuto},
    {"AiqfomeAutomatico", "AF", "AF:READ", true, AlertaAuto},
};

void PrintTo(const TCasoRetomada& c, std::ostream* os) { *os << c.Nome; }

class AcceptanceRetomada : public AcceptanceBase, public ::testing::WithParamInterface<TCasoRetomada> {
protected:
  void TearDown() override {
    TRelogioTeste::Definir({});
    AcceptanceBase::TearDown();
  }
};

}  // namespace

// The accept word answered 500, then not answered at all (the marketplace may
// have taken it), then answered: it is kept in between, tried again only when
// its back-off is over, and the order ends 'A' once, with one alert naming it
// (and the marketplace's card, where its refusal carries one, once).
TEST_P(AcceptanceRetomada, AnAcceptNotAnsweredIsTriedOnItsBackOffUntilTheMarketplaceTakesIt) {
  const TCasoRetomada& c = GetParam();
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 6), QTime(12, 0, 0)));
  TPedidoTeste p;
  p.Plataforma = c.Plataforma;
  const int cod = Criar(p);
  // Placed an hour ago (in the restaurant's time, -03:00): past its accept
  // window, the tries double.
  TestEnv::Sql("update ifoodmovimento set CODPEDIDOCURTO='1234', CLIENTE='Maria', DATAHORAPEDIDO=:d where COD=:c",
               {{":d", NoFuso(TClock::Now().addSecs(-3600), -3)}, {":c", cod}});
  Estado.CodMovPlataforma = cod;
  auto confirmacoes = [&] {
    const QString palavra = c.Confirmacao.section(':', 1);
    return Plataformas.Chamadas().filter("Acao(" + c.Plataforma + "," + palavra + ",").size();
  };

  const TAvisoOperador cartao{"Não processou o aceite", "Aceite", "!"};
  TResultadoAcao recusado{false, 500, "Internal Server Error"};
  if (c.Cartao) recusado.Aviso = cartao;
  Plataformas.Respostas[c.Confirmacao] = recusado;
  EXPECT_EQ(Aceitar(cod, c.Automatico), TResultadoAceite::NaoAceito);
  EXPECT_EQ(confirmacoes(), 1);
  // The wait is counted from the failure: nothing goes out before it ends.
  EXPECT_EQ(Aceite.RetomarAceites(), 0);
  TRelogioTeste::Adiantar(29);
  EXPECT_EQ(Aceite.RetomarAceites(), 0);
  EXPECT_EQ(confirmacoes(), 1);

  TResultadoAcao semResposta{false, 0, "Operation canceled"};
  semResposta.Desconhecido = true;
  if (c.Cartao) semResposta.Aviso = cartao;
  Plataformas.Respostas[c.Confirmacao] = semResposta;
  TRelogioTeste::Adiantar(1);
  EXPECT_EQ(Aceite.RetomarAceites(), 1);
  EXPECT_EQ(confirmacoes(), 2);
  EXPECT_EQ(Status(cod), "P");
  // The second failure waits twice as long.
  TRelogioTeste::Adiantar(59);
  EXPECT_EQ(Aceite.RetomarAceites(), 0);

  Plataformas.Respostas.erase(c.Confirmacao);
  TRelogioTeste::Adiantar(1);
  EXPECT_EQ(Aceite.RetomarAceites(), 1);
  EXPECT_EQ(confirmacoes(), 3);
  EXPECT_EQ(Status(cod), "A");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
  // Nothing is owed any more.
  TRelogioTeste::Adiantar(3600);
  EXPECT_EQ(Aceite.RetomarAceites(), 0);
  EXPECT_EQ(confirmacoes(), 3);

  const QStringList janela = Janela.Chamadas();
  EXPECT_EQ(janela.filter("ShowAlertaTray"), QStringList{QString(c.Alerta).replace("ped-1", "1234 (Maria)")});
  EXPECT_EQ(janela.filter("MostrarMsgPersonalizada"),
            c.Cartao ? QStringList{"MostrarMsgPersonalizada(Não processou o aceite\nPedido 1234 - Maria,Aceite,!)"}
                     : QStringList{});
  EXPECT_EQ(janela.filter(QString("EditarPedidoList(%1)").arg(cod)).size(), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ped-1' and INFO like 'Aceitar Pedido | A plataforma não%'"), 2);
}

INSTANTIATE_TEST_SUITE_P(Casos, AcceptanceRetomada, ::testing::ValuesIn(CasosRetomada),
                         [](const auto& info) { return std::string(info.param.Nome); });

// What a kill leaves: the accept word recorded (out, or answered with the 'A'
// refused), the order still waiting. The next start carries it to 'A', and a
// word recorded for an order cancelled meanwhile is dropped unsent.
TEST_F(AcceptanceRetomada, AfterARestartAKeptAcceptIsSentAgainOrItsAnswerWrittenAndACancelledOneDropped) {
  TPedidoTeste fora;
  fora.CodPedido = "fora";
  const int codFora = Criar(fora);
  TPedidoTeste respondido;
  respondido.CodPedido = "respondido";
  const int codRespondido = Criar(respondido);
  TPedidoTeste cancelado;
  cancelado.CodPedido = "cancelado";
  cancelado.Status = "R";
  const int codCancelado = Criar(cancelado);
  {
    auto conn = TestEnv::Conexao();
    TPalavrasPendentes antes;
    antes.Registrar(*conn, codFora, "IF", "fora", TPalavrasPendentes::kAceite);
    antes.Registrar(*conn, codRespondido, "IF", "respondido", TPalavrasPendentes::kAceite);
    antes.MarcarRespondida(*conn, codRespondido, TPalavrasPendentes::kAceite);
    antes.Registrar(*conn, codCancelado, "IF", "cancelado", TPalavrasPendentes::kAceite);
  }

  EXPECT_EQ(Aceite.RetomarAceites(), 3);

  EXPECT_EQ(Plataformas.Chamadas(), (QStringList{"Acao(IF,CONFIRMATION,fora)", "Acao(IF,ACK,ev-if)"}));
  EXPECT_EQ(Status(codFora), "A");
  EXPECT_EQ(Status(codRespondido), "A");
  EXPECT_EQ(Status(codCancelado), "R");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}

// --- the regular pass and the accept window ---------------------------------

namespace {

const QDateTime kT0(QDate(2024, 3, 6), QTime(12, 0, 0));

struct TCasoReconciliado {
  const char* Nome;
  QString Plataforma;
  QString Confirmacao;  // the decisive word's call
};

void PrintTo(const TCasoReconciliado& c, std::ostream* os) { *os << c.Nome; }

const TCasoReconciliado CasosReconciliados[] = {
    {"Ifood", "IF", "Acao(IF,CONFIRMATION,ped-1)"}, {"DeliveryMuch", "DM", "Acao(DM,ACCEPT,ped-1)"},
    {"AnotaAi", "AA", "Acao(AA,A,ped-1)"},          {"AmoDelivery", "AD", "Acao(AD,CONFIRMED,ped-1)"},
    {"MeuPedido", "MP", "Acao(MP,APPROVE,ped-1)"},  {"Aiqfome", "AF", "Acao(AF,READ,ped-1)"},
    {"DeliveryDireto", "DD", "Acao(DD,APPROVED,ped-1)"},
};

class AcceptanceReconciliada : public AcceptanceBase, public ::testing::WithParamInterface<TCasoReconciliado> {
protected:
  void SetUp() override {
    AcceptanceBase::SetUp();
    if (SemBanco()) return;
    TRelogioTeste::Definir(kT0);
    Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  }
  void TearDown() override {
    TestEnv::Sql("drop trigger if exists trevalinpalavras_recusa");
    TRelogioTeste::Definir({});
    AcceptanceBase::TearDown();
  }
};

}  // namespace

// The kept-word table refuses the record just when the commit's automatic
// accept begins: nothing goes out then, and the regular pass accepts the order
// once the database takes it again, 30 s after the try that could not start.
TEST_P(AcceptanceReconciliada, AnAcceptWhoseWordCouldNotBeRecordedIsTakenByTheRegularPass) {
  const TCasoReconciliado& c = GetParam();
  const int cod = Criar({.Plataforma = c.Plataforma, .Status = QVariant()});
  TestEnv::Sql("update ifoodmovimento set DATAHORAPEDIDO=:d where COD=:c", {{":d", kT0}, {":c", cod}});
  // The kept-word table refuses every insert.
  TestEnv::Sql("create trigger trevalinpalavras_recusa before insert on trevalinpalavras for each row "
               "signal sqlstate '45000' set message_text='insert refused'");

  EXPECT_EQ(Aceitar(cod, true), TResultadoAceite::NaoIniciado);
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  EXPECT_EQ(Status(cod), "null");
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ped-1' and INFO like 'Aceitar Pedido | O aceite não foi registrado%'"),
            1);
  // Refused for 40 s: the pass finds nothing it may start before the wait
  // ends, and a try that cannot start sends nothing either.
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  TRelogioTeste::Adiantar(30);
  EXPECT_EQ(Aceite.ReconciliarAceites(), 1);
  EXPECT_TRUE(Plataformas.Chamadas().isEmpty());
  TRelogioTeste::Adiantar(10);
  TestEnv::Sql("drop trigger trevalinpalavras_recusa");
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  TRelogioTeste::Adiantar(20);
  EXPECT_EQ(Aceite.ReconciliarAceites(), 1);

  EXPECT_EQ(Plataformas.Chamadas().filter(c.Confirmacao).size(), 1);
  EXPECT_EQ(Status(cod), "A");
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
  // Nothing more is owed.
  TRelogioTeste::Adiantar(600);
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  EXPECT_EQ(Plataformas.Chamadas().filter(c.Confirmacao).size(), 1);
}

// An order whose commit-time accept never ran (its task lost) and that has no
// word kept: the pass leaves it 30 s to that accept (and to a cancellation of
// the same poll) after it first sees it, then accepts it once.
TEST_F(AcceptanceReconciliada, AnOrderWithNoAcceptUnderWayIsTakenThirtySecondsAfterThePassFirstSawIt) {
  const int orfao = Criar({.CodPedido = "orfao", .Status = QVariant()});
  const int cancelado = Criar({.CodPedido = "cancelado", .Status = QVariant()});
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  TestEnv::Sql("update ifoodmovimento set STATUS='R' where COD=:c", {{":c", cancelado}});
  TRelogioTeste::Adiantar(29);
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  TRelogioTeste::Adiantar(1);
  EXPECT_EQ(Aceite.ReconciliarAceites(), 1);
  EXPECT_EQ(Plataformas.Chamadas().filter("Acao(IF,CONFIRMATION,").size(), 1);
  EXPECT_EQ(Status(orfao), "A");
  EXPECT_EQ(Status(cancelado), "R");
  TRelogioTeste::Adiantar(600);
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  // Automatic acceptance off: the pass takes no order without a word.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "N");
  Criar({.CodPedido = "manual", .Status = QVariant()});
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  TRelogioTeste::Adiantar(60);
  EXPECT_EQ(Aceite.ReconciliarAceites(), 0);
  EXPECT_EQ(Plataformas.Chamadas().filter("Acao(IF,CONFIRMATION,").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Casos, AcceptanceReconciliada, ::testing::ValuesIn(CasosReconciliados),
                         [](const auto& info) { return std::string(info.param.Nome); });

namespace {

enum class TFalha { Erro500, Reset, TempoEsgotado };

// A marketplace whose accept fails until a moment: a 500, a connection reset
// (no answer: it may have taken it), or a time-out that answers nothing after
// 36 s of the test clock.
class TPlataformaForaDoAr : public TRecordingPlatforms {
public:
  QString Palavra;
  TFalha Falha = TFalha::Erro500;
  qint64 VoltaEmSeg = 0;
  QDateTime Inicio = kT0;          // the moment the seconds count from
  std::vector<qint64> Tentativas;  // each try's start, in seconds from Inicio
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override {
    if (acao != Palavra) return TRecordingPlatforms::Acao(plataforma, acao, codPedido);
    const qint64 agora = Inicio.secsTo(TClock::Now());
    Tentativas.push_back(agora);
    TRecordingPlatforms::Acao(plataforma, acao, codPedido);
    if (agora >= VoltaEmSeg) return {true, 200, "OK"};
    switch (Falha) {
      case TFalha::Erro500: return {false, 500, "Internal Server Error"};
      case TFalha::Reset: {
        TResultadoAcao r{false, 0, "Connection reset by peer"};
        r.Desconhecido = true;
        return r;
      }
      case TFalha::TempoEsgotado: {
        TRelogioTeste::Adiantar(36);
        TResultadoAcao r{false, 0, "Operation timed out"};
        r.Desconhecido = true;
        return r;
      }
    }
    return {};
  }
};

struct TCasoJanela {
  const char* Nome;
  QString Plataforma, Palavra;
  TFalha Falha;
  qint64 ForaDoArSeg;
  qint64 AceitoEmSeg;  // the try that gets through
  // The PC's zone (seconds from UTC, as its clock reads) and the restaurant's
  // (Setup.ini CONFIG FUSO).
  int ZonaPcSeg = -3 * 3600;
  QString Fuso = "-03:00";
};

void PrintTo(const TCasoJanela& c, std::ostream* os) { *os << c.Nome; }

const TCasoJanela CasosJanela[] = {
    {"Ifood500Por3Minutos", "IF", "CONFIRMATION", TFalha::Erro500, 180, 180},
    {"Ifood500Por7Minutos", "IF", "CONFIRMATION", TFalha::Erro500, 420, 420},
    {"IfoodResetPor5Minutos", "IF", "CONFIRMATION", TFalha::Reset, 300, 300},
    // Each try waits 36 s for nothing; the next is due 30 s after the last
    // began, so the pass's next tick (a second later here) sends it: tries
    // at 0, 37, 74, ...
    {"IfoodTempoEsgotadoPor3Minutos", "IF", "CONFIRMATION", TFalha::TempoEsgotado, 180, 185},
    {"IfoodTempoEsgotadoPor7Minutos", "IF", "CONFIRMATION", TFalha::TempoEsgotado, 420, 444},
    {"DeliveryMuch500Por7Minutos", "DM", "ACCEPT", TFalha::Erro500, 420, 420},
    {"AnotaAiTempoEsgotadoPor5Minutos", "AA", "A", TFalha::TempoEsgotado, 300, 333},
    // The PC's own zone changes nothing: the window is the marketplace's.
    {"IfoodPcEmUtcFuso03Por7Minutos", "IF", "CONFIRMATION", TFalha::Erro500, 420, 420, 0, "-03:00"},
    {"IfoodPcEmUtcFuso04Por3Minutos", "IF", "CONFIRMATION", TFalha::Erro500, 180, 180, 0, "-04:00"},
    {"IfoodPcEm02Fuso03Por5Minutos", "IF", "CONFIRMATION", TFalha::Reset, 300, 300, -2 * 3600, "-03:00"},
    {"IfoodPcEm02Fuso04Por7Minutos", "IF", "CONFIRMATION", TFalha::Erro500, 420, 420, -2 * 3600, "-04:00"},
    {"IfoodPcNoFuso04Por5Minutos", "IF", "CONFIRMATION", TFalha::Erro500, 300, 300, -4 * 3600, "-04:00"},
    // A PC still on the abolished summer time (-02:00) beside Brasilia's time.
    {"DeliveryMuchPcEm02Fuso03Por7Minutos", "DM", "ACCEPT", TFalha::Erro500, 420, 420, -2 * 3600, "-03:00"},
    {"AnotaAiPcEmUtcFuso04Por7Minutos", "AA", "A", TFalha::TempoEsgotado, 420, 444, 0, "-04:00"},
};

class AcceptanceJanela : public AcceptanceBase, public ::testing::WithParamInterface<TCasoJanela> {
protected:
  void TearDown() override {
    TRelogioTeste::Definir({});
    AcceptanceBase::TearDown();
  }
};

}  // namespace

// Inside the marketplace's accept window a failed accept is tried again 30 s
// after its try began, however it failed, so an outage of minutes costs no
// order; the first try after the marketplace is back gets through. The order
// was placed just now on the marketplace's clock, whatever zone the PC is in.
TEST_P(AcceptanceJanela, AFailingAcceptIsTriedWithin30SecondsWhileInsideTheWindow) {
  const TCasoJanela& c = GetParam();
  Work->Setup("CONFIG", "FUSO", c.Fuso);
  const QDateTime agora = kT0.toOffsetFromUtc(c.ZonaPcSeg);
  TRelogioTeste::Definir(agora);
  TPlataformaForaDoAr plataformas;
  plataformas.Palavra = c.Palavra;
  plataformas.Falha = c.Falha;
  plataformas.VoltaEmSeg = c.ForaDoArSeg;
  plataformas.Inicio = agora;
  TAppContext ctx{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TAceitePedido aceite(ctx);
  const int cod = Criar({.Plataforma = c.Plataforma});
  TestEnv::Sql("update ifoodmovimento set DATAHORAPEDIDO=:d where COD=:c",
               {{":d", NoFuso(agora, c.Fuso.left(3).toInt())}, {":c", cod}});

  std::optional<TResultadoAceite> primeiro;
  aceite.AceitarPedido(cod, true, [&](TResultadoAceite r) { primeiro = r; });
  EXPECT_EQ(primeiro, TResultadoAceite::NaoAceito);
  // The pass runs every few seconds; here every second of the test clock.
  while (Status(cod) != "A" && agora.secsTo(TClock::Now()) < 900) {
    TRelogioTeste::Adiantar(1);
    aceite.RetomarAceites();
  }
  ASSERT_EQ(Status(cod), "A");
  ASSERT_FALSE(plataformas.Tentativas.empty());
  EXPECT_EQ(plataformas.Tentativas.back(), c.AceitoEmSeg);
  const qint64 duracao = c.Falha == TFalha::TempoEsgotado ? 36 + 1 : 0;
  for (size_t i = 1; i < plataformas.Tentativas.size(); ++i)
    EXPECT_EQ(plataformas.Tentativas[i] - plataformas.Tentativas[i - 1], std::max<qint64>(30, duracao)) << i;
  EXPECT_EQ(TestEnv::Contar("trevalinpalavras"), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, AcceptanceJanela, ::testing::ValuesIn(CasosJanela),
                         [](const auto& info) { return std::string(info.param.Nome); });

namespace {

struct TCasoTamanhoJanela {
  const char* Nome;
  QString Plataforma, Palavra;
  qint64 IdadeSeg;                 // the order's age at its first try
  std::vector<qint64> Intervalos;  // between the tries that follow
};

void PrintTo(const TCasoTamanhoJanela& c, std::ostream* os) { *os << c.Nome; }

// iFood waits 8 minutes for an order's accept, the others 10: inside, a
// failed try is due again 30 s after it began; past it, the back-off doubles.
const TCasoTamanhoJanela CasosTamanhoJanela[] = {
    {"IfoodAos479s", "IF", "CONFIRMATION", 479, {30, 30, 60}},
    {"IfoodAos481s", "IF", "CONFIRMATION", 481, {30, 60, 120}},
    {"DeliveryMuchAos599s", "DM", "ACCEPT", 599, {30, 30, 60}},
    {"DeliveryMuchAos601s", "DM", "ACCEPT", 601, {30, 60, 120}},
    {"DeliveryDiretoAos599s", "DD", "APPROVED", 599, {30, 30, 60}},
    {"DeliveryDiretoAos601s", "DD", "APPROVED", 601, {30, 60, 120}},
};

class AcceptanceTamanhoJanela : public AcceptanceBase, public ::testing::WithParamInterface<TCasoTamanhoJanela> {
protected:
  void TearDown() override {
    TRelogioTeste::Definir({});
    AcceptanceBase::TearDown();
  }
};

}  // namespace

TEST_P(AcceptanceTamanhoJanela, TheWindowEndsAtTheMarketplacesTime) {
  const TCasoTamanhoJanela& c = GetParam();
  Work->Setup("CONFIG", "FUSO", "-03:00");
  TRelogioTeste::Definir(kT0);
  TPlataformaForaDoAr plataformas;
  plataformas.Palavra = c.Palavra;
  plataformas.VoltaEmSeg = 1 << 30;  // never back
  TAppContext ctx{Estado, Janela, plataformas, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  TAceitePedido aceite(ctx);
  const int cod = Criar({.Plataforma = c.Plataforma});
  TestEnv::Sql("update ifoodmovimento set DATAHORAPEDIDO=:d where COD=:c",
               {{":d", NoFuso(kT0.addSecs(-c.IdadeSeg), -3)}, {":c", cod}});

  aceite.AceitarPedido(cod, true);
  while (plataformas.Tentativas.size() < c.Intervalos.size() + 1 && kT0.secsTo(TClock::Now()) < 900) {
    TRelogioTeste::Adiantar(1);
    aceite.RetomarAceites();
  }
  std::vector<qint64> intervalos;
  for (size_t i = 1; i < plataformas.Tentativas.size(); ++i)
    intervalos.push_back(plataformas.Tentativas[i] - plataformas.Tentativas[i - 1]);
  EXPECT_EQ(intervalos, c.Intervalos);
}

INSTANTIATE_TEST_SUITE_P(Casos, AcceptanceTamanhoJanela, ::testing::ValuesIn(CasosTamanhoJanela),
                         [](const auto& info) { return std::string(info.param.Nome); });

// The window read as instants: the stored time is the restaurant's (FUSO),
// now is the PC's clock in whatever zone; a time that cannot be right counts
// from when the order was first kept.
TEST(JanelaAceite, ComparesInstantsNotTheWallClocksOfTwoZones) {
  TWorkDir work;
  work.Setup("CONFIG", "FUSO", "-03:00");
  const QDateTime agoraUtc(QDate(2024, 3, 6), QTime(15, 0, 0), Qt::UTC);
  const QDateTime pedido(QDate(2024, 3, 6), QTime(11, 57, 0));  // 14:57 UTC: three minutes ago
  for (const int zona : {0, -2 * 3600, -3 * 3600, -4 * 3600, 5 * 3600}) {
    SCOPED_TRACE(zona);
    const QDateTime agora = agoraUtc.toOffsetFromUtc(zona);
    EXPECT_TRUE(NaJanelaAceite(pedido, {}, agora, 480));
    EXPECT_FALSE(NaJanelaAceite(pedido, {}, agora, 179));
    EXPECT_TRUE(NaJanelaAceite(pedido, {}, agora, 181));
  }
  const QDateTime armazenado = agoraUtc.addSecs(-100);
  // Ahead of now, or older than a day: from when it was first kept.
  EXPECT_TRUE(NaJanelaAceite(QDateTime(QDate(2024, 3, 6), QTime(13, 0, 0)), armazenado, agoraUtc, 480));
  EXPECT_FALSE(NaJanelaAceite(QDateTime(QDate(2024, 3, 6), QTime(13, 0, 0)), armazenado, agoraUtc, 99));
  EXPECT_TRUE(NaJanelaAceite(QDateTime(QDate(2024, 3, 4), QTime(12, 0, 0)), armazenado, agoraUtc, 480));
  EXPECT_TRUE(NaJanelaAceite(QDateTime(QDate(2024, 3, 4), QTime(12, 0, 0)), {}, agoraUtc, 480));
  EXPECT_FALSE(NaJanelaAceite(pedido, {}, agoraUtc, 0));
}
