// Aiqfome token, order list and staged fetch, import and actions against a
// fake Aiqfome server and the test database.
#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/Log.h"
#include "core/infra/EsperaFalhas.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"
#include "integrations/MarketplaceFixture.h"
#include "integrations/aiqfome/Aiqfome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Compact JSON, so a reply body is the plain serialized object.
std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// A delivery order paid on delivery: one item with a mandatory part, an
// additional part and a sub-item. patch is merged member by member.
QJsonObject PedidoAF(const QString& id = "1001", const char* patch = "{}") {
  // The amounts agree: subtotal 39.5 + delivery 5 − coupon 2 = total 42.5. The item is 10 × 2. The
  // mandatory part has a sku padded with spaces, and the sub-item has an empty sku. The id 0 is
  // replaced below.
  const char* json = R"({
    "id": 0, "is_read": false, "is_cancelled": false, "created_at": "2024-03-05T14:07:09",
    "is_pickup": false, "pickup_at": null, "is_aiqentrega_delivery": false,
    "user": {"name": "Bruna", "surname": "Lima", "document_receipt": "12345678900", "email": "bruna@x.com",
             "address": {"phone": "(44) 99999-8888", "street_name": "Rua A", "number": "30",
                         "city_name": "Maringá", "state_uf": "PR", "neighborhood_name": "Zona 7",
                         "reference": "esquina", "complement": "casa"}},
    "payment_method": {"coupon_value": 2, "delivery_tax": 5, "subtotal": 39.5, "total": 42.5,
                       "name": "Dinheiro", "pre_paid": false},
    "order_observations": "sem cebola",
    "items": [{"sku": "10", "name": "Açaí", "unit_value": 10, "quantity": 2, "observations": "bem gelado",
               "order_mandatory_items": [{"sku": " 20 ", "name": "Tigela 500", "value": 1.5}],
               "order_additional_items": [{"sku": "21", "name": "Leite Ninho", "value": 2}],
               "order_item_subitems": [{"sku": "", "name": "Colher"}]}]
  })";
  QJsonObject o = QJsonDocument::fromJson(json).object();
  // The id goes in as a number, as the list and order replies carry it.
  o["id"] = id.toLongLong();
  return Mesclar(o, QJsonDocument::fromJson(patch).object());
}

// The order endpoint's reply, with the order under "data".
std::string Resposta(const QJsonObject& pedido) { return Json(QJsonObject{{"data", pedido}}); }

// The list reply: a "data" array of objects holding a numeric order_id.
std::string Lista(const QStringList& ids) {
  QJsonArray a;
  for (const QString& id : ids) a.append(QJsonObject{{"order_id", id.toLongLong()}});
  return Json(QJsonObject{{"data", a}});
}

// The grant reply, with the token under data.access_token.
std::string Token(const char* t) { return Json(QJsonObject{{"data", QJsonObject{{"access_token", t}}}}); }

class AiqfomeBase : public TMarketplaceTest {
protected:
  // Without a database the setup stops early. Otherwise it points the base URL (ending in a slash)
  // at the fake server and answers every grant with tok-1. It then builds the state and the
  // object, and fixes the clock so token age and waits move only with Avancar.
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("AIQFOME", "URLBASE", Server->Url() + "/alfredo/");
    Work->Instalacao("AIQFOME", "CLIENTSECRET", "segredo-af");
    Work->Instalacao("AIQFOME", "USERAGENT", "dev@restaurante.com");
    Server->Responder("POST", "/alfredo/auth/token", {200, Token("tok-1")});
    CriarEstado();
    CriarAf();
    TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0)));
  }
  // A new object with the store's login.
  void CriarAf() {
    // Replaces the object, dropping any token, wait or running list held by the previous one.
    Af = std::make_unique<TAiqfome>(*Contexto);
    Af->ConfigAF().Alterar([](TConfiguracaoAiqfome& s) {
      s.EmailAF = "loja@af.com";
      // The double quote in the password must come out escaped in the grant body.
      s.SenhaAF = "s\"nha";
    });
  }
  void TearDown() override {
    // The object goes first, before the base tears down the context it was built on.
    Af.reset();
    TMarketplaceTest::TearDown();
  }
  void Avancar(int segundos) { TRelogioTeste::Adiantar(segundos); }
  // The window calls left after removing memo lines, connection status and placeholder-timer
  // switches: the order announcements in order.
  QStringList Anuncios() const {
    QStringList r;
    for (const QString& c : Janela.Chamadas())
      if (!c.startsWith("Memo") && !c.startsWith("StatusConexao") &&
          !c.startsWith("AtivarTimerPlataforma(TimerPedidoIncompletoAF)"))
        r << c;
    return r;
  }
  // An empty string when there is no row, which the tables below use as "no row".
  QString Status(const QString& id) {
    return TestEnv::Valor("SELECT STATUS FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA='AF'", {{":c", id}})
        .toString();
  }
  int Cod(const QString& id) {
    return TestEnv::Valor("SELECT COD FROM ifoodmovimento WHERE CODPEDIDO=:c AND PLATAFORMA='AF'", {{":c", id}}).toInt();
  }
  // Ticks of the placeholder timer while the program switches it on.
  static void Baixar(TAiqfome& af, const TRecordingMainWindow& janela, int& ativacoes) {
    // Stands in for the placeholder timer. Each pass runs one tick while the count of timer
    // switches has grown since the last look, up to 50 passes. The count is kept by reference, so
    // a later call reacts only to new switches.
    for (int i = 0; i < 50 && janela.Chamadas().count("AtivarTimerPlataforma(TimerPedidoIncompletoAF)") > ativacoes; ++i) {
      ativacoes = janela.Chamadas().count("AtivarTimerPlataforma(TimerPedidoIncompletoAF)");
      af.ProcessarPedidoIncompletoAF();
    }
  }
  void Baixar() { Baixar(*Af, Janela, FAtivacoes); }

  std::unique_ptr<TAiqfome> Af;
  int FAtivacoes = 0;
};

