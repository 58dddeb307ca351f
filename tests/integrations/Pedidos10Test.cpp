// Pedidos10: token, order list and the import from JSON text against a fake
// Pedidos10 server and the test database.
#include "core/infra/Connection.h"
#include "integrations/MarketplaceFixture.h"
#include "integrations/pedidos10/Pedidos10.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds the base order as compact JSON text with the patch's members laid over it by Mesclar; the
// default "{}" leaves the base as it stands. The base mixes a numeric item id (71) with a string
// one ("72") and a priced sku ("10") with an empty one, so one order covers both kinds of each.
QString PedidoP10(const char* patch = "{}") {
  const char* json = R"({
    "id": "5001", "displayId": "A12", "type": "DELIVERY", "createdAt": "2024-03-05T14:07:09Z",
    "customer": {"id": "c-9", "name": "Carla", "documentNumber": "123", "phone": {"number": "44999998888"}},
    "delivery": {"estimatedDeliveryDateTime": "2024-03-05T15:00:00Z"},
    "takeout": {"takeoutDateTime": "2024-03-05T14:30:00Z"},
    "order_detail": {
      "totals": {"total_products": 30, "total_discounts": 1, "total_order": 34, "total_to_pay": 34},
      "delivery_information": {"street_name": "Rua B", "street_number": "9", "city": "Maringá",
                               "federal_unit": "PR", "neighborhood": "Centro", "complement": "ap 2",
                               "postal_code": "87000000"},
      "delivery_method": "DELIVERY",
      "items": [{"id": 71, "sku": "10", "name": "Pizza", "unit_price_with_discount": 25, "quantity": 1,
                 "comments": "sem cebola", "subitems": [{"name": "Borda"}]},
                {"id": "72", "sku": "", "name": "Refri", "unit_price_with_discount": 5, "quantity": 2,
                 "comments": ""}]}
  })";
  // QJsonDocument::fromJson yields an empty object for text that isn't JSON, so only well-formed
  // patches change anything; the failing test hands its non-JSON case to the import directly
  // instead.
  const QJsonObject o = Mesclar(QJsonDocument::fromJson(json).object(), QJsonDocument::fromJson(patch).object());
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Each test gets a P10 module built on the default connection factory and HTTP client, and SetUp
// points the module at the fake server. Without a test database, SetUp returns early and leaves
// these settings unset.
class Pedidos10Base : public TMarketplaceTest {
protected:
  // Made with the program's own client and connections: these cases cross
  // the loopback socket.
  bool PeloFio() const override { return true; }
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("PEDIDOS10", "URLBASE", Server->Url() + "/integration");
    // The secret holds a double quote so that the token test can check it is escaped in the
    // request body as \".
    Work->Instalacao("PEDIDOS10", "CLIENTSECRET", "int-token-\"x\"");
    Work->Instalacao("PEDIDOS10", "SENHA", "senha-p10");
  }
  // The module reads URLBASE on each request, not when it is built: the no-reply step of the token
  // test repoints it mid-test and the next request fails.
  TPedidos10 P10{FabricaConexoesPadrao(), ClienteHttpPadrao()};
  // Bound after P10 is made, since members are initialised in declaration order.
  TEstadoPedidos10& Estado10 = P10.EstadoP10();

  // Each ifoodlogs row, in insertion order, becomes "STATUSCODE PLATAFORMA INFO" with "-" for a
  // null status, so "200 P10 Request de Token | \r…" can be matched with an anchored regex.
  QStringList Logs() {
    QStringList l;
    auto conn = TestEnv::Conexao();
    QSqlQuery q = conn->Exec("SELECT CONCAT(IFNULL(STATUSCODE,'-'), ' ', PLATAFORMA, ' ', INFO) FROM ifoodlogs ORDER BY COD");
    while (q.next()) l << q.value(0).toString();
    return l;
  }
};

