// AMO Delivery order list and fetch, import and status actions against a fake
// AMO Delivery server and the test database.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/ListagemFixture.h"
#include "integrations/amodelivery/AmoDelivery.h"
#include "support/FakeHttpServer.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A new delivery order paid on delivery with one product and one variation item.
QJsonObject PedidoAD(const QString& id = "ad-1", const char* patch = "{}") {
  // The order paid on delivery that every test starts from. It is a new delivery order with one
  // product of quantity 2 and one variation item of quantity 3. The empty "_id" is replaced by
  // `id`, and the members in `patch` are then laid over the parsed object, so a case changes only
  // the fields it names.
  const char* json = R"({
    "_id": "", "order": 4567, "status": "new", "created_at": "2024-03-05T14:07:09.000Z",
    "scheduled_at": "2024-03-05T20:30:00.000Z", "delivery_type": "delivery",
    "user": {"_id": "u-1", "name": "Bruno", "phone": "11999998888"},
    "delivery_address": {"street": "Rua C", "number": "30", "city": "Campinas", "state": "SP",
                         "neighborhood": "Centro", "ref": "esquina", "complement": "casa"},
    "total_delivery_tax": 5, "total_products": 39.5, "total_discount": 2, "total_order": 42.5,
    "payment_method": {"name": "Dinheiro", "ref": "din", "Type": "offline", "brand": ""},
    "payment_status": "pending",
    "products": [{"name": "Açaí", "price": 10, "qnt": 2, "ref": "10", "note": "bem gelado",
                  "variations": [{"name": "Cobertura", "items": [{"name": "Leite Ninho", "price": 1.5, "qnt": 3,
                                                                  "ref": " 20 "}]}]}]
  })";
  QJsonObject o = QJsonDocument::fromJson(json).object();
  o["_id"] = id;
  return ComMembros(o, patch);
}

// Builds the list reply as a "docs" array of id and status pairs plus a "total" equal to the array
// size, which is the only shape the listing tests need.
std::string Lista(const std::vector<std::pair<const char*, const char*>>& pedidos) {
  QJsonArray a;
  for (const auto& [id, status] : pedidos) a.append(QJsonObject{{"_id", id}, {"status", status}});
  return Json(QJsonObject{{"docs", a}, {"total", int(a.size())}});
}

// The store id "loja-9" in this path must match the IdLojaAD set in SetUp, or the fake server
// would not see the requests.
const std::string kLista = "/establishments/loja-9/orders";

class AmoDeliveryBase : public TListagemTest {
protected:
  // The order matters. The URL base is installed to point at the fake server before the state is
  // created and TAmoDelivery is built from the context. The store id and token set afterwards are
  // what the paths and the "Bearer tok-ad" headers below are checked against. With no database,
  // SemBanco returns early and Ad stays null.
  void SetUp() override {
    TListagemTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("AMODELIVERY", "URLBASE", Server->Url());
    CriarEstado();
    Ad = std::make_unique<TAmoDelivery>(*Contexto);
    Ad->ConfigAD().Alterar([](TConfiguracaoAmoDelivery& s) { s.IdLojaAD = "loja-9"; });
    Ad->EstadoAD().Token.Definir("tok-ad");
  }
  void TearDown() override {
    // Ad is destroyed first, so it is gone before the base fixture tears down the context it was
    // built from.
    Ad.reset();
    TListagemTest::TearDown();
  }
  // Rewrites only the URL base. An empty string makes the listing and actions refuse to send, and
  // an unreachable address makes them fail to connect.
  void Endereco(const QString& url) {
    Ad->ConfigAD().Alterar([&](TConfiguracaoAmoDelivery& s) { s.UrlBaseAD = url; });
  }
  std::unique_ptr<TAmoDelivery> Ad;
};

// ---------------------------------------------------------------------------
// Listing