// ---------------------------------------------------------------------------
// Token

TEST_F(AiqfomeBase, TheTokenRequestCarriesTheAppCredentialsAndTheStoreLogin) {
  // The grant uses Basic credentials from the app id and secret, plus the user-agent setting and a
  // JSON body with the store login. The token is stored with a Bearer prefix, the connection shows
  // as up, and the token text never reaches the memo log.
  ASSERT_TRUE(Af->TokenAF());
  const auto r = Server->Requests("POST", "/alfredo/auth/token");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Header("Authorization"), "Basic " + QByteArray("quorna:segredo-af").toBase64().toStdString());
  EXPECT_EQ(r[0].Header("Aiq-User-Agent"), "dev@restaurante.com");
  EXPECT_EQ(r[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(r[0].Header("Accept"), "*/*");
  EXPECT_EQ(r[0].Body, R"({"username":"loja@af.com","password":"s\"nha"})");
  EXPECT_EQ(Af->EstadoAF().Token.Texto(), "Bearer tok-1");
  EXPECT_TRUE(Janela.Chamadas().contains("StatusConexaoPlataforma(AF,true)"));
  for (const QString& l : Janela.Memo("MemoLogAF")) EXPECT_FALSE(l.contains("tok-1")) << l.toStdString();
}

// Traced from the table, a token is kept for 29 minutes and renewed at 30. A failed renewal keeps
// the old one. After a first failure, nothing comes at 15 s but a request comes at 31 s; after a
// second failure, nothing comes at 31 s but one comes at 61 s. A refused first grant leaves no
// token until the wait passes.
TEST_F(AiqfomeBase, ATokenIsAskedForOnlyWhenNoneIsHeldItIsOldOrARequestFailedLongEnoughAgo) {
  struct Passo {
    int Segundos;          // clock moved before the tick
    int Status;            // what the token request answers from here on (0: unchanged)
    int Pedidos;           // token requests so far
    const char* Token;     // af_token afterwards
  };
  struct Caso {
    const char* Nome;
    std::vector<Passo> Passos;
  } casos[] = {
      {"nenhum, depois valido", {{0, 0, 1, "Bearer tok-1"}, {15, 0, 1, "Bearer tok-1"}, {29 * 60, 0, 1, "Bearer tok-1"}}},
      {"30 minutos", {{0, 0, 1, "Bearer tok-1"}, {30 * 60, 0, 2, "Bearer tok-1"}, {15, 0, 2, "Bearer tok-1"}}},
      {"falha guarda o token e espera",
       {{0, 0, 1, "Bearer tok-1"}, {30 * 60, 500, 2, "Bearer tok-1"}, {15, 0, 2, "Bearer tok-1"},
        {16, 0, 3, "Bearer tok-1"}, {31, 0, 3, "Bearer tok-1"}, {30, 0, 4, "Bearer tok-1"}}},
      {"sem token e recusado", {{0, 401, 1, ""}, {15, 0, 1, ""}, {16, 200, 2, "Bearer tok-1"}}},
  };
  // The server's handler reads it, so the current answer is shared as an atomic.
  std::atomic_int status{200};
  Server->Handler("POST", "/alfredo/auth/token", [&status](const TRecordedRequest&) {
    return TCannedReply{status.load(), status.load() == 200 ? Token("tok-1") : "{}"};
  });
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.Nome);
    // Requests pile up across cases because the server is not cleared, so each case counts from
    // its own baseline.
    const size_t antes = Server->Requests("POST", "/alfredo/auth/token").size();
    status = 200;
    // A fresh object with no token, so no token or wait carries over from the previous case.
    CriarAf();
    Af->EstadoAF().Token.Limpar();
    int n = 0;
    for (const Passo& p : c.Passos) {
      SCOPED_TRACE(++n);
      Avancar(p.Segundos);
      // A step with 0 keeps whatever the grant answered before.
      if (p.Status) status = p.Status;
      // The periodic token tick.
      Af->Token("AF");
      EXPECT_EQ(Server->Requests("POST", "/alfredo/auth/token").size() - antes, static_cast<size_t>(p.Pedidos));
      EXPECT_EQ(Af->EstadoAF().Token.Texto(), p.Token);
    }
  }
}

