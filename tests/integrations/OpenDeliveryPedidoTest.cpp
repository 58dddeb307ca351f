// Open Delivery order download, import, acknowledgement, actions and
// cancellation against a fake marketplace and the test database.
#include "OpenDeliveryFixture.h"
#include "support/RelogioTeste.h"

#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "integrations/EntradaPedido.h"
#include "integrations/ifood/Ifood.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>

namespace {

// The fixed amounts are two pizzas at 20 (items 40), a delivery fee of 5, a discount of 1.5 and an
// order amount of 43.5. The option's externalCode carries a leading quote and a trailing blank.
QJsonObject PedidoBase(const QString& id = "ord-1") {
  const char* json = R"({
    "id": "", "displayId": "1001", "createdAt": "2024-03-14T12:34:56Z", "type": "DELIVERY", "orderTiming": "INSTANT",
    "delivery": {"estimatedDeliveryDateTime": "2024-03-14T13:10:00Z",
                 "deliveryAddress": {"street": "Rua A", "number": "10", "district": "Centro", "city": "Campinas",
                                     "state": "São Paulo", "reference": "perto da praça", "complement": "ap 1",
                                     "postalCode": "13010000", "streetName": "Rua MC", "streetNumber": "20",
                                     "neighborhood": "Bairro MC"}},
    "customer": {"id": "c-1", "name": "Maria Souza", "documentNumber": "123", "phone": {"number": "5519987654321"}},
    "extraInfo": "sem cebola",
    "otherFees": [{"type": "DELIVERY_FEE", "price": {"value": 5}}],
    "total": {"itemsPrice": {"value": 40}, "otherFees": {"value": 5}, "discount": {"value": 1.5},
              "orderAmount": {"value": 43.5}},
    "payments": {"prepaid": 0, "pending": 43.5,
                 "methods": [{"value": 43.5, "methodInfo": "cre|Cartão de crédito na entrega muito longo"}]},
    "items": [{"id": "i1", "name": "Pizza", "externalCode": "100", "quantity": 2, "unitPrice": {"value": 20},
               "specialInstructions": "bem assada",
               "options": [{"id": "op1", "name": "Borda", "externalCode": "'200 ", "quantity": 1,
                            "unitPrice": {"value": 3.5}}]}]
  })";
  QJsonObject o = QJsonDocument::fromJson(json).object();
  // Replaced after parsing so each test can pick its own order id.
  o["id"] = id;
  return o;
}

// Sets the key at a dotted path such as "delivery.deliveryAddress.state", or removes it when the
// value is undefined. It splits at the first dot and recurses into a copy of the child; a missing
// key gives an empty object, so the path is created. The copy is then stored back.
void Definir(QJsonObject& o, const QString& caminho, const QJsonValue& v) {
  const int ponto = caminho.indexOf('.');
  if (ponto < 0) {
    if (v.isUndefined()) o.remove(caminho);
    else o[caminho] = v;
    return;
  }
  QJsonObject filho = o.value(caminho.left(ponto)).toObject();
  Definir(filho, caminho.mid(ponto + 1), v);
  // QJsonObject::value returns a copy, so the changed child must be written back or the change is
  // lost.
  o[caminho.left(ponto)] = filho;
}

QString Json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Fixture for every test below: catalogue, payment mappings, and the helpers that place a waiting
// row and read back what an import stored.
class OdPedido : public OpenDeliveryTestBase {
protected:
  void SetUp() override;

public:
  void SetUpPedido() {
    // '100' and '200' match PedidoBase's item and option; '300' is the mode-M product, and '301'
    // and '302' are the options of the grouping case.
    TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values ('100', 'Pizza', 'P', 'N', 'N'), "
                 "('200', 'Borda', 'C', 'N', 'N'), ('300', 'Pizza meia', 'P', 'M', 'N'), ('301', 'Sabor A', 'C', "
                 "'N', 'N'), ('302', 'Refri', 'P', 'N', 'N')");
    TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'CARTAO', 'CARTAO'), (2, 'DINHEIRO', 'DINHEIRO')");
    // Codes CRE and DIN are mapped to payment types 1 and 2 for each of the five platforms;
    // another code, such as "pix", stays unrecognised.
    for (const char* p : {"VS", "DI", "MC", "AM", "RP"})
      TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) values "
                   "('CRE', 'Crédito', 'OFFLINE', :p, 'N', 1), ('DIN', 'Dinheiro', 'OFFLINE', :p, 'N', 2)",
                   {{":p", QString(p)}});
  }
  // The row an event leaves before the order is downloaded: STATUS 'X', the given stage and no
  // tries. The import fills this same row.
  void Placeholder(const QString& id, const QString& p, const QString& evento = "ev-1", int etapa = 2) {
    TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, IDEVENTOPLATAFORMA, ETAPA, NUMTENTATIVAS) "
                 "values (:c, :p, 'X', :e, :et, 0)",
                 {{":c", id}, {":p", p}, {":e", evento}, {":et", etapa}});
  }
  QVariant Cab(const QString& coluna, const QString& id = "ord-1") {
    // The column name is pasted into the SQL between backticks, so only column names written in
    // these tests belong here.
    return TestEnv::Valor("select `" + coluna + "` from ifoodmovimento where CODPEDIDO=:c", {{":c", id}});
  }
  std::vector<QVariantMap> Itens() {
    // Rows in COD order, the order they were written, with all 13 selected columns keyed by name;
    // the loop count must match the select list.
    std::vector<QVariantMap> v;
    auto conn = TestEnv::Conexao();
    QSqlQuery q = conn->Exec("select CODITEM, NOME, VALOR, QUANT, CODCARDAPIO, TIPO, CODPAI, OBS, IFOOD, PRODMODO, "
                             "CALCPRECOPROD, IDITEMPLATAFORMA, COD from ifooddetmovimento order by COD");
    while (q.next()) {
      QVariantMap m;
      for (int i = 0; i < 13; ++i) m[q.record().fieldName(i)] = q.value(i);
      v.push_back(m);
    }
    return v;
  }
};

void OdPedido::SetUp() {
  OpenDeliveryTestBase::SetUp();
  // The catalogue and payment rows are only written when a database is present.
  if (!SemBanco()) SetUpPedido();
}

// ---------------------------------------------------------------------------
// Download

struct DownloadCase {
  const char* name;
  const char* plat;
  // Path on which the fake server answers the GET for each platform.
  const char* caminho;
  int status;
  // Id inside the reply's order; when it differs from the requested "123", nothing must be stored.
  const char* idResposta;
  const char* armazenar;  // Setup.ini GERAL/ARMAZENARJSONLOGBANCO
  // Stage the placeholder must end at: 2 when stored, 1 when left waiting.
  int etapa;
  bool arquivo;
  // Rows expected in ifoodpedidosjson: one, unless ARMAZENARJSONLOGBANCO is "N" or nothing was
  // stored.
  int linhasJson;
};

class OdDownload : public OdPedido, public ::testing::WithParamInterface<DownloadCase> {};