TEST_F(AmoDeliveryBase, ANewOrderIsStoredWholeAnnouncedAndAcceptedOnce) {
  // With automatic acceptance switched on, a stored order is also accepted, which adds
  // "AceitarPedido(cod,true)" to the announcements.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Server->Responder("GET", kLista, {200, Lista({{"ad-1", "new"}, {"ad-2", "canceled"}})});
  Server->Responder("GET", kLista + "/ad-1", {200, Json(PedidoAD("ad-1"))});

  ASSERT_TRUE(Ad->ListarPedidosAD());

  const auto lista = Server->Requests("GET", kLista);
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].Query, "fields=status&status=new&status=scheduled&fields=payment_method");
  EXPECT_EQ(lista[0].Header("Authorization"), "Bearer tok-ad");
  const auto busca = Server->Requests("GET", kLista + "/ad-1");
  ASSERT_EQ(busca.size(), 1u);
  EXPECT_EQ(busca[0].Header("Authorization"), "Bearer tok-ad");
  EXPECT_TRUE(Server->Requests("GET", kLista + "/ad-2").empty());
  EXPECT_EQ(Linhas("PLATAFORMA='AD'"), 1);
  const int cod = TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO='ad-1'").toInt();
  // Two detail rows: the product and its single variation item.
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='ad-1' AND PLATAFORMA='AD'"), 1);
  EXPECT_FALSE(TestEnv::Valor("SELECT SERVIDOR FROM ifoodmovimento WHERE COD=:c", {{":c", cod}}).isNull());
  const QString c = QString::number(cod);
  const QStringList esperadas{"MostrarPedidoNovo(" + c + ",E)", "AceitarPedido(" + c + ",true)", "PlaySom()",
                              "ShowAlertaTray(Amo Delivery,Você tem um novo pedido\nPedido 4567 - Bruno)"};
  EXPECT_EQ(Anuncios(), esperadas);
  EXPECT_TRUE(Ad->ConectadoAD());
  EXPECT_EQ(Logs().filter("200 Obter lista de pedidos | Sucesso").size(), 1);

  // A second poll over the same list must not fetch ad-1 again, add rows or repeat any
  // announcement, because the order is already known.
  ASSERT_TRUE(Ad->ListarPedidosAD());
  EXPECT_EQ(Server->Requests("GET", kLista + "/ad-1").size(), 1u);
  EXPECT_EQ(Linhas("1=1"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(Anuncios(), esperadas);
}

// A dropped or stuck transfer is the wire itself: the loopback server.
class AmoDeliveryBaseFio : public AmoDeliveryBase {
protected:
  // Sends requests over the loopback wire instead of short-circuiting them, so a reply marked
  // Derrubar really drops the connection.
  bool PeloFio() const override { return true; }
};

// In one poll, ad-1 succeeds, ad-2 gets a 500 and ad-3's connection is dropped. Only ad-1 is
// written. Each failed fetch logs "Obter o pedido | erro" (2 in all) and neither counts as a list
// error, so the poll still returns true.
TEST_F(AmoDeliveryBaseFio, AFailedFetchStoresNothingLeavesTheGoodOrderAndIsTakenNextPoll) {
  Server->Responder("GET", kLista, {200, Lista({{"ad-1", "new"}, {"ad-2", "new"}, {"ad-3", "scheduled"}})});
  Server->Responder("GET", kLista + "/ad-1", {200, Json(PedidoAD("ad-1"))});
  Server->Responder("GET", kLista + "/ad-2", {500, R"({"erro":"interno"})"});
  TCannedReply derrubada;
  derrubada.Derrubar = true;
  Server->Responder("GET", kLista + "/ad-3", derrubada);

  ASSERT_TRUE(Ad->ListarPedidosAD());
  EXPECT_EQ(Linhas("1=1"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);
  EXPECT_EQ(Logs().filter("Obter o pedido | erro").size(), 2) << Logs().join('\n').toStdString();
  EXPECT_EQ(Logs().filter("Obter lista de pedidos | Erro").size(), 0) << "an order's failure is not a list failure";

  Server->Limpar();
  // The next poll after the failed download's wait.
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);
  Server->Responder("GET", kLista, {200, Lista({{"ad-1", "new"}, {"ad-2", "new"}, {"ad-3", "scheduled"}})});
  Server->Responder("GET", kLista + "/ad-2", {200, Json(PedidoAD("ad-2"))});
  Server->Responder("GET", kLista + "/ad-3", {200, Json(PedidoAD("ad-3", R"({"status":"scheduled"})"))});
  ASSERT_TRUE(Ad->ListarPedidosAD());
  EXPECT_TRUE(Server->Requests("GET", kLista + "/ad-1").empty());
  // ad-1 is skipped as known, while ad-2 and ad-3 are stored now. That gives 3 orders × 2 detail
  // rows = 6, and one tray alert for each of the three orders across both polls.
  EXPECT_EQ(Linhas("1=1"), 3);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 6);
  EXPECT_EQ(Anuncios().filter("ShowAlertaTray").size(), 3);
  EXPECT_TRUE(Anuncios().contains("FiltrarPedidos(E)")) << "a scheduled order switches the list to deliveries";
}