// ---------------------------------------------------------------------------
// List and staged fetch

const std::string kOrders = "/alfredo/orders";

// Ids stored in any status are not downloaded again. A failed or unreadable list leaves no row. A
// failed, unreadable or mismatched download, or a failed import, leaves the placeholder at X. A
// read or cancelled order ends at R with no alert. Each new order shows one tray alert, one
// acceptance and one window, and no row ever gets an ETAPA.
TEST_F(AiqfomeBase, ListAndDownloadRepliesToRowsAlertsAndAcceptance) {
  struct Download {
    const char* Id;
    int Status;
    std::string Body;  // empty: the standard order with that id
  };
  struct Caso {
    const char* Nome;
    std::vector<std::pair<const char*, const char*>> Guardados;  // id, STATUS before the list
    int StatusLista;
    std::string Lista;
    std::vector<Download> Downloads;
    std::vector<std::pair<const char*, const char*>> Esperado;  // id, STATUS after ("" = no row)
    int Alertas;
  } casos[] = {
      {"novos", {}, 200, Lista({"1001", "1002"}), {{"1001", 200, ""}, {"1002", 200, ""}},
       {{"1001", "P"}, {"1002", "P"}}, 2},
      {"guardados em qualquer status", {{"1001", "A"}, {"1002", "R"}, {"1003", "T"}}, 200,
       Lista({"1001", "1002", "1003"}), {}, {{"1001", "A"}, {"1002", "R"}, {"1003", "T"}}, 0},
      {"lista 401", {}, 401, "{}", {}, {{"1001", ""}}, 0},
      {"lista 503", {}, 503, "{}", {}, {{"1001", ""}}, 0},
      {"lista ilegivel", {}, 200, "<html>erro</html>", {}, {{"1001", ""}}, 0},
      {"download 503", {}, 200, Lista({"1001", "1002"}), {{"1001", 503, "{}"}, {"1002", 200, ""}},
       {{"1001", "X"}, {"1002", "P"}}, 1},
      {"download ilegivel", {}, 200, Lista({"1001"}), {{"1001", 200, "{\"data\":"}}, {{"1001", "X"}}, 0},
      {"download de outro pedido", {}, 200, Lista({"1001"}), {{"1001", 200, Resposta(PedidoAF("1009"))}},
       {{"1001", "X"}, {"1009", ""}}, 0},
      {"import falha", {}, 200, Lista({"1001"}), {{"1001", 200, Resposta(PedidoAF("1001", R"({"items": []})"))}},
       {{"1001", "X"}}, 0},
      {"lido", {}, 200, Lista({"1001"}), {{"1001", 200, Resposta(PedidoAF("1001", R"({"is_read": true})"))}},
       {{"1001", "R"}}, 0},
      {"cancelado", {}, 200, Lista({"1001"}),
       {{"1001", 200, Resposta(PedidoAF("1001", R"({"is_cancelled": true})"))}}, {{"1001", "R"}}, 0},
  };
  // Auto-accept is on, so every new order also calls AceitarPedido.
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.Nome);
    // Each case gets its own database, server, window, context and object, so its counts start at
    // zero.
    TestEnv::LimparBanco();
    Server->Limpar();
    Server->Responder("POST", "/alfredo/auth/token", {200, Token("tok-1")});
    TRecordingMainWindow janela;
    TAppContext contexto{*Estado, janela, Plataformas, Conexoes, Cliente()};
    TAiqfome af(contexto);
    int ativacoes = 0;
    // A stored token, so listing needs no grant; the 401 case shows the single renewal and retry.
    af.EstadoAF().Token.Definir("Bearer tok-0");
    for (const auto& [id, status] : c.Guardados)
      TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES (:c, 'AF', :s)",
                   {{":c", id}, {":s", status}});
    Server->Responder("GET", kOrders, {c.StatusLista, c.Lista});
    for (const Download& d : c.Downloads)
      Server->Responder("GET", kOrders + "/" + d.Id, {d.Status, d.Body.empty() ? Resposta(PedidoAF(d.Id)) : d.Body});

    af.ListarPedidosAF();
    Baixar(af, janela, ativacoes);

    for (const auto& [id, status] : c.Esperado) EXPECT_EQ(Status(id), status) << id;
    EXPECT_EQ(janela.Chamadas().filter("ShowAlertaTray(AiqFome,Você tem um novo pedido\nPedido ").size(), c.Alertas);
    EXPECT_EQ(janela.Chamadas().filter("AceitarPedido(").size(), c.Alertas);
    EXPECT_EQ(janela.Chamadas().filter("MostrarPedidoNovo(").size(), c.Alertas);
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AF' AND ETAPA IS NOT NULL"), 0);
    for (const auto& r : Server->Requests("GET", kOrders)) EXPECT_EQ(r.Header("Aiq-User-Agent"), "dev@restaurante.com");
    if (c.StatusLista == 401) {
      EXPECT_EQ(Server->Requests("POST", "/alfredo/auth/token").size(), 1u) << "a 401 renews the token once";
      const auto l = Server->Requests("GET", kOrders);
      ASSERT_EQ(l.size(), 2u);
      EXPECT_EQ(l[0].Header("Authorization"), "Bearer tok-0");
      EXPECT_EQ(l[1].Header("Authorization"), "Bearer tok-1");
    }
  }
}