// The placeholder starts at stage 1; GetPedidoCompletoOD must answer true exactly when the stage
// moves to 2.
TEST_P(OdDownload, StoresTheOrderOnlyWhenTheReplyIsThatOrder) {
  const DownloadCase c = GetParam();
  const QString p = c.plat;
  DarToken(p, "tok-" + p);
  Work->Setup("GERAL", "ARMAZENARJSONLOGBANCO", c.armazenar);
  Placeholder("123", p, "ev-1", 1);
  // Non-200 replies carry an error body that is no order.
  Server->Responder("GET", c.caminho, {c.status, c.status == 200 ? Texto(PedidoBase(c.idResposta)) : "{\"erro\":1}"});

  // Downloads order "123" and, on success, stores the reply's JSON on the waiting row.
  const bool ok = OD->GetPedidoCompletoOD(p, "123");

  const auto reqs = Server->Requests("GET", c.caminho);
  ASSERT_EQ(reqs.size(), 1u);
  // Each platform's own token goes on the request.
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok-" + p.toStdString());
  EXPECT_EQ(ok, c.etapa == 2);
  EXPECT_EQ(Cab("ETAPA", "123").toInt(), c.etapa);
  EXPECT_EQ(Cab("JSONPEDIDO", "123").toString().contains("\"displayId\""), c.etapa == 2);
  if (c.etapa == 2) EXPECT_EQ(Cab("MSGETAPA", "123").toString(), "Pegou o JSON e armazenou");
  // The JSON file is written as JsonLog/<month folder>/(<platform>)<order>.txt, only when the
  // order was stored.
  EXPECT_EQ(QFile::exists(QDir::current().filePath("JsonLog/" + PastaMes() + "/(" + p + ")123.txt")), c.arquivo);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='123'"), c.linhasJson);
  // One log row per request carries its status code, whether or not the order was stored.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='123' and INFO like 'Request de pedido completo JSON |%' and "
                                         "STATUSCODE=:s",
                            {{":s", c.status}}),
            1);
}