// The list still offers ad-1 as new, but the fetched order says canceled. Nothing is stored or
// announced, and the poll itself counts as a success.
TEST_F(AmoDeliveryBase, AnOrderCancelledBeforeItsFetchOrAListFailureWritesNothing) {
  Server->Responder("GET", kLista, {200, Lista({{"ad-1", "new"}})});
  Server->Responder("GET", kLista + "/ad-1", {200, Json(PedidoAD("ad-1", R"({"status":"canceled"})"))});
  ASSERT_TRUE(Ad->ListarPedidosAD());
  EXPECT_EQ(Linhas("1=1"), 0);
  EXPECT_TRUE(Anuncios().isEmpty());

  Server->Limpar();
  // A 401 on the list makes the poll fail, marks the integration as disconnected and logs a row
  // starting with the status code.
  Server->Responder("GET", kLista, {401, R"({"message":"token"})"});
  EXPECT_FALSE(Ad->ListarPedidosAD());
  EXPECT_FALSE(Ad->ConectadoAD());
  EXPECT_EQ(Logs().filter(QRegularExpression("^401 Obter lista de pedidos \\| Erro")).size(), 1);

  // Without an address nothing is sent and a log row says so.
  Server->Limpar();
  Endereco("");
  EXPECT_FALSE(Ad->ListarPedidosAD());
  EXPECT_FALSE(Ad->AmoDeliveryAcoes("CONFIRMED", "ad-1").Ok);
  EXPECT_TRUE(Server->Requests().empty());
  // One "[AMODELIVERY] URLBASE" log row is written for each refused call: one for the listing and
  // one for the action.
  EXPECT_EQ(Logs().filter("[AMODELIVERY] URLBASE").size(), 2) << Logs().join('\n').toStdString();
}

// ---------------------------------------------------------------------------
// Import

struct ImportCaso {
  // Suffix of the test name, used by the name generator at the end of the instantiation.
  const char* name;
  // JSON members laid over PedidoAD's order.
  const char* patch;
  std::vector<std::pair<const char*, QVariant>> cabecalho;   // invalid QVariant: NULL
  // Expected ifoodpagamentos columns, read from its first row. Only one order is imported per
  // case. An empty list checks nothing.
  std::vector<std::pair<const char*, QVariant>> pagamento;
};

class AmoDeliveryImport : public AmoDeliveryBase, public ::testing::WithParamInterface<ImportCaso> {};

// An invalid QVariant, meaning the column must be NULL.
const QVariant kNulo;