// The list writes three X placeholders before any download. The ticks then download in order: 1001
// fails and stays X, while 1002 and 1003 are completed and announced. The failed one is not asked
// for again until a list after its wait. Stored ones are never downloaded again, and a list with
// nothing new changes nothing.
TEST_F(AiqfomeBase, AnOrderArrivesWholeOnceAndAFailedDownloadWaitsForTheNextList) {
  Work->Setup("GERAL", "ACEITARPEDIDOAUTO", "S");
  Af->EstadoAF().Token.Definir("Bearer tok-0");
  Server->Responder("GET", kOrders, {200, Lista({"1001", "1002", "1003"})});
  Server->Responder("GET", kOrders + "/1001", {503, "{}"});
  Server->Responder("GET", kOrders + "/1002", {200, Resposta(PedidoAF("1002"))});
  Server->Responder("GET", kOrders + "/1003", {200, Resposta(PedidoAF("1003"))});

  ASSERT_TRUE(Af->ListarPedidosAF());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AF' AND STATUS='X'"), 3);
  Baixar();
  // The oldest failed; the others went on after it.
  EXPECT_EQ(Status("1001"), "X");
  EXPECT_EQ(Status("1002"), "P");
  EXPECT_EQ(Status("1003"), "P");
  // Further ticks do not download the failed one again before the next list.
  Af->ProcessarPedidoIncompletoAF();
  EXPECT_EQ(Server->Requests("GET", kOrders + "/1001").size(), 1u);

  const int cod = Cod("1002");
  // Four detail rows: the item, its mandatory part, its additional part and its sub-item.
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", cod}}), 4);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos", "CODMOV=:c", {{":c", cod}}), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson", "CODPEDIDO='1002' AND PLATAFORMA='AF'"), 1);
  EXPECT_FALSE(TestEnv::Valor("SELECT SERVIDOR FROM ifoodmovimento WHERE COD=:c", {{":c", cod}}).isNull());
  const QString c2 = QString::number(cod), c3 = QString::number(Cod("1003"));
  const QStringList esperadas{"MostrarPedidoNovo(" + c2 + ",E)",
                              "AceitarPedido(" + c2 + ",true)",
                              "PlaySom()",
                              "ShowAlertaTray(AiqFome,Você tem um novo pedido\nPedido 1002 - Bruna Lima)",
                              "MostrarPedidoNovo(" + c3 + ",E)",
                              "AceitarPedido(" + c3 + ",true)",
                              "PlaySom()",
                              "ShowAlertaTray(AiqFome,Você tem um novo pedido\nPedido 1003 - Bruna Lima)"};
  EXPECT_EQ(Anuncios(), esperadas) << Anuncios().join('\n').toStdString();

  // A list before its wait is over does not bring it back: the wait is kept across lists.
  ASSERT_TRUE(Af->ListarPedidosAF());
  Af->ProcessarPedidoIncompletoAF();
  EXPECT_EQ(Server->Requests("GET", kOrders + "/1001").size(), 1u);
  // Moves the clock by the base wait, after which the next list retries 1001.
  TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg);

  // The next list retries it; the stored ones are neither recorded nor downloaded again.
  Server->Limpar();
  Server->Responder("GET", kOrders, {200, Lista({"1001", "1002", "1003"})});
  Server->Responder("GET", kOrders + "/1001", {200, Resposta(PedidoAF("1001"))});
  ASSERT_TRUE(Af->ListarPedidosAF());
  Baixar();
  EXPECT_EQ(Status("1001"), "P");
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", Cod("1001")}}), 4);
  EXPECT_TRUE(Server->Requests("GET", kOrders + "/1002").empty());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AF'"), 3);
  EXPECT_EQ(Anuncios().filter("ShowAlertaTray").size(), 3);

  // A later list with nothing new leaves everything as it is.
  ASSERT_TRUE(Af->ListarPedidosAF());
  Baixar();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AF'"), 3);
  // 3 orders × 4 detail rows = 12.
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 12);
  EXPECT_EQ(Server->Requests("GET", kOrders + "/1001").size(), 1u);
}

