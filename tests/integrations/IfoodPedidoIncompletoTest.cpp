// A broken iFood order is neither stored nor accepted nor acknowledged, is
// reported once, and is taken whole when iFood later serves it whole.
#include "IfoodFixture.h"
#include "PedidoIncompletoCasos.h"

#include "core/infra/Log.h"

#include <QJsonArray>

namespace {

// The event polling route and the acknowledgment route are shared by both tests in this file.
const std::string kPolling = "/order/v1.0/events:polling";
const std::string kAck = "/order/v1.0/events/acknowledgment";

// The poll returns a single PLACED event for ord-1. Every poll returns that same event until it is
// acknowledged.
std::string Evento() {
  return QJsonDocument(QJsonArray{QJsonObject{{"id", "ev-1"}, {"orderId", "ord-1"}, {"fullCode", "PLACED"},
                                              {"createdAt", "2024-03-06T13:05:09.123Z"}}})
      .toJson(QJsonDocument::Compact)
      .toStdString();
}

class IfoodPedidoIncompleto : public IfoodTestBase, public ::testing::WithParamInterface<TPedidoIncompletoCaso> {};

TEST_P(IfoodPedidoIncompleto, IsNotStoredNorAcceptedIsReportedOnceAndIsTakenWholeLater) {
  // Automatic acceptance is switched on, so a wrongly stored order would show up as an
  // AceitarPedido call in the window.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Server->Responder("GET", kPolling, {200, Evento()});
  // The case's changes are applied to the whole base order, so each case breaks exactly one thing.
  Server->Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoIncompleto::Aplicar(PedidoBase(), GetParam()))});
  Server->Responder("POST", kAck, {202, ""});

  Ifood->Polling("IF");
  Ifood->Polling("IF");  // the next poll serves the same broken order
  // The ifoodlogs counts below depend on this call succeeding.
  ASSERT_TRUE(EsvaziarLogs());

  for (const char* t : {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos"}) EXPECT_EQ(TestEnv::Contar(t), 0) << t;
  EXPECT_TRUE(Server->Requests("POST", kAck).empty()) << "its event waits for the order served whole";
  EXPECT_TRUE(Janela.Chamadas().filter("AceitarPedido(").isEmpty());
  // Two polls saw the same broken order, yet only one log row with this prefix may exist.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' AND PLATAFORMA='IF' AND INFO LIKE 'Erro (GetPedidoIF30)%'"), 1)
      << "one row per order and reason, not one per poll";
  const QStringList avisos = Janela.Chamadas().filter("Pedido ord-1 da iFood chegou incompleto e não foi importado: ");
  EXPECT_EQ(avisos.size(), 1) << Janela.Chamadas().join('\n').toStdString();

  // Limpar drops the earlier replies, so all three routes are registered again; this time the
  // order is served whole.
  Server->Limpar();
  Server->Responder("GET", kPolling, {200, Evento()});
  Server->Responder("GET", "/order/v1.0/orders/ord-1", {200, Texto(PedidoBase())});
  Server->Responder("POST", kAck, {202, ""});
  Ifood->Polling("IF");
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='ord-1'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  // Only the whole order gets its event acknowledged, and only once.
  EXPECT_EQ(Server->Requests("POST", kAck).size(), 1u);
  EXPECT_EQ(Janela.Chamadas().filter("AceitarPedido(").size(), 1);
}

// Each case pairs the name that becomes the test's name with member texts that Aplicar puts into
// the base order. Every case must be refused on its own.
INSTANTIATE_TEST_SUITE_P(
    Casos, IfoodPedidoIncompleto,
    ::testing::Values(
        TPedidoIncompletoCaso{"ItensVazios", {{"items", "[]"}}},
        TPedidoIncompletoCaso{"ItensNaoLista", {{"items", R"({"name":"Pizza"})"}}},
        // 65536 x 65536 overflowed a 32-bit product before.
        TPedidoIncompletoCaso{"QuantidadesEstouram",
                              {{"items", R"([{"externalCode":"123","name":"Pizza","quantity":65536,"unitPrice":1,
                                "options":[{"externalCode":"1","name":"Borda","quantity":65536,"unitPrice":1}]}])"}}},
        TPedidoIncompletoCaso{"OpcaoEstouraALinha",
                              {{"items", R"([{"externalCode":"123","name":"Pizza","quantity":100,"unitPrice":1,
                                "options":[{"externalCode":"1","name":"Borda","quantity":200,"unitPrice":1}]}])"}}},
        TPedidoIncompletoCaso{"PrecoNaN", {{"items.0.unitPrice", R"("NaN")"}}},
        TPedidoIncompletoCaso{"PrecoComVirgula", {{"items.0.unitPrice", R"("25,00")"}}},
        TPedidoIncompletoCaso{"PagamentoComVirgula", {{"payments.methods.0.value", R"("45,00")"}}},
        TPedidoIncompletoCaso{"PrecoNegativo", {{"items.0.unitPrice", "-40"}}},
        TPedidoIncompletoCaso{"QuantidadeZero", {{"items.0.quantity", "0"}}},
        TPedidoIncompletoCaso{"PagamentoNegativo", {{"payments.methods.0.value", "-45"}}},
        TPedidoIncompletoCaso{"SemPagamento", {{"payments", "null"}}},
        TPedidoIncompletoCaso{"MetodosObjeto", {{"payments.methods", R"({"method":"CREDIT"})"}}},
        // Scheduled, but when for cannot be read.
        TPedidoIncompletoCaso{"AgendadoSemHoraValida",
                              {{"orderTiming", R"("SCHEDULED")"},
                               {"schedule.deliveryDateTimeEnd", R"("2026-13-45T99:99:99Z")"}}},
        TPedidoIncompletoCaso{"AgendadoSemHora", {{"orderTiming", R"("SCHEDULED")"}, {"schedule", "<del>"}}}),
    [](const auto& info) { return std::string(info.param.nome); });

// An order id that cannot fit CODPEDIDO can never be stored: refused with a
// log row cut to the log's columns, the operator told once, and its event
// acknowledged after that row (it must not come back for ever).
TEST_F(IfoodTestBase, AnIdLongerThanItsColumnIsRefusedForGoodAndItsEventAcknowledged) {
  // At 200 characters, the id is longer than the CODPEDIDO column.
  const QString id = QString("L").repeated(200);
  const std::string evento =
      QJsonDocument(QJsonArray{QJsonObject{{"id", "ev-longo"}, {"orderId", id}, {"fullCode", "PLACED"},
                                           {"createdAt", "2024-03-06T13:05:09.123Z"}}})
          .toJson(QJsonDocument::Compact)
          .toStdString();
  Server->Responder("GET", kPolling, {200, evento});
  // The order itself is served whole, so the refusal can only come from the id's length.
  Server->Responder("GET", "/order/v1.0/orders/" + id.toStdString(), {200, Texto(PedidoBase(id))});
  // The handler stays at -1 if no acknowledgment arrives. Otherwise it records how many CODPEDIDO
  // log rows existed at the moment of the acknowledgment.
  int linhasNoAck = -1;
  Server->Handler("POST", kAck, [&](const TRecordedRequest&) {
    linhasNoAck = TestEnv::Contar("ifoodlogs", "INFO LIKE '%CODPEDIDO%'");
    return TCannedReply{202, ""};
  });

  Ifood->Polling("IF");
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(Server->Requests("POST", kAck).size(), 1u);
  EXPECT_EQ(linhasNoAck, 1) << "the event is acknowledged only after the refusal is logged";
  // The log row keeps only the first 155 characters of the id, which is why the lookup uses
  // id.left(155).
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO=:c AND INFO LIKE '%CODPEDIDO%'", {{":c", id.left(155)}}), 1);
  EXPECT_EQ(Janela.Chamadas().filter("chegou incompleto e não foi importado").size(), 1);
}

}  // namespace