TEST_P(AmoDeliveryImport, WritesTheOrderColumns) {
  const ImportCaso c = GetParam();
  const TResultadoEntrada r = Ad->GetPedidoAD(QString::fromStdString(Json(PedidoAD("ad-1", c.patch))));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  auto conn = TestEnv::Conexao();
  QSqlQuery h = conn->Exec("SELECT * FROM ifoodmovimento WHERE CODPEDIDO='ad-1' AND PLATAFORMA='AD'");
  ASSERT_TRUE(h.next());
  // Checks each expected column. A double is compared with EXPECT_DOUBLE_EQ, and anything else is
  // compared as text, so dates and numbers given as strings both work.
  auto conferir = [](const QSqlQuery& q, const auto& esperados) {
    for (const auto& [col, esperado] : esperados) {
      const QVariant v = q.value(col);
      if (!esperado.isValid()) EXPECT_TRUE(v.isNull()) << col << " = " << v.toString().toStdString();
      else if (esperado.typeId() == QMetaType::Double) EXPECT_DOUBLE_EQ(v.toDouble(), esperado.toDouble()) << col;
      else EXPECT_EQ(v.toString(), esperado.toString()) << col;
    }
  };
  conferir(h, c.cabecalho);
  QSqlQuery p = conn->Exec("SELECT * FROM ifoodpagamentos");
  ASSERT_TRUE(p.next());
  conferir(p, c.pagamento);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AmoDeliveryImport,
    ::testing::Values(
        ImportCaso{"NovoParaEntrega", "{}",
                   {{"DATAHORAPEDIDO", QDateTime(QDate(2024, 3, 5), QTime(11, 7, 9))}, {"DATAHORAENTREGA", kNulo},
                    {"TIPOATENDIMENTO", "E"}, {"ENTREGAR", "S"}, {"TIPOPEDIDO", "ENTREGAR"}, {"STATUS", "P"},
                    {"CODPEDIDOCURTO", "4567"}, {"CLIENTE", "Bruno"}, {"FONE", "11999998888"}, {"DDD", kNulo},
                    {"CODCLIIFOOD", "u-1"}, {"END", "Rua C"}, {"NUM", "30"}, {"UF", "SP"}, {"BAIRRO", "Centro"},
                    {"REFERENCIA", "esquina"}, {"COMPL", "casa"}, {"CEP", kNulo}, {"SERVICO", 5.0},
                    {"PRODUTOS", 39.5}, {"DESCONTO", 2.0}, {"VALOR", 42.5}, {"VALORPAGO", 42.5}, {"TROCO", kNulo}},
                   {{"NOME", "DINHEIRO"}, {"CODE", "DIN"}, {"VALOR", 42.5}, {"VALORPAGO", 42.5}, {"TROCO", 0.0},
                    {"PREPAGO", "N"}, {"CODPAGVORSEL", "1"}, {"PLATAFORMA", "AD"}}},
        ImportCaso{"AgendadoParaRetirar", R"({"status": "scheduled", "delivery_type": "pickup"})",
                   {{"TIPOATENDIMENTO", "A"}, {"ENTREGAR", "N"}, {"TIPOPEDIDO", "RETIRAR"},
                    {"DATAHORAENTREGA", QDateTime(QDate(2024, 3, 5), QTime(17, 30, 0))}},
                   {}},
        ImportCaso{"OutroTipoDeEntrega", R"({"delivery_type": "table"})",
                   {{"TIPOATENDIMENTO", kNulo}, {"ENTREGAR", kNulo}, {"TIPOPEDIDO", kNulo}}, {}},
        ImportCaso{"TrocoEPago",
                   R"({"payment_method": {"name": "Dinheiro", "ref": "din", "payback": 50}, "payment_status": "paid"})",
                   {{"TROCO", 7.5}}, {{"VALORPAGO", 50.0}, {"TROCO", 50.0}, {"PREPAGO", "S"}}},
        ImportCaso{"Pix", R"({"payment_response": {"Type": "pix"}, "sale_origin": "pix"})", {},
                   {{"NOME", "PIX"}, {"CODE", "DEBONLPIX"}}},
        ImportCaso{"Cartao",
                   R"({"payment_response": {"Type": "credit"}, "sale_origin": "app",
                       "payment_method": {"name": "Crédito", "Type": "online", "brand": "Master Card"}})",
                   {}, {{"NOME", "CRÉDITO"}, {"CODE", "CREONLMASTERCARD"}}},
        ImportCaso{"RespostaSemTipo", R"({"payment_response": {"status": "ok"}})", {}, {{"NOME", ""}, {"CODE", ""}}},
        ImportCaso{"NomeLongoEHostil",
                   R"({"user": {"name": "Ana'); DELETE FROM ifoodmovimento; -- \"aspas\" \\ barra e mais texto aqui"}})",
                   {{"CLIENTE", "Ana'); DELETE FROM ifoodmovimento; -- \"aspas"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AmoDeliveryBase, ProductsAndVariationItemsGetQuantitiesPricesCodesAndParents) {
  // A produtos row with code '0' exists, yet the product with an empty ref is still expected to
  // get CODCARDAPIO 0.
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Açaí', 'P', 'N'), ('0', 'Zero', 'P', 'N')");
  QJsonObject pedido = PedidoAD("ad-1");
  QJsonArray produtos = pedido.value("products").toArray();
  produtos.append(QJsonObject{{"name", "Sem código"}, {"price", 4}, {"qnt", 1}, {"ref", ""}});
  pedido["products"] = produtos;
  const TResultadoEntrada r = Ad->GetPedidoAD(QString::fromStdString(Json(pedido)));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();

  auto conn = TestEnv::Conexao();
  QSqlQuery q = conn->Exec("SELECT COD, CODITEM, NOME, VALOR, QUANT, CODCARDAPIO, TIPO, CODPAI, IFOOD, OBS "
                           "FROM ifooddetmovimento ORDER BY CODITEM");
  struct L { int coditem; const char* nome; double valor, quant; int cardapio; const char* tipo; bool filho; const char* obs; };
  // Açaí is 10 × 2 = 20. Leite Ninho's quantity is 3 per unit times the parent's 2 = 6, and its
  // value is 1.5 × 6 = 9. Its ref " 20 " is trimmed to 20. Variation items are type "X", point to
  // their product's COD through CODPAI and leave IFOOD empty, while products carry "N" there.
  const std::vector<L> esperado{{1, "Açaí", 20, 2, 10, "P", false, "bem gelado"},
                                {2, "Leite Ninho", 9, 6, 20, "X", true, ""},
                                {3, "Sem código", 4, 1, 0, "P", false, ""}};
  int pai = 0;
  for (const L& e : esperado) {
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toInt(), e.coditem);
    EXPECT_EQ(q.value(2).toString(), e.nome);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), e.valor) << e.nome;
    EXPECT_DOUBLE_EQ(q.value(4).toDouble(), e.quant) << e.nome;
    EXPECT_EQ(q.value(5).toInt(), e.cardapio) << e.nome;
    EXPECT_EQ(q.value(6).toString(), e.tipo) << e.nome;
    EXPECT_EQ(q.value(7).toInt(), e.filho ? pai : 0) << e.nome;
    EXPECT_EQ(q.value(8).toString(), e.filho ? "" : "N") << e.nome;
    EXPECT_EQ(q.value(9).toString(), e.obs) << e.nome;
    // Remembers the last top-level row's COD, so the next child row can be matched against it.
    if (!e.filho) pai = q.value(0).toInt();
  }
  EXPECT_FALSE(q.next());
}