// An empty ARMAZENARJSONLOGBANCO stores a database copy just as "S" does. "AnotherOrder" gets a
// 200 carrying order 124 and stays at stage 1 with no file.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdDownload,
    ::testing::Values(DownloadCase{"Vs", "VS", "/merchant/v3/orders/123", 200, "123", "", 2, true, 1},
                      DownloadCase{"Di", "DI", "/open-delivery/v1/orders/123", 200, "123", "S", 2, true, 1},
                      DownloadCase{"Mc", "MC", "/v2/orders/123", 200, "123", "", 2, true, 1},
                      DownloadCase{"AmWithoutDatabaseCopy", "AM", "/v1/orders/123", 200, "123", "N", 2, true, 0},
                      DownloadCase{"AnotherOrder", "VS", "/merchant/v3/orders/123", 200, "124", "", 1, false, 0},
                      DownloadCase{"NotFound", "VS", "/merchant/v3/orders/123", 404, "", "", 1, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// VS, whose base URL gets no reply, fails and logs the error; RP sends nothing even with a token.
// Neither call moves the row from stage 1.
TEST_F(OdPedido, DownloadWithoutReplyOrForRappiLeavesTheRowWaiting) {
  DarToken("VS");
  DarToken("RP");
  Placeholder("123", "VS", "ev-1", 1);
  OD->ConfigOD().Alterar([](TConfiguracaoOpenDelivery& s) { s.UrlBaseVS = "http://127.0.0.1:1/"; });
  EXPECT_FALSE(OD->GetPedidoCompletoOD("VS", "123"));
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like 'Download do JSON completo | erro: %'"), 1);
  // The failed download is also written to the window's MemoLogAF, one line.
  EXPECT_EQ(Janela.Memo("MemoLogAF").size(), 1);
  EXPECT_FALSE(OD->GetPedidoCompletoOD("RP", "123"));
  // The VS request went to the other address and RP made none, so the fake server saw nothing.
  EXPECT_TRUE(Server->Requests().empty());
  EXPECT_EQ(Cab("ETAPA", "123").toInt(), 1);
}

// ---------------------------------------------------------------------------
// Import

struct ImportCase {
  const char* name;
  const char* plat;
  // Edits PedidoBase before the import; empty for the unchanged order.
  std::function<void(QJsonObject&)> mudar;
  // Checks the stored header, items and payments after the import succeeded.
  std::function<void(OdPedido&)> conferir;
};

class OdImport : public OdPedido, public ::testing::WithParamInterface<ImportCase> {};

// Each case places a stage-2 placeholder for ord-1, imports the possibly edited PedidoBase and
// hands the fixture to its own checks.
TEST_P(OdImport, WritesTheOrderWhole) {
  const ImportCase& c = GetParam();
  DarToken(c.plat);
  // VS adds /merchant/v3 and AM adds /v1 after the base path. DI's acknowledgement goes to
  // /open-delivery/v1/events/acknowledgment and MC's to /v2/events/acknowledgment.
  const std::string prefixo = QString(c.plat) == "VS" ? "/merchant/v3" : QString(c.plat) == "AM" ? "/v1" : "";
  Server->Responder("POST", Base(c.plat) + prefixo + "/events/acknowledgment", {202, ""});
  QJsonObject o = PedidoBase();
  if (c.mudar) c.mudar(o);
  Placeholder("ord-1", c.plat);
  ASSERT_TRUE(OD->GetPedidoOD(c.plat, Json(o)));
  // In each case STATUS moves from the placeholder's 'X' to 'P'.
  EXPECT_EQ(Cab("STATUS").toString(), "P");
  c.conferir(*this);
}

// Cases edit PedidoBase through mudar and check through conferir; the platform also decides which
// address fields are read and how options are priced.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdImport,
    ::testing::Values(
        ImportCase{"DeliveryInstantHeaderItemsAndPayment", "VS", {},
                   [](OdPedido& t) {
                     EXPECT_EQ(t.Cab("CODPEDIDOCURTO").toString(), "1001");
                     EXPECT_EQ(t.Cab("CLIENTE").toString(), "Maria Souza");
                     // For the phone "5519987654321" the leading 55 is dropped, 19 is the area
                     // code, and 987654321 is stored hyphenated as 98765-4321.
                     EXPECT_EQ(t.Cab("DDD").toString(), "19");
                     EXPECT_EQ(t.Cab("FONE").toString(), "98765-4321");
                     EXPECT_EQ(t.Cab("OBS").toString(), "sem cebola");
                     EXPECT_EQ(t.Cab("CODCLIIFOOD").toString(), "c-1");
                     // 12:34:56Z and 13:10:00Z in the restaurant's -03:00.
                     EXPECT_EQ(t.Cab("DATAHORAPEDIDO").toDateTime(), QDateTime(QDate(2024, 3, 14), QTime(9, 34, 56)));
                     EXPECT_EQ(t.Cab("DATAHORAENTREGA").toDateTime(), QDateTime(QDate(2024, 3, 14), QTime(10, 10, 0)));
                     EXPECT_EQ(t.Cab("TIPOATENDIMENTO").toString(), "E");
                     EXPECT_EQ(t.Cab("ENTREGAR").toString(), "S");
                     EXPECT_EQ(t.Cab("TIPOPEDIDO").toString(), "ENTREGAR");
                     // PRODUTOS, SERVICO and DESCONTO come from total.itemsPrice, the delivery fee
                     // and total.discount.
                     EXPECT_DOUBLE_EQ(t.Cab("PRODUTOS").toDouble(), 40);
                     EXPECT_DOUBLE_EQ(t.Cab("SERVICO").toDouble(), 5);
                     EXPECT_DOUBLE_EQ(t.Cab("DESCONTO").toDouble(), 1.5);
                     // VALOR 45 is items 40 plus fee 5, without the discount; VALORPAGO is the
                     // order amount, 43.5.
                     EXPECT_DOUBLE_EQ(t.Cab("VALOR").toDouble(), 45);
                     EXPECT_DOUBLE_EQ(t.Cab("VALORPAGO").toDouble(), 43.5);
                     // There is no changeFor, so TROCO stays NULL on the header.
                     EXPECT_TRUE(t.Cab("TROCO").isNull());
                     // For VS, END, NUM and BAIRRO come from street, number and district.
                     EXPECT_EQ(t.Cab("END").toString(), "Rua A");
                     EXPECT_EQ(t.Cab("NUM").toString(), "10");
                     EXPECT_EQ(t.Cab("BAIRRO").toString(), "Centro");
                     // The state name "São Paulo" is stored as its two-letter code.
                     EXPECT_EQ(t.Cab("UF").toString(), "SP");
                     EXPECT_EQ(t.Cab("COMPL").toString(), "ap 1");
                     EXPECT_EQ(t.Cab("CEP").toString(), "13010000");
                     // Stage 4: the order passed validation.
                     EXPECT_EQ(t.Cab("ETAPA").toInt(), 4);
                     const auto itens = t.Itens();
                     ASSERT_EQ(itens.size(), 2u);
                     EXPECT_EQ(itens[0]["CODITEM"].toInt(), 1);
                     EXPECT_EQ(itens[0]["NOME"].toString(), "Pizza");
                     // The line value is quantity times unit price: 2 × 20 = 40.
                     EXPECT_DOUBLE_EQ(itens[0]["VALOR"].toDouble(), 40);
                     EXPECT_EQ(itens[0]["CODCARDAPIO"].toInt(), 100);
                     EXPECT_EQ(itens[0]["TIPO"].toString(), "P");
                     EXPECT_EQ(itens[0]["OBS"].toString(), "bem assada");
                     EXPECT_EQ(itens[0]["IFOOD"].toString(), "N");
                     EXPECT_EQ(itens[0]["IDITEMPLATAFORMA"].toString(), "i1");
                     EXPECT_EQ(itens[1]["CODITEM"].toInt(), 2);
                     EXPECT_EQ(itens[1]["CODCARDAPIO"].toInt(), 200);  // quote and blank removed
                     // The option line points at its item through CODPAI, which holds the item
                     // row's COD.
                     EXPECT_EQ(itens[1]["CODPAI"].toInt(), itens[0]["COD"].toInt());
                     EXPECT_DOUBLE_EQ(itens[1]["VALOR"].toDouble(), 7.0);  // 3.50 x the item's 2
                     auto conn = TestEnv::Conexao();
                     QSqlQuery q = conn->Exec("select NOME, CODE, TIPO, VALOR, VALORPAGO, PREPAGO, CODPAGVORSEL, TROCO "
                                              "from ifoodpagamentos");
                     ASSERT_TRUE(q.next());
                     // The text after "|" in methodInfo, uppercased and cut to 20 characters; the
                     // part before it, "cre", becomes CODE "CRE".
                     EXPECT_EQ(q.value(0).toString(), QString::fromUtf8("CARTÃO DE CRÉDITO NA"));
                     EXPECT_EQ(q.value(1).toString(), "CRE");
                     // TIPO and CODPAGVORSEL come from the CRE mapping, whose payment type 1 is
                     // CARTAO.
                     EXPECT_EQ(q.value(2).toString(), "CARTAO");
                     EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 43.5);
                     EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 43.5);
                     // A pending amount of 43.5 makes the payment not prepaid.
                     EXPECT_EQ(q.value(5).toString(), "N");
                     EXPECT_EQ(q.value(6).toString(), "1");
                     EXPECT_DOUBLE_EQ(q.value(7).toDouble(), 0);
                   }},
        ImportCase{"NeitherAmountSetMethodTypePrepaid", "VS",
                   [](QJsonObject& o) {
                     // Both amounts are zero, so the method's type PREPAID decides and PREPAGO is
                     // "S".
                     Definir(o, "payments",
                             QJsonDocument::fromJson(R"({"prepaid": 0, "pending": 0, "methods": [{"value": 43.5,
                                 "type": "PREPAID", "method": "CREDIT", "methodInfo": "Online"}]})")
                                 .object());
                   },
                   [](OdPedido&) { EXPECT_EQ(TestEnv::Valor("select PREPAGO from ifoodpagamentos").toString(), "S"); }},
        ImportCase{"NeitherAmountSetMethodTypePending", "VS",
                   [](QJsonObject& o) {
                     // With no amounts at all, the type PENDING gives "N".
                     Definir(o, "payments",
                             QJsonDocument::fromJson(R"({"methods": [{"value": 43.5, "type": "PENDING",
                                 "method": "CASH", "methodInfo": "din|Dinheiro"}]})")
                                 .object());
                   },
                   [](OdPedido&) { EXPECT_EQ(TestEnv::Valor("select PREPAGO from ifoodpagamentos").toString(), "N"); }},
        ImportCase{"AmountsDecideOverTheMethodType", "VS",
                   [](QJsonObject& o) {
                     // A pending amount of 43.5 wins over the type PREPAID.
                     Definir(o, "payments",
                             QJsonDocument::fromJson(R"({"prepaid": 0, "pending": 43.5, "methods": [{"value": 43.5,
                                 "type": "PREPAID", "method": "CREDIT", "methodInfo": "Online"}]})")
                                 .object());
                   },
                   [](OdPedido&) { EXPECT_EQ(TestEnv::Valor("select PREPAGO from ifoodpagamentos").toString(), "N"); }},
        ImportCase{"McReadsStreetNamesAndPricesOptionsByTheirOwnQuantity", "MC", {},
                   [](OdPedido& t) {
                     // MC takes streetName, streetNumber and neighborhood instead of street,
                     // number and district.
                     EXPECT_EQ(t.Cab("END").toString(), "Rua MC");
                     EXPECT_EQ(t.Cab("NUM").toString(), "20");
                     EXPECT_EQ(t.Cab("BAIRRO").toString(), "Bairro MC");
                     // MC prices an option by its own quantity: 3.5 × 1, not times the item's 2.
                     EXPECT_DOUBLE_EQ(t.Itens()[1]["VALOR"].toDouble(), 3.5);
                   }},
        ImportCase{"RpReadsStreetNames", "RP", {},
                   [](OdPedido& t) {
                     // RP also reads the street names, but multiplies the option by the item's
                     // quantity: 3.5 × 2 = 7.
                     EXPECT_EQ(t.Cab("END").toString(), "Rua MC");
                     EXPECT_DOUBLE_EQ(t.Itens()[1]["VALOR"].toDouble(), 7.0);
                   }},
        ImportCase{"DeliveryScheduled", "AM",
                   [](QJsonObject& o) {
                     // 20:00Z becomes 17:00 in -03:00, and the order is typed "A".
                     o["orderTiming"] = "SCHEDULED";
                     Definir(o, "delivery.estimatedDeliveryDateTime", "2024-03-14T20:00:00Z");
                   },
                   [](OdPedido& t) {
                     EXPECT_EQ(t.Cab("TIPOATENDIMENTO").toString(), "A");
                     EXPECT_EQ(t.Cab("DATAHORAENTREGA").toDateTime(), QDateTime(QDate(2024, 3, 14), QTime(17, 0, 0)));
                     EXPECT_EQ(t.Cab("END").toString(), "Rua A");
                   }},
        ImportCase{"Takeout", "DI",
                   [](QJsonObject& o) {
                     o["type"] = "TAKEOUT";
                     o.remove("orderTiming");
                     // The takeout time 18:30Z is stored as the delivery time, 15:30.
                     o["takeout"] = QJsonObject{{"takeoutDateTime", "2024-03-14T18:30:00Z"}};
                   },
                   [](OdPedido& t) {
                     EXPECT_EQ(t.Cab("TIPOATENDIMENTO").toString(), "E");
                     EXPECT_EQ(t.Cab("ENTREGAR").toString(), "N");
                     EXPECT_EQ(t.Cab("TIPOPEDIDO").toString(), "RETIRAR");
                     EXPECT_EQ(t.Cab("DATAHORAENTREGA").toDateTime(), QDateTime(QDate(2024, 3, 14), QTime(15, 30, 0)));
                   }},
        ImportCase{"IndoorComandaOnlyHasNoPayment", "MC",
                   [](QJsonObject& o) {
                     o["type"] = "INDOOR";
                     o["comanda"] = 12;
                     // An empty mesa with a comanda gives type "C" and MESA NULL.
                     o["mesa"] = "";
                   },
                   [](OdPedido& t) {
                     EXPECT_EQ(t.Cab("TIPOATENDIMENTO").toString(), "C");
                     EXPECT_EQ(t.Cab("COMANDA").toString(), "12");
                     EXPECT_TRUE(t.Cab("MESA").isNull());
                     // Eat-in orders store no payment row.
                     EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 0);
                     EXPECT_EQ(t.Cab("ETAPA").toInt(), 4);  // eat-in orders always pass
                   }},
        ImportCase{"IndoorComandaAndMesa", "MC",
                   [](QJsonObject& o) {
                     // Both comanda and mesa give type "CM".
                     o["type"] = "INDOOR";
                     o["comanda"] = "7";
                     o["mesa"] = "3";
                   },
                   [](OdPedido& t) {
                     EXPECT_EQ(t.Cab("TIPOATENDIMENTO").toString(), "CM");
                     EXPECT_EQ(t.Cab("MESA").toString(), "3");
                     EXPECT_EQ(t.Cab("COMANDA").toString(), "7");
                   }},
        ImportCase{"ChangeAndMethodInfoWithoutBar", "VS",
                   [](QJsonObject& o) {
                     // A changeFor of 100 on a value of 72.5 gives TROCO 100 − 72.5 = 27.5. A
                     // methodInfo without "|" is uppercased whole into NOME, and CODE stays empty.
                     Definir(o, "payments.methods",
                             QJsonArray{QJsonObject{{"value", 72.5}, {"changeFor", 100}, {"methodInfo", "din"}}});
                   },
                   [](OdPedido& t) {
                     EXPECT_DOUBLE_EQ(t.Cab("TROCO").toDouble(), 27.5);
                     auto conn = TestEnv::Conexao();
                     QSqlQuery q = conn->Exec("select NOME, CODE, VALORPAGO, TROCO from ifoodpagamentos");
                     ASSERT_TRUE(q.next());
                     EXPECT_EQ(q.value(0).toString(), "DIN");
                     EXPECT_EQ(q.value(1).toString(), "");
                     // The payment row stores the changeFor amount, 100, in both VALORPAGO and
                     // TROCO.
                     EXPECT_DOUBLE_EQ(q.value(2).toDouble(), 100);
                     EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 100);
                   }},
        ImportCase{"LongNameIsCut", "VS",
                   [](QJsonObject& o) { Definir(o, "customer.name", QString(60, 'N')); },
                   [](OdPedido& t) { EXPECT_EQ(t.Cab("CLIENTE").toString(), QString(44, 'N')); }},
        ImportCase{"UnregisteredAndNonNumericCodes", "VS",
                   [](QJsonObject& o) {
                     QJsonArray itens = o["items"].toArray();
                     // "999" has no catalogue product and "ABC-1" is no number.
                     itens.append(QJsonObject{{"id", "i2"}, {"name", "Sem cadastro"}, {"externalCode", "999"},
                                              {"quantity", 1}, {"unitPrice", QJsonObject{{"value", 5}}}});
                     itens.append(QJsonObject{{"id", "i3"}, {"name", "Código texto"}, {"externalCode", "ABC-1"},
                                              {"quantity", 1}, {"unitPrice", QJsonObject{{"value", 5}}}});
                     o["items"] = itens;
                   },
                   [](OdPedido& t) {
                     const auto itens = t.Itens();
                     ASSERT_EQ(itens.size(), 4u);
                     EXPECT_EQ(itens[2]["TIPO"].toString(), "X");
                     // An unknown numeric code keeps its number and the text code is stored as 0;
                     // both lines are typed "X".
                     EXPECT_EQ(itens[2]["CODCARDAPIO"].toInt(), 999);
                     EXPECT_EQ(itens[3]["TIPO"].toString(), "X");
                     EXPECT_EQ(itens[3]["CODCARDAPIO"].toInt(), 0);
                     EXPECT_EQ(t.Cab("ETAPA").toInt(), 4);  // unrecognised items still pass here
                   }},
        ImportCase{"ProductOptionStartsItsOwnGroup", "VS",
                   [](QJsonObject& o) {
                     // A mode-M pizza whose options are a flavour (301), a product (302) and an
                     // option (200). The product line breaks away as a top-level item, and the
                     // border that follows it goes under it.
                     o["items"] = QJsonArray{QJsonObject{
                         {"id", "i1"}, {"name", "Meia a meia"}, {"externalCode", "300"}, {"quantity", 1},
                         {"unitPrice", QJsonObject{{"value", 30}}},
                         {"options", QJsonArray{QJsonObject{{"id", "a"}, {"name", "Sabor A"}, {"externalCode", "301"},
                                                            {"quantity", 1}, {"unitPrice", QJsonObject{{"value", 30}}}},
                                                QJsonObject{{"id", "b"}, {"name", "Refri"}, {"externalCode", "302"},
                                                            {"quantity", 1}, {"unitPrice", QJsonObject{{"value", 6}}}},
                                                QJsonObject{{"id", "c"}, {"name", "Borda"}, {"externalCode", "200"},
                                                            {"quantity", 1}, {"unitPrice", QJsonObject{{"value", 2}}}}}}}};
                   },
                   [](OdPedido& t) {
                     const auto itens = t.Itens();
                     ASSERT_EQ(itens.size(), 4u);
                     // Mode "M" and CALCPRECOPROD "S" come from the catalogue's mode-M product
                     // 300.
                     EXPECT_EQ(itens[0]["PRODMODO"].toString(), "M");
                     EXPECT_EQ(itens[0]["CALCPRECOPROD"].toString(), "S");
                     EXPECT_EQ(itens[1]["CODPAI"].toInt(), itens[0]["COD"].toInt());  // flavour under the pizza
                     EXPECT_EQ(itens[2]["NOME"].toString(), "Refri");
                     // CODPAI 0 marks a top-level line.
                     EXPECT_EQ(itens[2]["CODPAI"].toInt(), 0);
                     EXPECT_EQ(itens[3]["CODPAI"].toInt(), itens[2]["COD"].toInt());  // the border under the product
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// An order shaped as the standard's own published example: a phone without
// the country code, the state in ISO 3166-2 form, a payment method whose
// methodInfo has no "|", the prices as value and currency.
QJsonObject PedidoExemploPadrao() {
  // Unchanged, this order stores DDD 11, FONE 99999-9999, UF SP and an empty payment CODE.
  const char* json = R"({
    "id": "ord-1", "type": "DELIVERY", "displayId": "4821", "sourceAppId": "app", "createdAt": "2024-03-14T12:34:56Z",
    "lastEvent": "CREATED", "orderTiming": "INSTANT", "preparationStartDateTime": "2024-03-14T12:34:56Z",
    "merchant": {"id": "m-1", "name": "Loja"},
    "items": [{"id": "it-1", "index": 0, "name": "Pizza", "externalCode": "100", "unit": "UN", "quantity": 1,
               "unitPrice": {"value": 40, "currency": "BRL"}, "totalPrice": {"value": 40, "currency": "BRL"}}],
    "otherFees": [{"name": "Taxa de entrega", "type": "DELIVERY_FEE", "receivedBy": "MERCHANT",
                   "price": {"value": 5, "currency": "BRL"}}],
    "discounts": [],
    "total": {"itemsPrice": {"value": 40, "currency": "BRL"}, "otherFees": {"value": 5, "currency": "BRL"},
              "discount": {"value": 0, "currency": "BRL"}, "orderAmount": {"value": 45, "currency": "BRL"}},
    "payments": {"prepaid": 45, "pending": 0,
                 "methods": [{"value": 45, "currency": "BRL", "type": "PREPAID", "method": "CREDIT",
                              "brand": "VISA", "methodInfo": "Visa"}]},
    "customer": {"id": "c-1", "phone": {"number": "11999999999", "extension": ""}, "documentNumber": "12345678900",
                 "name": "Jane Doe", "ordersCountOnMerchant": 1},
    "delivery": {"deliveredBy": "MERCHANT", "estimatedDeliveryDateTime": "2024-03-14T13:10:00Z",
                 "deliveryAddress": {"country": "BR", "state": "BR-SP", "city": "São Paulo", "district": "Moema",
                                     "street": "Plaza Avenue", "number": "100", "postalCode": "20111-000",
                                     "complement": "BL 02 AP 31", "reference": "Yellow House",
                                     "latitude": -23.54809, "longitude": -46.63638}}
  })";
  // Parsed as is; the id stays "ord-1".
  return QJsonDocument::fromJson(json).object();
}