TEST_F(AiqfomeBase, TwoListsAtOnceRecordEachOrderOnce) {
  // Two programs on one database list the same orders at the same moment.
  Af->EstadoAF().Token.Definir("Bearer tok-0");
  // The 500 ms delay keeps both lists open at the same moment.
  TCannedReply lenta{200, Lista({"1001", "1002", "1003"})};
  lenta.DelayMs = 500;
  Server->Responder("GET", kOrders, lenta);
  TAiqfome outro(*Contexto);
  outro.EstadoAF().Token.Definir("Bearer tok-0");
  // A second object on the same database lists in parallel, and each id must still get a single
  // row.
  std::thread t([&] { outro.ListarPedidosAF(); });
  Af->ListarPedidosAF();
  t.join();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "PLATAFORMA='AF' AND STATUS='X'"), 3);
  // The same program refuses a second list while one runs.
  std::thread t2([&] { Af->ListarPedidosAF(); });
  // Waits until the background list has reached the server, so the call below overlaps it and is
  // refused without a request; three list requests in all.
  EXPECT_TRUE(TestEnv::Esperar([&] { return Server->Requests("GET", kOrders).size() >= 3; }));
  EXPECT_FALSE(Af->ListarPedidosAF());
  t2.join();
  EXPECT_EQ(Server->Requests("GET", kOrders).size(), 3u);
}

TEST_F(AiqfomeBase, WithoutATokenNoListIsAskedFor) {
  // Listing does not ask for a token itself: with none held, nothing at all is sent.
  EXPECT_FALSE(Af->ListarPedidosAF());
  EXPECT_TRUE(Server->Requests().empty());
}

// ---------------------------------------------------------------------------
// Import

const QVariant kNulo;

// An invalid expected value means the column must be NULL. Doubles are compared with a tolerance,
// and anything else is compared as text, dates and ints included.
void Conferir(const QSqlQuery& q, const std::vector<std::pair<const char*, QVariant>>& esperados) {
  for (const auto& [col, esperado] : esperados) {
    const QVariant v = q.value(col);
    if (!esperado.isValid()) EXPECT_TRUE(v.isNull()) << col << " = " << v.toString().toStdString();
    else if (esperado.typeId() == QMetaType::Double) EXPECT_DOUBLE_EQ(v.toDouble(), esperado.toDouble()) << col;
    else EXPECT_EQ(v.toString(), esperado.toString()) << col;
  }
}