// Covers the token request's exact body and headers, the stored token, and the connection picture,
// then a refusal, a missing reply and a later grant, all on the same module.
TEST_F(Pedidos10Base, TheTokenRequestIsExactAndTheTokenNeverShowsInTheClear) {
  const std::string segredo = "abcdefghijklmnop-SEGREDO-1234";
  Server->Responder("POST", "/integration/auth",
                    {200, R"({"data":{"access_token":")" + segredo + R"(","expires_in":3600}})"});
  ASSERT_TRUE(P10.TokenP10(Janela, Janela));
  const auto r = Server->Requests("POST", "/integration/auth");
  ASSERT_EQ(r.size(), 1u);
  // Compared byte for byte, so any change to spacing, member order or escaping in the request body
  // breaks this check.
  EXPECT_EQ(r[0].Body,
            R"({"integration_token": "int-token-\"x\"","username": "timsozglvy85","password": "senha-p10"})");
  EXPECT_EQ(r[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(r[0].Header("Accept"), "application/json");
  EXPECT_EQ(Estado10.Token.Texto(), QString::fromStdString(segredo));
  EXPECT_TRUE(Janela.Chamadas().contains("StatusConexaoPlataforma(P10,true)"));
  // The marker text inside the granted token must be absent both from every log row and from every
  // call made on the window.
  const QString tudo = Logs().join('\n') + Janela.Chamadas().join('\n');
  EXPECT_FALSE(tudo.contains("SEGREDO")) << tudo.toStdString();
  // One 200 row whose INFO is the token label, "| " and then a carriage return.
  EXPECT_EQ(Logs().filter(QRegularExpression("^200 P10 Request de Token \\| \r")).size(), 1) << tudo.toStdString();
  // Exactly one message shown to the user for the grant.
  EXPECT_EQ(Janela.Chamadas().filter("Mensagem(").size(), 1);

  // A refusal keeps the held token, shows the disconnected picture and logs the reply.
  Server->Limpar();
  // The 401 body carries its own access_token; the held token must stay and that value must not
  // reach the logs.
  Server->Responder("POST", "/integration/auth", {401, R"({"error":"invalid","access_token":"NOVO-SEGREDO-X"})"});
  EXPECT_FALSE(P10.TokenP10(Janela, Janela));
  EXPECT_EQ(Estado10.Token.Texto(), QString::fromStdString(segredo));
  EXPECT_TRUE(Janela.Chamadas().contains("StatusConexaoPlataforma(P10,false)"));
  // The refused request is logged with its 401 status and the word "erro".
  EXPECT_EQ(Logs().filter(QRegularExpression("^401 P10 Request de Token \\| erro \r")).size(), 1);
  EXPECT_FALSE(Logs().join('\n').contains("SEGREDO"));

  // No reply: the error is kept and logged without a status.
  Work->Instalacao("PEDIDOS10", "URLBASE", "http://127.0.0.1:1");
  // Nothing answers here, so no status code is logged and Logs shows "-" in its place.
  EXPECT_FALSE(P10.TokenP10(Janela, Janela));
  // The failure's text is kept in ErroToken.
  EXPECT_FALSE(Estado10.ErroToken.Valor().isEmpty());
  EXPECT_EQ(Logs().filter(QRegularExpression("^- P10 Request de Token \\| erro: ")).size(), 1);

  // The next grant clears the error.
  Work->Instalacao("PEDIDOS10", "URLBASE", Server->Url() + "/integration");
  Server->Limpar();
  // A grant with no expires_in is still taken.
  Server->Responder("POST", "/integration/auth", {200, R"({"data":{"access_token":"outro-token-123456"}})"});
  ASSERT_TRUE(P10.TokenP10(Janela, Janela));
  // A successful grant empties the error kept by the earlier failure.
  EXPECT_TRUE(Estado10.ErroToken.Vazio());
  EXPECT_EQ(Estado10.Token.Texto(), "outro-token-123456");
}

// The list is asked for only while a token is held. Without one, the call returns false, sends no
// request and writes no log row.
TEST_F(Pedidos10Base, TheOrderListIsAskedForOnlyWithATokenAndLogged) {
  Server->Responder("GET", "/integration/orders", {200, R"({"data":[{"id":"5001"}]})"});
  EXPECT_FALSE(P10.GetOrdersP10());
  EXPECT_TRUE(Server->Requests().empty());
  EXPECT_TRUE(Logs().isEmpty());

  Estado10.Token.Definir("tok-p10");
  EXPECT_TRUE(P10.GetOrdersP10());
  const auto r = Server->Requests("GET", "/integration/orders");
  ASSERT_EQ(r.size(), 1u);
  // The Authorization header is the bare token, with no scheme word before it.
  EXPECT_EQ(r[0].Header("Authorization"), "tok-p10");
  const QStringList polling = Logs().filter(QRegularExpression("^200 P10 Request de Polling \\| \r"));
  ASSERT_EQ(polling.size(), 1);
  // The logged polling row includes the reply body, here the listed id "5001".
  EXPECT_TRUE(polling[0].contains("\"5001\""));
  // Listing logs the reply and imports nothing.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0) << "the list is only logged";
}

TEST_F(Pedidos10Base, ImportWritesTheOrderOnceWithItsItems) {
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) VALUES "
               "('10', 'Pizza', 'P', 'S', 'N'), ('0', 'Zero', 'P', 'N', 'N'), ('11', 'Massa', 'P', 'M', 'N')");
  const QVariant nulo;
  // An invalid QVariant expects NULL in the column, a double is compared as a number, and
  // everything else is compared as text. In the delivery case, createdAt 14:07:09Z is stored as
  // 14:07:09 with no zone shift, and total_products 30, total_discounts 1, total_order 34 and
  // total_to_pay 34 land in PRODUTOS, DESCONTO, VALOR and VALORPAGO.
  struct Caso {
    const char* Nome;
    const char* Patch;
    std::vector<std::pair<const char*, QVariant>> Cabecalho;
  } casos[] = {
      {"entrega", "{}",
       {{"CODPEDIDOCURTO", "A12"}, {"CLIENTE", "Carla"}, {"NDOC", "123"}, {"FONE", "44999998888"},
        {"CODCLIIFOOD", "c-9"}, {"EMAIL", ""}, {"DDD", ""}, {"OBS", ""}, {"REFERENCIA", ""}, {"STATUS", "P"},
        {"DATAHORAPEDIDO", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"DATAHORAENTREGA", QDateTime(QDate(2024, 3, 5), QTime(15, 0, 0))}, {"ENTREGAR", "S"},
        {"PRODUTOS", 30.0}, {"SERVICO", 0.0}, {"DESCONTO", 1.0}, {"VALOR", 34.0}, {"VALORPAGO", 34.0},
        {"TROCO", 0.0}, {"END", "Rua B"}, {"NUM", "9"}, {"CIDADE", "Maringá"}, {"UF", "PR"}, {"BAIRRO", "Centro"},
        {"COMPL", "ap 2"}, {"CEP", "87000000"}, {"TIPOATENDIMENTO", "E"}, {"TIPOPEDIDO", "ENTREGAR"},
        {"MESA", 0}, {"COMANDA", 0}}},
      {"retirada", R"({"type": "TAKEOUT", "order_detail": {"delivery_method": "PICKUP"}})",
       {{"ENTREGAR", "N"}, {"DATAHORAENTREGA", QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0))},
        {"TIPOATENDIMENTO", "R"}, {"TIPOPEDIDO", "VEM BUSCAR"}}},
      {"outro tipo", R"({"type": "INDOOR", "order_detail": {"delivery_method": "TABLE"}})",
       {{"ENTREGAR", "N"}, {"DATAHORAENTREGA", nulo}, {"TIPOATENDIMENTO", ""}, {"TIPOPEDIDO", ""}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.Nome);
    // Both tables are emptied before each case, so the same order id 5001 imports as new every
    // time.
    TestEnv::Sql("DELETE FROM ifooddetmovimento");
    TestEnv::Sql("DELETE FROM ifoodmovimento");
    const Pedidos10::TResultadoImportacaoP10 r = Pedidos10::ImportarPedidoP10(PedidoP10(c.Patch), FabricaConexoesPadrao());
    ASSERT_TRUE(r.Ok) << r.Erro.toStdString();
    EXPECT_TRUE(r.Novo);
    auto conn = TestEnv::Conexao();
    QSqlQuery h = conn->Exec("SELECT * FROM ifoodmovimento WHERE CODPEDIDO='5001' AND PLATAFORMA='P10'");
    ASSERT_TRUE(h.next());
    for (const auto& [col, esperado] : c.Cabecalho) {
      const QVariant v = h.value(col);
      if (!esperado.isValid()) EXPECT_TRUE(v.isNull()) << col;
      else if (esperado.typeId() == QMetaType::Double) EXPECT_DOUBLE_EQ(v.toDouble(), esperado.toDouble()) << col;
      else EXPECT_EQ(v.toString(), esperado.toString()) << col;
    }
    // SERVIDOR is filled on import.
    EXPECT_FALSE(h.value("SERVIDOR").isNull());
  }

  // Items: no sku is "0"; PRODMODO 'S' prices by parts, 'N' is a plain product.
  auto conn = TestEnv::Conexao();
  // Each item row is joined as 13 pipe-separated columns. Pizza maps to sku 10, a PRODMODO 'S'
  // product, so IFOOD, PRODMODO and CALCPRECOPROD read S and its id 71 is kept. Refri has an empty
  // sku and becomes CODCARDAPIO 0, with N and two empty columns. The Borda subitem adds no row of
  // its own.
  QSqlQuery q = conn->Exec("SELECT CODITEM, NOME, VALOR, QUANT, CODCARDAPIO, OBS, TIPO, CODPAI, PLATAFORMA, IFOOD, "
                           "PRODMODO, CALCPRECOPROD, IDITEMPLATAFORMA FROM ifooddetmovimento ORDER BY CODITEM");
  const QStringList esperados{"1|Pizza|25|1|10|sem cebola|P|0|P10|S|S|S|71", "2|Refri|5|2|0||P|0|P10|N|||72"};
  QStringList lidos;
  while (q.next()) {
    QStringList campos;
    for (int i = 0; i < 13; ++i) campos << q.value(i).toString();
    lidos << campos.join('|');
  }
  EXPECT_EQ(lidos, esperados);

  // The same order again writes nothing.
  const Pedidos10::TResultadoImportacaoP10 de_novo = Pedidos10::ImportarPedidoP10(PedidoP10(), FabricaConexoesPadrao());
  EXPECT_TRUE(de_novo.Ok);
  EXPECT_FALSE(de_novo.Novo);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
}