// What the import stores of the customer's phone, the state and the payment
// code; nullptr stands for NULL.
struct ExemploCase {
  const char* name;
  std::function<void(QJsonObject&)> mudar;
  const char* ddd;
  const char* fone;
  const char* uf;
  const char* code;
};

class OdExemplo : public OdPedido, public ::testing::WithParamInterface<ExemploCase> {};

TEST_P(OdExemplo, StoresWhatTheMarketplaceMeans) {
  const ExemploCase& c = GetParam();
  DarToken("DI");
  Server->Responder("POST", Base("DI") + "/events/acknowledgment", {202, ""});
  QJsonObject o = PedidoExemploPadrao();
  // Each case edits one part of the example order; "AsPublished" edits nothing.
  if (c.mudar) c.mudar(o);
  Placeholder("ord-1", "DI");
  ASSERT_TRUE(OD->GetPedidoOD("DI", Json(o)));
  // A null expectation checks for NULL. Otherwise the value must be non-NULL and equal, so an
  // empty string and NULL are told apart.
  const auto confere = [](const QVariant& v, const char* esperado, const char* coluna) {
    if (!esperado) EXPECT_TRUE(v.isNull()) << coluna << " = " << v.toString().toStdString();
    else {
      EXPECT_FALSE(v.isNull()) << coluna;
      EXPECT_EQ(v.toString().toStdString(), esperado) << coluna;
    }
  };
  confere(Cab("DDD"), c.ddd, "DDD");
  confere(Cab("FONE"), c.fone, "FONE");
  confere(Cab("UF"), c.uf, "UF");
  confere(TestEnv::Valor("select CODE from ifoodpagamentos"), c.code, "CODE");
}