// Worked values: "(44) 99999-8888" gives DDD 44 and FONE 999998888, and the payment name is
// upper-cased. With service fees of 1 and 2.5, TAXAS is 2.5, SERVICO is 5 + 1 + 2.5 = 8.5, and the
// note shows 3.50. A change of 50 on 42.5 gives TROCO 7.5, and the payment row records 50. A
// pickup takes its time from pickup_at, and there the marketplace-courier note is not added. A
// long name keeps its quote characters, cut to the column.
TEST_F(AiqfomeBase, ImportWritesTheOrderColumns) {
  struct Caso {
    const char* Nome;
    const char* Patch;
    std::vector<std::pair<const char*, QVariant>> Cabecalho, Pagamento;
  } casos[] = {
      {"entrega", "{}",
       {{"CODPEDIDOCURTO", "1001"}, {"CLIENTE", "Bruna Lima"}, {"NDOC", "12345678900"}, {"DDD", "44"},
        {"FONE", "999998888"}, {"CODCLIIFOOD", "bruna@x.com"}, {"EMAIL", kNulo}, {"CLIENTENOVO", kNulo},
        {"CEP", kNulo}, {"STATUS", "P"}, {"DATAHORAPEDIDO", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))},
        {"ENTREGAR", "S"}, {"TIPOPEDIDO", "ENTREGAR"}, {"TIPOATENDIMENTO", "E"}, {"DATAHORAENTREGA", kNulo},
        {"END", "Rua A"}, {"NUM", "30"}, {"CIDADE", "Maringá"}, {"UF", "PR"}, {"BAIRRO", "Zona 7"},
        {"REFERENCIA", "esquina"}, {"COMPL", "casa"}, {"TAXAS", kNulo}, {"SERVICO", 5.0}, {"PRODUTOS", 39.5},
        {"DESCONTO", 2.0}, {"VALOR", 42.5}, {"VALORPAGO", 42.5}, {"TROCO", kNulo}, {"OBS", "sem cebola"},
        {"ETAPA", kNulo}},
       {{"NOME", "DINHEIRO"}, {"CODE", "DINHEIRO"}, {"VALOR", 42.5}, {"VALORPAGO", 42.5}, {"TROCO", 0.0},
        {"PREPAGO", "N"}, {"CODPAGVORSEL", "1"}, {"PLATAFORMA", "AF"}}},
      {"retirada", R"({"is_pickup": true, "pickup_at": "2024-03-05T19:30:00", "is_aiqentrega_delivery": true})",
       {{"ENTREGAR", "N"}, {"TIPOPEDIDO", "RETIRAR"}, {"TIPOATENDIMENTO", "E"},
        {"DATAHORAENTREGA", QDateTime(QDate(2024, 3, 5), QTime(19, 30, 0))}, {"OBS", "sem cebola"}},
       {}},
      {"entregador do aiqfome", R"({"is_aiqentrega_delivery": true})",
       {{"OBS", "Entrega será realizada pelo entregador do AiqFome\rsem cebola"}}, {}},
      {"taxas sem observacao",
       R"({"order_observations": null, "payment_method": {"service_fee": {"store": 1, "aiq": 2.5}}})",
       {{"TAXAS", 2.5}, {"SERVICO", 8.5}, {"OBS", "Taxa da plataforma: R$ 3.50"}}, {}},
      {"sem sobrenome nem cupom", R"({"user": {"surname": null}, "payment_method": {"coupon_value": null}})",
       {{"CLIENTE", "Bruna"}, {"DESCONTO", 0.0}}, {}},
      {"nome longo", R"({"user": {"name": "Ana'); DELETE FROM ifoodmovimento; -- \"aspas\" e mais", "surname": "Souza"}})",
       {{"CLIENTE", "Ana'); DELETE FROM ifoodmovimento; -- \"aspas"}}, {}},
      {"troco", R"({"payment_method": {"change": 50, "pre_paid": true, "name": "pix"}})", {{"TROCO", 7.5}},
       {{"VALORPAGO", 50.0}, {"TROCO", 50.0}, {"PREPAGO", "S"}, {"NOME", "PIX"}, {"CODE", "PIX"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.Nome);
    TestEnv::LimparBanco();
    // The placeholder is laid first, as a list would, so the import must complete this row.
    TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES ('1001', 'AF', 'X')");
    const QJsonObject pedido = PedidoAF("1001", c.Patch);
    // Guards against a patch that failed to parse.
    ASSERT_FALSE(pedido.isEmpty());
    const TResultadoEntrada r = Af->GetPedidoAF(QString::fromStdString(Resposta(pedido)));
    ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
    EXPECT_TRUE(r.Novo());
    auto conn = TestEnv::Conexao();
    QSqlQuery h = conn->Exec("SELECT * FROM ifoodmovimento WHERE PLATAFORMA='AF'");
    ASSERT_TRUE(h.next());
    Conferir(h, c.Cabecalho);
    EXPECT_FALSE(h.next()) << "the placeholder is completed, not doubled";
    QSqlQuery p = conn->Exec("SELECT * FROM ifoodpagamentos");
    ASSERT_TRUE(p.next());
    Conferir(p, c.Pagamento);
  }
}

// The sku is trimmed, so " 20 " finds product 20. TIPO follows the product rows, and parts without
// one are X. An empty sku gives CODCARDAPIO 0. Values are per unit times the item's quantity: 10 ×
// 2 = 20, 1.5 × 2 = 3, 2 × 2 = 4. Each part has QUANT 2, points to the item through CODPAI, and
// has no OBS.
TEST_F(AiqfomeBase, ItemsAndTheirPartsCountOncePerUnitOfTheItem) {
  TestEnv::Sql("INSERT INTO produtos (CODPERS, NOME, TIPO, DEL) VALUES ('10', 'Açaí', 'P', 'N'), ('20', 'Tigela', 'C', 'N')");
  const TResultadoEntrada r = Af->GetPedidoAF(QString::fromStdString(Resposta(PedidoAF("1001"))));
  ASSERT_TRUE(r.Ok()) << r.Erro.toStdString();
  auto conn = TestEnv::Conexao();
  QSqlQuery q = conn->Exec("SELECT * FROM ifooddetmovimento WHERE CODMOV=:c ORDER BY CODITEM", {{":c", r.CodMov}});
  ASSERT_TRUE(q.next());
  const int pai = q.value("COD").toInt();
  Conferir(q, {{"CODITEM", 1}, {"NOME", "Açaí"}, {"VALOR", 20.0}, {"QUANT", 2.0}, {"CODCARDAPIO", 10}, {"TIPO", "P"},
               {"CODPAI", 0}, {"OBS", "bem gelado"}, {"IFOOD", "N"}, {"PLATAFORMA", "AF"}});
  const std::vector<std::vector<std::pair<const char*, QVariant>>> filhos{
      {{"CODITEM", 2}, {"NOME", "Tigela 500"}, {"VALOR", 3.0}, {"QUANT", 2.0}, {"CODCARDAPIO", 20}, {"TIPO", "C"}},
      {{"CODITEM", 3}, {"NOME", "Leite Ninho"}, {"VALOR", 4.0}, {"QUANT", 2.0}, {"CODCARDAPIO", 21}, {"TIPO", "X"}},
      {{"CODITEM", 4}, {"NOME", "Colher"}, {"VALOR", 0.0}, {"QUANT", 2.0}, {"CODCARDAPIO", 0}, {"TIPO", "X"}}};
  for (const auto& f : filhos) {
    ASSERT_TRUE(q.next());
    Conferir(q, f);
    EXPECT_EQ(q.value("CODPAI").toInt(), pai);
    EXPECT_TRUE(q.value("OBS").isNull());
  }
  EXPECT_FALSE(q.next());
}