TEST_F(AmoDeliveryBase, TheTestPathImportsAgainWithoutDoublingAndABadOrderLeavesNothing) {
  const QString json = QString::fromStdString(Json(PedidoAD("ad-t")));
  // The "TESTE" path followed by ImportarJson imports the same order twice. It must still leave
  // one order with its 2 detail rows and 1 payment, and unlike a poll it keeps no ifoodpedidosjson
  // copy.
  ASSERT_TRUE(Ad->GetPedidoAD("TESTE", json).Ok());
  ASSERT_TRUE(Ad->ImportarJson("AD", "TESTE", json, {}));  // the JSON test window's way in
  EXPECT_EQ(Linhas("CODPEDIDO='ad-t'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 0);

  // An unparsable date, an empty product list or a null total each reject the order, and none of
  // them leaves a row behind.
  for (const char* patch : {R"({"created_at": "ontem"})", R"({"products": []})", R"({"total_order": null})"})
    EXPECT_FALSE(Ad->GetPedidoAD(QString::fromStdString(Json(PedidoAD("ad-ruim", patch)))).Ok()) << patch;
  EXPECT_EQ(Linhas("1=1"), 1);
}

TEST_F(AmoDeliveryBase, TheIntakeSaysWhatHappenedToEachOrder) {
  // The outcome comes back from the call itself: nothing is left to read later.
  TestEnv::Sql("INSERT INTO ifoodmovimentoam (COD, CODPEDIDO, PLATAFORMA, STATUS) VALUES (900, 'ad-velho', 'AD', 'F')");
  auto entrar = [&](const QString& id, const char* patch = "{}") {
    return Ad->GetPedidoAD(QString::fromStdString(Json(PedidoAD(id, patch))));
  };
  const TResultadoEntrada novo = entrar("ad-1");
  EXPECT_EQ(novo.Desfecho(), TDesfecho::Novo);
  EXPECT_GT(novo.CodMov, 0);
  // Importing the same id again reports it as known and returns the original CodMov.
  const TResultadoEntrada conhecido = entrar("ad-1");
  EXPECT_EQ(conhecido.Desfecho(), TDesfecho::Conhecido);
  EXPECT_EQ(conhecido.CodMov, novo.CodMov);
  EXPECT_EQ(entrar("ad-velho").Desfecho(), TDesfecho::Arquivado);
  EXPECT_EQ(entrar("ad-2", R"({"status":"canceled"})").Desfecho(), TDesfecho::Ignorado);
  const TResultadoEntrada recusado = entrar("ad-3", R"({"products": []})");
  EXPECT_EQ(recusado.Desfecho(), TDesfecho::Recusado);
  EXPECT_EQ(recusado.Erro, "Pedido sem produtos no JSON");
  // Of all the intakes, only ad-1 became a row: known, archived, ignored and refused orders add
  // nothing.
  EXPECT_EQ(Linhas("PLATAFORMA='AD'"), 1);
}

// ---------------------------------------------------------------------------
// Actions

struct AcaoCaso {
  const char* acao;
  // With 0, the address points at a closed port, so the request never reaches the fake server.
  int status;  // 0: no reply
  bool ok;
  // An empty body means the action name is refused before anything is sent.
  const char* corpo;  // "" : nothing sent
};

class AmoDeliveryAcoes : public AmoDeliveryBase, public ::testing::WithParamInterface<AcaoCaso> {};

TEST_P(AmoDeliveryAcoes, PutsTheStatusAndTakes2xxAnd409AsDone) {
  const AcaoCaso c = GetParam();
  if (c.status == 0) Endereco("http://127.0.0.1:1");
  const std::string caminho = kLista + "/ad-1/status";
  Server->Responder("PUT", caminho, {c.status, ""});

  // CANCELED goes through Cancelar with a reason holding quotes and a backslash, which the
  // expected body shows JSON-escaped. Every other action goes through Acao.
  const TResultadoAcao r = std::string(c.acao) == "CANCELED"
                               ? Ad->Cancelar("AD", "ad-1", R"(cliente "desistiu" \ sem troco)", "client", "MANUAL")
                               : Ad->Acao("AD", c.acao, "ad-1");

  EXPECT_EQ(r.Ok, c.ok);
  const auto reqs = Server->Requests();
  // Both a refused action and an unreachable server must leave the fake server's request list
  // empty.
  if (!*c.corpo || c.status == 0) {
    EXPECT_TRUE(reqs.empty());
  } else {
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "PUT");
    EXPECT_EQ(reqs[0].Path, caminho);
    EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok-ad");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].Body, c.corpo);
  }
  if (c.status == 0) EXPECT_TRUE(Janela.Memo("MemoLogs").last().contains("(Amo Delivery) - Desconectado "));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AmoDeliveryAcoes,
    ::testing::Values(AcaoCaso{"CONFIRMED", 204, true, R"({"status": "confirmed"})"},
                      AcaoCaso{"CONFIRMED", 200, true, R"({"status": "confirmed"})"},
                      AcaoCaso{"SENT", 409, true, R"({"status": "sent","estimated_delivery_time": "20"})"},
                      AcaoCaso{"COMPLETED", 401, false, R"({"status": "completed"})"},
                      AcaoCaso{"CANCELED", 500, false,
                               R"({"status": "canceled","cancellation_type":"client",)"
                               R"("cancellation_reason":"cliente \"desistiu\" \\ sem troco",)"
                               R"("payment_card_security_code":"0000"})"},
                      AcaoCaso{"CONFIRMED", 0, false, R"({"status": "confirmed"})"},
                      AcaoCaso{"confirmed", 204, false, ""}, AcaoCaso{"READY", 204, false, ""}));

}  // namespace