// Replaces only the phone number, keeping the rest of customer.phone.
void Fone(QJsonObject& o, const char* numero) { Definir(o, "customer.phone.number", numero); }
// Replaces only the delivery address's state.
void Estado(QJsonObject& o, const char* estado) { Definir(o, "delivery.deliveryAddress.state", estado); }

// "AreaCode55Without55" has eleven digits, read as area code 55 and a mobile number, not as a
// country code. A phone with no digits, or none at all, stores NULL in both columns. An unknown
// state stores an empty UF, not NULL. No methodInfo stores CODE NULL, where a methodInfo without
// "|" stores an empty one.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdExemplo,
    ::testing::Values(
        ExemploCase{"AsPublished", {}, "11", "99999-9999", "SP", ""},
        ExemploCase{"MobileWith55", [](QJsonObject& o) { Fone(o, "5511999999999"); }, "11", "99999-9999", "SP", ""},
        ExemploCase{"PlusBlanksBracketsHyphen", [](QJsonObject& o) { Fone(o, "+55 (11) 99999-9999"); }, "11",
                    "99999-9999", "SP", ""},
        ExemploCase{"BlanksAndBracketsWithout55", [](QJsonObject& o) { Fone(o, " (19) 98765 4321 "); }, "19",
                    "98765-4321", "SP", ""},
        ExemploCase{"LandlineWithout55", [](QJsonObject& o) { Fone(o, "1933334444"); }, "19", "3333-4444", "SP", ""},
        ExemploCase{"LandlineWith55", [](QJsonObject& o) { Fone(o, "55 19 3333-4444"); }, "19", "3333-4444", "SP", ""},
        ExemploCase{"AreaCode55Without55", [](QJsonObject& o) { Fone(o, "55999998888"); }, "55", "99999-8888", "SP",
                    ""},
        ExemploCase{"NoPhone", [](QJsonObject& o) { Definir(o, "customer.phone", QJsonValue::Undefined); }, nullptr,
                    nullptr, "SP", ""},
        ExemploCase{"PhoneWithoutDigits", [](QJsonObject& o) { Fone(o, "string"); }, nullptr, nullptr, "SP", ""},
        ExemploCase{"StateTwoLetters", [](QJsonObject& o) { Estado(o, "rj"); }, "11", "99999-9999", "RJ", ""},
        ExemploCase{"StateName", [](QJsonObject& o) { Estado(o, "Minas Gerais"); }, "11", "99999-9999", "MG", ""},
        ExemploCase{"StateIsoLowerCase", [](QJsonObject& o) { Estado(o, "br-ba"); }, "11", "99999-9999", "BA", ""},
        ExemploCase{"StateIsoUnknown", [](QJsonObject& o) { Estado(o, "BR-XX"); }, "11", "99999-9999", "", ""},
        ExemploCase{"StateUnknownName", [](QJsonObject& o) { Estado(o, "Atlântida"); }, "11", "99999-9999", "", ""},
        ExemploCase{"MethodInfoWithBar",
                    [](QJsonObject& o) {
                      // The method is copied out, changed and written back whole through Definir,
                      // since the array's elements are copies.
                      QJsonObject m = o["payments"].toObject()["methods"].toArray()[0].toObject();
                      m["methodInfo"] = "cre|Cartão";
                      Definir(o, "payments.methods", QJsonArray{m});
                    },
                    "11", "99999-9999", "SP", "CRE"},
        ExemploCase{"NoMethodInfo",
                    [](QJsonObject& o) {
                      QJsonObject m = o["payments"].toObject()["methods"].toArray()[0].toObject();
                      m.remove("methodInfo");
                      Definir(o, "payments.methods", QJsonArray{m});
                    },
                    "11", "99999-9999", "SP", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The product mode (which prices the line) by the code's number, leading
// zeros or not; the type by the code's text.
struct CodigoCase {
  const char* name;
  const char* externalCode;
  const char* produto;  // CODPERS of the catalogue's mode "M" product
  const char* tipo;
  const char* prodModo;
};

class OdCodigo : public OdPedido, public ::testing::WithParamInterface<CodigoCase> {};

TEST_P(OdCodigo, FindsTheProductOfTheNumber) {
  const CodigoCase& c = GetParam();
  // The mode-M product is registered under the case's CODPERS, which may differ from the code in
  // the order.
  TestEnv::Sql("insert into produtos (CODPERS, NOME, TIPO, PRODMODO, DEL) values (:c, 'Pizza', 'P', 'M', 'N')",
               {{":c", QString(c.produto)}});
  DarToken("DI");
  Server->Responder("POST", Base("DI") + "/events/acknowledgment", {202, ""});
  QJsonObject o = PedidoExemploPadrao();
  QJsonObject item = o["items"].toArray()[0].toObject();
  item["externalCode"] = c.externalCode;
  o["items"] = QJsonArray{item};
  Placeholder("ord-1", "DI");
  ASSERT_TRUE(OD->GetPedidoOD("DI", Json(o)));
  const auto itens = Itens();
  ASSERT_EQ(itens.size(), 1u);
  // CODCARDAPIO is the code's number, 7000 in each case, padded or not.
  EXPECT_EQ(itens[0]["CODCARDAPIO"].toInt(), 7000);
  // TIPO is "P" only when the code's text matches CODPERS exactly; padded on either side it is
  // "X".
  EXPECT_EQ(itens[0]["TIPO"].toString().toStdString(), c.tipo);
  // The mode is found by number, so padding still finds "M"; 70000 is another number and finds
  // none.
  EXPECT_EQ(itens[0]["PRODMODO"].toString().toStdString(), c.prodModo);
  // CALCPRECOPROD is "S" exactly when a mode was found, and empty otherwise.
  EXPECT_EQ(itens[0]["CALCPRECOPROD"].toString().toStdString(), *c.prodModo ? "S" : "");
}

// Padding on either side changes TIPO to "X" but not the mode; only "OtherNumber" misses it.
INSTANTIATE_TEST_SUITE_P(Tabela, OdCodigo,
                         ::testing::Values(CodigoCase{"Same", "7000", "7000", "P", "M"},
                                           CodigoCase{"PaddedProduct", "7000", "007000", "X", "M"},
                                           CodigoCase{"PaddedCode", "07000", "7000", "X", "M"},
                                           CodigoCase{"BothPadded", "0007000", "07000", "X", "M"},
                                           CodigoCase{"OtherNumber", "7000", "70000", "X", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Validation answers: stage, window, alert and acknowledgement.
struct ValidacaoCase {
  const char* name;
  std::function<void(QJsonObject&)> mudar;
  int etapa;
  const char* msg;
  // Whether the order is acknowledged; this also decides between the tray alert and a refresh of
  // the pending list.
  bool ack;
};

class OdValidacao : public OdPedido, public ::testing::WithParamInterface<ValidacaoCase> {};

TEST_P(OdValidacao, StageWindowAlertAndAcknowledgementFollowTheCheck) {
  const ValidacaoCase& c = GetParam();
  DarToken("VS");
  // Stays -1 if the acknowledgement never arrives.
  int linhasNoAck = -1;
  // Counts item rows at the moment the acknowledgement arrives, to show the order was written
  // first.
  Server->Handler("POST", "/merchant/v3/events/acknowledgment", [&](const TRecordedRequest&) {
    linhasNoAck = TestEnv::Contar("ifooddetmovimento");
    return TCannedReply{202, ""};
  });
  // PedidoBase passes validation unless a case's edit breaks it.
  QJsonObject o = PedidoBase();
  if (c.mudar) c.mudar(o);
  // The placeholder's event id is the one the acknowledgement must name.
  Placeholder("ord-1", "VS", "ev-77");
  ASSERT_TRUE(OD->GetPedidoOD("VS", Json(o)));
  EXPECT_EQ(Cab("ETAPA").toInt(), c.etapa);
  EXPECT_EQ(Cab("MSGETAPA").toString(), QString::fromUtf8(c.msg));
  const QStringList chamadas = Janela.Chamadas();
  // Valid orders raise the tray alert naming the short code and the customer; failing ones refresh
  // the pending list instead.
  EXPECT_EQ(!chamadas.filter("ShowAlertaTray(VS,Você tem um novo pedido\nPedido 1001 - Maria Souza)").isEmpty(), c.ack);
  EXPECT_EQ(chamadas.contains("ListarPedidosPendentes(true)"), !c.ack);
  // The new order is shown in every case, with its COD and "E".
  EXPECT_TRUE(chamadas.contains(QString("MostrarPedidoNovo(%1,E)").arg(Cab("COD").toInt())));
  const auto acks = Server->Requests("POST", "/merchant/v3/events/acknowledgment");
  ASSERT_EQ(acks.size(), c.ack ? 1u : 0u);
  if (c.ack) {
    EXPECT_EQ(acks[0].Body, R"([{"id":"ev-77","orderId":"ord-1","eventType":"CREATED"}])");
    EXPECT_GT(linhasNoAck, 0) << "acknowledged only after the order was stored";
  }
}

// Only a full pass reaches stage 4 and is acknowledged; an unrecognised payment or an empty item
// list stops at stage 3 with its own message.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdValidacao,
    ::testing::Values(ValidacaoCase{"Valid", {}, 4, "Pedido validado com sucesso!", true},
                      ValidacaoCase{"UnknownPayment",
                                    [](QJsonObject& o) {
                                      // "pix" has no mapping for VS, so the payment is
                                      // unrecognised and the order stays at stage 3 without an
                                      // acknowledgement.
                                      Definir(o, "payments.methods",
                                              QJsonArray{QJsonObject{{"value", 43.5}, {"methodInfo", "pix|Pix"}}});
                                    },
                                    3, "Pagamentos não reconhecidos no pedido", false},
                      ValidacaoCase{"NoItems", [](QJsonObject& o) { o["items"] = QJsonArray{}; }, 3,
                                    "Sem Itens no pedido", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed import must leave nothing that blocks a later one; the later runs show that repeating a
// successful import changes nothing.
TEST_F(OdPedido, AFailingImportLeavesThePlaceholderAndASecondRunWritesNothingTwice) {
  DarToken("VS");
  Server->Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
  Placeholder("ord-1", "VS");
  QJsonObject ruim = PedidoBase();
  // Undefined makes Definir remove total.discount.
  Definir(ruim, "total.discount", QJsonValue(QJsonValue::Undefined));
  EXPECT_FALSE(OD->GetPedidoOD("VS", Json(ruim)));
  // The placeholder keeps STATUS 'X' and its stage 2, so a later import can still fill it.
  EXPECT_EQ(Cab("STATUS").toString(), "X");
  EXPECT_EQ(Cab("ETAPA").toInt(), 2);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento") + TestEnv::Contar("ifoodpagamentos"), 0);
  // The log names the path of the missing field, total.discount.value.
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='ord-1' and INFO like 'Erro (GetPedidoOD)%total.discount.value%'"),
            1);
  EXPECT_TRUE(Server->Requests().empty());

  // The same order twice: the second import adds no rows, no acknowledgement and no alert, so the
  // totals stay at the first import's 2 items and 1 payment.
  ASSERT_TRUE(OD->GetPedidoOD("VS", Json(PedidoBase())));
  ASSERT_TRUE(OD->GetPedidoOD("VS", Json(PedidoBase())));
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(Server->Requests("POST", "/merchant/v3/events/acknowledgment").size(), 1u);
  EXPECT_EQ(Janela.Chamadas().filter("ShowAlertaTray").size(), 1);
}

// The order's date-times in the restaurant's time (Setup.ini FUSO): a text
// that carries its zone is that moment, one without a zone is taken as
// written. Each text stands for createdAt and the estimated delivery time.
TEST_F(OdPedido, DateTimesAreStoredInTheRestaurantsTime) {
  // Each text is checked under both FUSO settings below.
  struct Caso {
    const char* texto;
    const char* menos3;  // stored with FUSO "-03:00"
    const char* mais1;   // stored with FUSO "+01:00"
  };
  // "Z", "+00:00" and "-03:00" can name the same moment: 12:34:56Z is 09:34:56 under FUSO -03:00
  // and 13:34:56 under +01:00. Fractions of a second are dropped, and 00:30Z becomes 21:30 of the
  // previous day under -03:00.
  const Caso casos[] = {
      {"2024-03-14T12:34:56Z", "2024-03-14 09:34:56", "2024-03-14 13:34:56"},
      {"2024-03-14T12:34:56+00:00", "2024-03-14 09:34:56", "2024-03-14 13:34:56"},
      {"2024-03-14T09:34:56-03:00", "2024-03-14 09:34:56", "2024-03-14 13:34:56"},
      {"2024-03-14T12:34:56.987Z", "2024-03-14 09:34:56", "2024-03-14 13:34:56"},
      {"2024-03-14T09:34:56.123456-03:00", "2024-03-14 09:34:56", "2024-03-14 13:34:56"},
      {"2024-03-14T12:34:56", "2024-03-14 12:34:56", "2024-03-14 12:34:56"},
      {"2024-03-14T12:34:56.987", "2024-03-14 12:34:56", "2024-03-14 12:34:56"},
      {"2024-03-15T00:30:00Z", "2024-03-14 21:30:00", "2024-03-15 01:30:00"},
      {"2024-03-14T23:30:00Z", "2024-03-14 20:30:00", "2024-03-15 00:30:00"},
      {"2024-12-31T23:30:00-01:00", "2024-12-31 21:30:00", "2025-01-01 01:30:00"},
      // A tail that is no zone: the time as written, as ever.
      {"2024-03-14T12:34:56 UTC", "2024-03-14 12:34:56", "2024-03-14 12:34:56"},
  };
  DarToken("VS");
  Server->Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
  // Numbers the ids across both FUSO rounds so each import gets a fresh order, fz-1 to fz-22.
  int n = 0;
  for (const char* fuso : {"-03:00", "+01:00"}) {
    // FUSO changes between rounds, and each import must use the value current at that time.
    Work->Setup("CONFIG", "FUSO", fuso);
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.texto) + " with FUSO " + fuso);
      const QString id = QString("fz-%1").arg(++n);
      QJsonObject o = PedidoBase(id);
      o["createdAt"] = c.texto;
      // Both date-times get the same text, so both columns are checked against one expected value.
      Definir(o, "delivery.estimatedDeliveryDateTime", c.texto);
      Placeholder(id, "VS");
      ASSERT_TRUE(OD->GetPedidoOD("VS", Json(o)));
      const QString esperado = QString(fuso) == "-03:00" ? c.menos3 : c.mais1;
      EXPECT_EQ(Cab("DATAHORAPEDIDO", id).toDateTime().toString("yyyy-MM-dd HH:mm:ss"), esperado);
      EXPECT_EQ(Cab("DATAHORAENTREGA", id).toDateTime().toString("yyyy-MM-dd HH:mm:ss"), esperado);
    }
  }
}

// An Open Delivery order and an iFood order created at the same instant show
// the same time.
TEST_F(OdPedido, SameInstantAsAnIfoodOrderSameTime) {
  // Both orders go through their own importers and are compared in stored time.
  DarToken("VS");
  Server->Responder("POST", "/merchant/v3/events/acknowledgment", {202, ""});
  QJsonObject od = PedidoBase("od-1");
  // The same instant as the IF order's createdAt below, which also carries milliseconds.
  od["createdAt"] = "2024-03-06T13:05:09Z";
  Placeholder("od-1", "VS");
  ASSERT_TRUE(OD->GetPedidoOD("VS", Json(od)));

  const char* ifood = R"({
    "id": "if-1", "displayId": "1234", "createdAt": "2024-03-06T13:05:09.123Z",
    "orderType": "DELIVERY", "orderTiming": "IMMEDIATE",
    "delivery": {"deliveryAddress": {"streetName": "Rua A", "streetNumber": "10", "neighborhood": "Centro",
                 "city": "Campinas", "state": "SP", "postalCode": "13010000"}},
    "customer": {"id": "cli-1", "name": "Maria", "phone": {"number": "0800 123", "localizer": "12345678"}},
    "total": {"subTotal": 40, "deliveryFee": 5, "orderAmount": 45},
    "items": [{"externalCode": "100", "name": "Pizza", "quantity": 1, "unitPrice": 40, "optionsPrice": 0,
               "price": 40, "options": []}],
    "payments": {"prepaid": 45, "methods": [{"method": "CREDIT", "type": "ONLINE", "value": 45}]}
  })";
  TIfood iFood(*Contexto);
  // The TIfood importer reads the text under the TESTE word, without any placeholder row.
  const TResultadoEntrada r = iFood.GetPedidoIF30("TESTE", {}, QString::fromUtf8(ifood));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();

  const QDateTime hora = Cab("DATAHORAPEDIDO", "od-1").toDateTime();
  // 13:05:09Z becomes 10:05:09, with the milliseconds dropped.
  EXPECT_EQ(hora, QDateTime(QDate(2024, 3, 6), QTime(10, 5, 9)));
  EXPECT_EQ(Cab("DATAHORAPEDIDO", "if-1").toDateTime(), hora);
}

TEST_F(OdPedido, TestWordsImportTheGivenTextAgain) {
  // No placeholder, token or acknowledgement reply is set up before these imports.
  ASSERT_TRUE(OD->GetPedidoOD("DI", "TESTE1", Json(PedidoBase("t-1"))));
  // The JSON test window's road through the platform interface.
  ASSERT_TRUE(OD->ImportarJson("DI", "TESTE2", Json(PedidoBase("t-1")), {}));
  // Importing id t-1 again leaves one header row and 2 item lines, not 4.
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='t-1' and PLATAFORMA='DI' and STATUS='P'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 2);
  EXPECT_EQ(Cab("ETAPA", "t-1").toInt(), 4);
}