// Each bad order fails and leaves both tables empty. The cases are a non-numeric id, a bad date, a
// bad second item after a good first one (so the first item's write must not persist), a
// non-numeric sku, and text that isn't JSON.
TEST_F(Pedidos10Base, AFailingOrderOrItemLeavesNothing) {
  const char* casos[] = {
      R"({"id": "cinco"})",
      R"({"createdAt": "ontem"})",
      R"({"order_detail": {"items": [{"id": 71, "sku": "10", "name": "Pizza"}, {"id": "x", "sku": "1", "name": "Mau"}]}})",
      R"({"order_detail": {"items": [{"id": 71, "sku": "dez", "name": "Pizza"}]}})",
      "não é json",
  };
  for (const char* patch : casos) {
    SCOPED_TRACE(patch);
    // Patches that start with '{' are merged into the base order, and the last case goes in as raw
    // text.
    const QString json = QString(patch).startsWith('{') ? PedidoP10(patch) : QString(patch);
    EXPECT_FALSE(Pedidos10::ImportarPedidoP10(json, FabricaConexoesPadrao()).Ok);
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
  }
  // One error row per case, five in all.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='P10' AND INFO LIKE 'Erro (ImportarPedidoP10): %'"), 5);
}

// Made by the registry, the module reaches HTTP and the database through its
// context's seams: here the in-process fake and the counting factory.
class Pedidos10NoContexto : public TMarketplaceTest {};