// Each patch breaks one needed member: the creation time, the total, the payment name, the items,
// an item's quantity, or a readable pickup time. The placeholder stays X with no customer, detail
// or payment rows, and leaves one log row.
TEST_F(AiqfomeBase, AnOrderThatCannotBeImportedLeavesOnlyItsPlaceholder) {
  const char* casos[] = {
      R"({"created_at": null})",
      R"({"payment_method": {"total": null}})",
      R"({"payment_method": {"name": null}})",
      R"({"items": []})",
      R"({"items": [{"sku": "10", "name": "Sem quantidade", "unit_value": 10}]})",
      R"({"is_pickup": true, "pickup_at": "amanhã"})",
  };
  for (const char* patch : casos) {
    SCOPED_TRACE(patch);
    TestEnv::LimparBanco();
    TestEnv::Sql("INSERT INTO ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS) VALUES ('1001', 'AF', 'X')");
    EXPECT_FALSE(Af->GetPedidoAF(QString::fromStdString(Resposta(PedidoAF("1001", patch)))).Ok());
    EXPECT_EQ(Status("1001"), "X");
    EXPECT_TRUE(TestEnv::Valor("SELECT CLIENTE FROM ifoodmovimento WHERE CODPEDIDO='1001'").isNull());
    EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
    EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 0);
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "INFO LIKE 'Erro (GetPedidoAF): Pedido 1001:%'"), 1);
  }
}

// Importing the same order twice gives one row whose items and payment are replaced, not doubled,
// and nothing is announced. A read order is refused with no row, and TESTE1 in place of TESTE
// makes the call return false.
TEST_F(AiqfomeBase, TheTestImportReplacesItemsAndPaymentAndSkipsReadOrders) {
  const QString json = QString::fromStdString(Resposta(PedidoAF("1001")));
  ASSERT_TRUE(Af->ImportarJson("AF", "TESTE", json, {}));
  ASSERT_TRUE(Af->ImportarJson("AF", "TESTE", json, {}));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='1001' AND PLATAFORMA='AF' AND STATUS='P'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 4);
  EXPECT_EQ(TestEnv::Contar("ifoodpagamentos"), 1);
  EXPECT_EQ(Anuncios().filter("ShowAlertaTray").size(), 0) << "the test path announces nothing";
  EXPECT_FALSE(Af->ImportarJson("AF", "TESTE", QString::fromStdString(Resposta(PedidoAF("1002", R"({"is_read": true})"))), {}));
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='1002'"), 0);
  EXPECT_FALSE(Af->ImportarJson("AF", "TESTE1", json, {}));
}

// ---------------------------------------------------------------------------
// Actions

TEST_F(AiqfomeBase, ActionsPostTheOrderIdAsANumberAndReportTheReply) {
  // The path is mark-as- plus the lower-cased action, and the body carries the id as a number. A
  // 401 renews the token once and retries with it. The status code is recorded per action and id,
  // but a 200 page that is not JSON counts as failed and records nothing. 409 and 503 are recorded
  // and fail.
  struct Caso {
    const char* Nome;
    const char* Acao;
    std::vector<TCannedReply> Respostas;
    bool Ok;
    int Status;
    int TokensPedidos;   // token requests the call made
    const char* Chave;   // recorded for <acao> on 123456 ("" none)
  } casos[] = {
      {"read 200", "READ", {{200, "{}"}}, true, 200, 0, "200"},
      {"ready 204", "Ready", {{204, ""}}, true, 204, 0, "204"},
      {"ready 409", "READY", {{409, R"({"message":"already"})"}}, false, 409, 0, "409"},
      {"read 401 renova", "READ", {{401, "{}"}, {200, "{}"}}, true, 200, 1, "200"},
      {"ready 503", "READY", {{503, "{}"}}, false, 503, 0, "503"},
      // A maintenance page answered 200 is not Aiqfome's answer: nothing is
      // kept for the status monitor to count as done.
      {"ready pagina 200", "READY", {{200, "<html><body>manutencao</body></html>", "text/html"}}, false, 200, 0, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.Nome);
    Server->Limpar();
    Server->Responder("POST", "/alfredo/auth/token", {200, Token("tok-1")});
    CriarAf();
    Af->EstadoAF().Token.Definir("Bearer tok-0");
    const std::string caminho = "/alfredo/orders/mark-as-" + QString(c.Acao).toLower().toStdString();
    for (const TCannedReply& r : c.Respostas) Server->Responder("POST", caminho, r);

    const TResultadoAcao r = Af->Acao("AF", c.Acao, "123456");
    EXPECT_EQ(r.Ok, c.Ok);
    EXPECT_EQ(r.StatusCode, c.Status);
    const auto enviados = Server->Requests("POST", caminho);
    // One request per canned reply, so the 401 case makes exactly two.
    ASSERT_EQ(enviados.size(), c.Respostas.size());
    EXPECT_EQ(enviados[0].Body, R"({"order_id": 123456})");
    EXPECT_EQ(enviados[0].Header("Authorization"), "Bearer tok-0");
    EXPECT_EQ(enviados[0].Header("Aiq-User-Agent"), "dev@restaurante.com");
    EXPECT_EQ(enviados.back().Header("Authorization"), c.TokensPedidos ? "Bearer tok-1" : "Bearer tok-0");
    EXPECT_EQ(Server->Requests("POST", "/alfredo/auth/token").size(), static_cast<size_t>(c.TokensPedidos));
    // Valor gives 0 when nothing was recorded, shown here as an empty key.
    const int gravado = Af->RetornosAcoes("AF")->Valor(c.Acao, "123456");
    EXPECT_EQ(gravado ? QString::number(gravado) : QString(), c.Chave);
  }
}