// ---------------------------------------------------------------------------
// Actions and cancellation

struct AcaoCase {
  const char* name;
  const char* acao;
  int status;  // 0: no reply
  bool ok;
  // Stage after the call: only a successful confirm moves it from 4 to 5.
  int etapa;
};

class OdAcao : public OdPedido, public ::testing::WithParamInterface<AcaoCase> {};

// Each case sends one action to the VS order ord-1 and checks the result, the stage and the log.
TEST_P(OdAcao, AnswersTrueOnlyForATwoHundredAndConfirmMovesToStageFive) {
  const AcaoCase c = GetParam();
  DarToken("VS");
  // The restaurant's clock at 09:34:56 -03:00: the word carries the moment in UTC.
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 14), QTime(9, 34, 56, 789), Qt::OffsetFromUTC, -3 * 3600));
  // The order sits at stage 4, the stage a validated order reaches.
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('ord-1', 'VS', 'P', 4)");
  const std::string caminho = std::string("/merchant/v3/orders/ord-1/") + c.acao;
  // A base URL that gets no reply makes the no-reply case.
  if (c.status == 0) OD->ConfigOD().Alterar([](TConfiguracaoOpenDelivery& s) { s.UrlBaseVS = "http://127.0.0.1:1/"; });
  else Server->Responder("POST", caminho, {c.status, "{}"});

  // Acao posts to <base>/merchant/v3/orders/ord-1/<action> for VS.
  const TResultadoAcao r = OD->Acao("VS", c.acao, "ord-1");

  EXPECT_EQ(r.Ok, c.ok);
  // StatusCode is 0 when nothing answered.
  EXPECT_EQ(r.StatusCode, c.status);
  // Dispatch, readyForPickup and delivered leave the stage at 4 even when Ok.
  EXPECT_EQ(Cab("ETAPA").toInt(), c.etapa);
  if (c.status) {
    const auto reqs = Server->Requests("POST", caminho);
    ASSERT_EQ(reqs.size(), 1u);
    // The body's createdAt is the clock in UTC without milliseconds: 09:34:56.789 at -03:00 is
    // 12:34:56Z. Reason and orderExternalCode are the literal "string".
    EXPECT_EQ(reqs[0].Body, R"({"reason": "string","createdAt": "2024-03-14T12:34:56Z","orderExternalCode": "string"})");
    // Logged with the action's name followed by a carriage return, along with the reply's status.
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like :i and STATUSCODE=:s",
                              {{":i", QString("Request de Ações | ") + c.acao + " | \r%"}, {":s", c.status}}),
              1);
  } else {
    // Without a reply, the error form of the log is written instead.
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO like 'Request de Ações Erro |%'"), 1);
  }
}