// Module made from the context: its requests are counted on Http, the context's client, and its
// imports take connections from the counting factory Conexoes.
TEST_F(Pedidos10NoContexto, RequestsAndTheImportGoThroughTheContextsSeams) {
  Work->Instalacao("PEDIDOS10", "URLBASE", Server->Url() + "/integration");
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) VALUES "
               "('10', 'Pizza', 'P', 'S', 'N'), ('0', 'Zero', 'P', 'N', 'N')");
  CriarEstado();
  TPedidos10 p10(*Contexto);
  Server->Responder("POST", "/integration/auth", {200, R"({"data":{"access_token":"tok-contexto-123"}})"});
  Server->Responder("GET", "/integration/orders", {200, R"({"data":[]})"});

  ASSERT_TRUE(p10.TokenP10(Janela, Janela));
  EXPECT_TRUE(p10.GetOrdersP10());
  EXPECT_EQ(Http->Requests("POST", "/integration/auth").size(), 1u);
  const auto lista = Http->Requests("GET", "/integration/orders");
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].Header("Authorization"), "tok-contexto-123");

  // The import must take at least one connection through the context's factory.
  const int antes = Conexoes.Entregues();
  EXPECT_TRUE(p10.ImportarPedidoP10(PedidoP10()));
  EXPECT_GT(Conexoes.Entregues(), antes);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='5001' AND PLATAFORMA='P10'"), 1);

  // A database the factory refuses stores nothing and fails the import.
  Conexoes.Recusar(true);
  EXPECT_FALSE(p10.ImportarPedidoP10(PedidoP10(R"({"id": "5002"})")));
  Conexoes.Recusar(false);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
}

}  // namespace