TEST_F(AiqfomeBase, AnActionWithoutATokenOrReplyOrWithABadIdFailsPlainly) {
  // Without a token one is asked for first.
  Server->Responder("POST", "/alfredo/orders/mark-as-read", {200, "{}"});
  EXPECT_TRUE(Af->AiqFomeAcoes("READ", "77").Ok);
  ASSERT_EQ(Server->Requests("POST", "/alfredo/auth/token").size(), 1u);
  EXPECT_EQ(Server->Requests("POST", "/alfredo/orders/mark-as-read")[0].Header("Authorization"), "Bearer tok-1");

  // An id that is not all digits is not sent.
  for (const char* id : {"12a", "1} ,\"x\": 1", ""}) {
    // Refused before any request, with StatusCode 0.
    const TResultadoAcao r = Af->AiqFomeAcoes("READY", id);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.StatusCode, 0);
  }
  EXPECT_TRUE(Server->Requests("POST", "/alfredo/orders/mark-as-ready").empty());

  // No reply: a passing failure with nothing recorded.
  Af->ConfigAF().Alterar([](TConfiguracaoAiqfome& s) { s.UrlBaseAF = "http://127.0.0.1:1/alfredo"; });
  const TResultadoAcao r = Af->AiqFomeAcoes("READY", "77");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_EQ(Af->RetornosAcoes("AF")->Valor("READY", "77"), 0);
}

}  // namespace

namespace {

// A failed grant, a list without token and a refused list leave log rows,
// one per kind while they repeat (here three minutes of 401).
TEST_F(AiqfomeBase, FailedGrantsAndListingsLeaveRateLimitedLogRows) {
  // Every grant and every list answers 401. Twelve ticks 15 s apart cover 180 s, then a valid
  // token allows three listings that are refused. Each kind of failure leaves just one log row.
  Server->Limpar();
  Server->Responder("POST", "/alfredo/auth/token", {401, "{}"});
  Server->Responder("GET", "/alfredo/orders", {401, "{}"});
  for (int s = 0; s < 180; s += 15) {
    Avancar(15);
    Af->Token("AF");
    Af->ListarPedidosAF();
  }
  // A token valid for an hour, so the listing reaches the server and meets the 401.
  Af->EstadoAF().Token.Definir("Bearer velho", TClock::Now().addSecs(3600));
  for (int i = 0; i < 3; ++i) Af->ListarPedidosAF();
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='AF' AND INFO LIKE 'Token | Token não obtido%'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='AF' AND INFO LIKE 'Listar pedidos | Sem token%'"), 1);
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='AF' AND INFO LIKE 'Listar pedidos | Erro:%' AND STATUSCODE='401'"),
            1);
}

// The same fixture with PeloFio returning true, as the transport refusal below needs.
class AiqfomeFio : public AiqfomeBase {
protected:
  bool PeloFio() const override { return true; }
};

// A list refused at the transport is logged like any failed list.
TEST_F(AiqfomeFio, AListRefusedAtTheTransportIsLogged) {
  ASSERT_TRUE(Af->TokenAF());
  // 9u << 20 is 9 × 1,048,576 = 9,437,184 spaces.
  TCannedReply enorme{200, std::string(9u << 20, ' ')};  // compressed on the wire, past the cap inflated
  Server->Responder("GET", "/alfredo/orders", enorme);
  // The refused list returns false and leaves one log row saying the reply was refused.
  EXPECT_FALSE(Af->ListarPedidosAF());
  ASSERT_TRUE(EsvaziarLogs());
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "PLATAFORMA='AF' AND INFO LIKE 'Listar pedidos | Erro: Resposta recusada%'"), 1);
}

}  // namespace