// Any of 200, 202 and 204 is Ok; a 409, a 500 or no reply is not, and the stage stays at 4.
INSTANTIATE_TEST_SUITE_P(Tabela, OdAcao,
                         ::testing::Values(AcaoCase{"Confirm200", "confirm", 200, true, 5},
                                           AcaoCase{"Confirm202", "confirm", 202, true, 5},
                                           AcaoCase{"Confirm204", "confirm", 204, true, 5},
                                           AcaoCase{"Confirm409", "confirm", 409, false, 4},
                                           AcaoCase{"Confirm500", "confirm", 500, false, 4},
                                           AcaoCase{"ConfirmNoReply", "confirm", 0, false, 4},
                                           AcaoCase{"Dispatch200", "dispatch", 200, true, 4},
                                           AcaoCase{"ReadyForPickup409", "readyForPickup", 409, false, 4},
                                           AcaoCase{"Delivered202", "delivered", 202, true, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OdPedido, AmActionsUseTheirPrefixAndWithoutTokenOrForRappiNothingIsSent) {
  // MC has no token here, so nothing is sent.
  EXPECT_FALSE(OD->Acao("MC", "confirm", "ord-1").Ok);
  DarToken("RP");
  // RP sends no action and no cancellation, even with a token.
  EXPECT_FALSE(OD->Acao("RP", "confirm", "ord-1").Ok);
  EXPECT_FALSE(OD->Cancelar("RP", "ord-1", "m", "c", "MANUAL").Ok);
  EXPECT_TRUE(Server->Requests().empty());
  DarToken("AM");
  Server->Responder("POST", "/v1/orders/ord-1/dispatch", {200, "{}"});
  // AM actions go under its /v1 prefix.
  EXPECT_TRUE(OD->Acao("AM", "dispatch", "ord-1").Ok);
  EXPECT_EQ(Server->Requests("POST", "/v1/orders/ord-1/dispatch").size(), 1u);
}

struct CancelCase {
  const char* name;
  const char* plat;
  // The cancellation path; for AM it has no /v1 prefix, unlike its actions.
  const char* caminho;
  int status;
  const char* body;
  bool ok;
  // Whether the window's failure message is expected.
  bool mensagem;
};

class OdCancelamento : public OdPedido, public ::testing::WithParamInterface<CancelCase> {};

// Cancels ord-1 on one platform while an IF row shares its code, then checks the body, both rows
// and the window.
TEST_P(OdCancelamento, MarksOnlyThatPlatformsOrderWhenTheMarketplaceTakesIt) {
  const CancelCase c = GetParam();
  DarToken(c.plat);
  // A row with the same code for another platform ('IF'), to show that only the calling platform's
  // row is marked.
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, ETAPA) values ('ord-1', :p, 'A', 5), "
               "('ord-1', 'IF', 'A', NULL)",
               {{":p", QString(c.plat)}});
  Server->Responder("POST", c.caminho, {c.status, c.body});

  // The reason carries a quote and a newline, which the body must escape.
  const TResultadoAcao r = OD->Cancelar(c.plat, "ord-1", "Cliente \"desistiu\"\nsem estoque", "501", "MANUAL");

  EXPECT_EQ(r.Ok, c.ok);
  const auto reqs = Server->Requests("POST", c.caminho);
  ASSERT_EQ(reqs.size(), 1u);
  // The quote and the newline go out escaped, and code and mode are passed as given.
  EXPECT_EQ(reqs[0].Body, R"({"reason": "Cliente \"desistiu\"\nsem estoque","code": "501","mode": "MANUAL"})");
  // CANACEITO when the marketplace took it; otherwise the row keeps 'A'.
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where PLATAFORMA=:p", {{":p", QString(c.plat)}}).toString(),
            c.ok ? "CANACEITO" : "A");
  EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where PLATAFORMA='IF'").toString(), "A");
  // The message names the order (it has no short code or customer here).
  EXPECT_EQ(Janela.Chamadas().contains("Mensagem(1,Não foi possível realizar o cancelamento.\nPedido ord-1)"),
            c.mensagem);
}

// A 200 counts only when its body's id is the order's, and a 202 counts with an empty body. A 200
// naming another order is not Ok yet shows no message; only the refused 422 shows one.
INSTANTIATE_TEST_SUITE_P(
    Tabela, OdCancelamento,
    ::testing::Values(
        CancelCase{"SameId", "VS", "/merchant/v3/orders/ord-1/requestCancellation", 200, R"({"id":"ord-1"})", true, false},
        CancelCase{"AnotherId", "MC", "/v2/orders/ord-1/requestCancellation", 200, R"({"id":"ord-2"})", false, false},
        CancelCase{"Accepted202", "MC", "/v2/orders/ord-1/requestCancellation", 202, "", true, false},
        CancelCase{"AmWithoutPrefix", "AM", "/orders/ord-1/requestCancellation", 202, "", true, false},
        CancelCase{"Refused", "VS", "/merchant/v3/orders/ord-1/requestCancellation", 422, R"({"erro":1})", false,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The typed actions in Open Delivery's words: Vorsel Delivery's order goes
// out as ready for pickup, then dispatched (the last answer counts); Delivery
// InBox is told nothing when the order closes.
TEST_F(OdPedido, TypedActionsSendTheMarketplacesWords) {
  DarToken("VS");
  DarToken("DI");
  Server->Responder("POST", "/merchant/v3/orders/ord-1/readyForPickup", {200, "{}"});
  // readyForPickup succeeds and dispatch is refused; the result is dispatch's 409.
  Server->Responder("POST", "/merchant/v3/orders/ord-1/dispatch", {409, "{}"});
  const TResultadoAcao transito = OD->EmTransito({"VS", "ord-1"});
  EXPECT_FALSE(transito.Ok);
  EXPECT_EQ(transito.StatusCode, 409);
  ASSERT_EQ(Server->Requests().size(), 2u);
  EXPECT_EQ(Server->Requests()[0].Path, "/merchant/v3/orders/ord-1/readyForPickup");
  EXPECT_EQ(Server->Requests()[1].Path, "/merchant/v3/orders/ord-1/dispatch");

  // DI's Finalizar and ReconhecerPedido return Ok without sending any request, so the count stays
  // at 2.
  EXPECT_TRUE(OD->Finalizar({"DI", "ord-1"}).Ok);
  EXPECT_TRUE(OD->ReconhecerPedido({"DI", "ord-1", "ev-1"}).Ok);
  EXPECT_EQ(Server->Requests().size(), 2u);
}
