// A maintenance page (or a proxy's) answered 200 to a word on the wire says
// nothing about the word: for every marketplace with accept and report words,
// the automatic accept and the status monitor's transit report answered by
// an HTML page count as failures. The accept word stays kept and the order
// is not 'A'; the report's word stays kept and the order does not move on.
// (iFood's and Aiqfome's words have their own page cases.)
#include "core/app/Startup.h"
#include "core/infra/Crypto.h"
#include "core/orders/Acceptance.h"
#include "core/orders/PalavrasPendentes.h"
#include "core/orders/StatusMonitor.h"
#include "integrations/Marketplaces.h"
#include "MarketplaceFixture.h"

#include <QJsonDocument>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TRota {
  std::string Metodo, Caminho;
};

struct TCasoPagina {
  const char* Nome;
  const char* Codigo;
  QVariant Etapa;               // ETAPA of the staged marketplaces' orders
  std::vector<TRota> AntesDoAceite;  // sent before the accept, answered as the marketplace does
  TRota Aceite;                 // answered by the page
  TRota Relato;                 // the transit report's first call, answered by the page
  const char* PalavraRelato;    // that call's kept word
  // The page's status: a word answered 204 No Content has its success
  // status, so there only the page's own kind refuses it.
  int StatusPagina = 200;
};

void PrintTo(const TCasoPagina& c, std::ostream* os) { *os << c.Nome; }

const TCannedReply kPagina{200, "<html><body><h1>Em manuten&ccedil;&atilde;o</h1></body></html>",
                           "text/html; charset=utf-8"};

// A Delivery Much access token naming its company.
std::string TokenDM() {
  const QByteArray claims = R"({"sub":"u","https://dm.exemplo/user_claims":{"companies":["comp-1"]}})";
  return ("h." + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
          ".s")
      .toStdString();
}

class PaginaNaPalavra : public TMarketplaceTest, public ::testing::WithParamInterface<TCasoPagina> {
protected:
  bool PeloFio() const override { return true; }
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    TestEnv::Sql("insert into tipospagamento (COD, NOME, TIPO) values (1, 'Dinheiro', 'D')");
    TestEnv::Sql("insert into integracaotipospag (CODEPAGAMENTO, PLATAFORMA, CODTIPOPAG) values ('DIN', :p, 1)",
                 {{":p", QString(GetParam().Codigo)}});
    Preparar(GetParam().Codigo);
    Estado = std::make_unique<TEstadoTeste>();
    Contexto = std::make_unique<TAppContext>(*Estado, Janela, Registro, Conexoes, Cliente());
    RegistrarMarketplaces(Registro, *Contexto);
    // The stored links, as the start-up's database steps hand them out.
    CarregarConfiguracoes(*TestEnv::Conexao(), Registro);
  }
  void TearDown() override {
    Registro = TPlatformRegistry();
    TMarketplaceTest::TearDown();
  }

  // The marketplace's addresses, its stored link and its token route.
  void Preparar(const QString& codigo) {
    const QString url = Server->Url();
    if (codigo == "DM") {
      Work->Instalacao("DELIVERYMUCH", "URLBASE", url + "/api");
      Work->Instalacao("DELIVERYMUCH", "URLTOKEN", url + "/auth");
      Work->Instalacao("DELIVERYMUCH", "CLIENTSECRET", "segredo");
      Work->Setup("DELIVERYMUCH", "HABILITARDM", "S");
      TestEnv::Sql("update configplataformas set LOGINDM='loja@dm', SENHADM='senha' where COD=1");
      Server->Responder("POST", "/auth/oauth/token",
                        {200, R"({"access_token":")" + TokenDM() + R"(","token_type":"Bearer","expires_in":3600})"});
    } else if (codigo == "DD") {
      Work->Instalacao("DELIVERYDIRETO", "URLBASE", url);
      Work->Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-dd");
      Work->Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-dd");
      Work->Setup("DELIVERYDIRETO", "HABILITARDD", "S");
      TestEnv::Sql("update configplataforma set IDLOJA='loja-dd', LOGIN='loja@dd', SENHA='senha-dd', TOKEN=NULL, "
                   "DATAEXPIRAREFRESHTOKEN=NULL where PLATAFORMA='DD'");
      Server->Responder("POST", "/admin-api/token",
                        {200, R"({"access_token":"tok-dd","expires_in":3600,"refresh_token":"rt-dd"})"});
    } else if (codigo == "MP") {
      Work->Instalacao("MEUPEDIDO", "URLBASE", url);
      Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "K3y-Da-Lojaa");
      Work->Setup("MEUPEDIDO", "HABILITARMP", "S");
      TestEnv::Sql("update configplataformas set EMAILMP='loja@exemplo.com', SENHAMP=:s where COD=1",
                   {{":s", Criptografar("C", "senha")}});
      Server->Responder("POST", "/session/auth", {200, R"({"token":"tok-mp-0123456789"})"});
    } else if (codigo == "AD") {
      Work->Instalacao("AMODELIVERY", "URLBASE", url + "/api/");
      Work->Setup("AMODELIVERY", "HABILITARAD", "S");
      TestEnv::Sql("update configplataformas set IDLOJAAD='loja-9', TOKENAD='tok-ad' where COD=1");
    } else if (codigo == "VS") {
      Work->Instalacao("VORSELDELIVERY", "URLBASE", url + "/");
      Work->Instalacao("VORSELDELIVERY", "CLIENTID", "cid-vs");
      Work->Instalacao("VORSELDELIVERY", "CLIENTSECRET", "segredo-vs");
      Work->Setup("VORSELDELIVERY", "HABILITARVS", "S");
      TestEnv::Sql("update configplataformas set IDLOJAVS='loja-vs' where COD=1");
      Server->Responder("POST", "/authentication/v1/oauth/token",
                        {200, R"({"access_token":"tok-vs","token_type":"bearer","expires_in":7200})"});
    } else if (codigo == "AA") {
      Work->Instalacao("ANOTAAI", "URLBASE", url);
      Work->Setup("ANOTAAI", "HABILITARAA", "S");
      TestEnv::Sql("update configplataformas set TOKENAA='tok-aa' where COD=1");
    }
  }

  // An order of the store; returns its COD.
  int Pedido(const QString& codPedido, const QVariant& status) {
    auto conn = TestEnv::Conexao();
    conn->Exec("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, TIPOATENDIMENTO, ETAPA, IDPEDIDO, "
               "IDEVENTOPLATAFORMA) values (:c, :p, :s, 'E', :e, 'ev-1', 'ev-1')",
               {{":c", codPedido}, {":p", QString(GetParam().Codigo)}, {":s", status}, {":e", GetParam().Etapa}});
    const int cod = conn->Scalar("select LAST_INSERT_ID()").toInt();
    conn->Exec("insert into ifooddetmovimento (CODMOV, NOME, TIPO, PLATAFORMA) values (:m, 'Pizza', 'P', :p)",
               {{":m", cod}, {":p", QString(GetParam().Codigo)}});
    conn->Exec("insert into ifoodpagamentos (CODMOV, NOME, CODE, PLATAFORMA) values (:m, 'Dinheiro', 'DIN', :p)",
               {{":m", cod}, {":p", QString(GetParam().Codigo)}});
    return cod;
  }
  static QString Status(int cod) {
    const QVariant v = TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}});
    return v.isNull() ? "null" : v.toString();
  }
  // The word kept as failed once and not answered.
  static int PalavrasFalhadas(int cod, const QString& palavra) {
    return TestEnv::Contar("trevalinpalavras",
                           "CODMOV=:m and PALAVRA=:p and TENTATIVAS=1 and coalesce(RESPONDIDA, '')<>'S'",
                           {{":m", cod}, {":p", palavra}});
  }
  size_t Pedidos(const TRota& r) const { return Server->Requests(r.Metodo, r.Caminho).size(); }

  TPlatformRegistry Registro;
};

TEST_P(PaginaNaPalavra, AnAcceptAndAReportAnsweredByAPageAreKeptAsFailed) {
  const TCasoPagina& c = GetParam();
  for (const TRota& r : c.AntesDoAceite) Server->Responder(r.Metodo, r.Caminho, {204, ""});
  TCannedReply pagina = kPagina;
  pagina.Status = c.StatusPagina;
  if (pagina.Status == 204) pagina.Body.clear();  // a 204 carries no body: the page is its kind alone
  Server->Responder(c.Aceite.Metodo, c.Aceite.Caminho, pagina);
  Server->Responder(c.Relato.Metodo, c.Relato.Caminho, pagina);
  Registro.Token(c.Codigo);

  const int aceitar = Pedido(QString(c.Codigo).toLower() + "-1", "P");
  TAceitePedido aceite(*Contexto);
  std::optional<TResultadoAceite> resultado;
  aceite.AceitarPedido(aceitar, true, [&](TResultadoAceite r) { resultado = r; });
  ASSERT_TRUE(resultado.has_value());
  EXPECT_EQ(*resultado, TResultadoAceite::NaoAceito);
  EXPECT_EQ(Pedidos(c.Aceite), 1u) << "the accept went out";
  EXPECT_EQ(Status(aceitar), "P");
  EXPECT_EQ(PalavrasFalhadas(aceitar, TPalavrasPendentes::kAceite), 1) << "the accept is kept to be sent again";

  // Sent out by the restaurant: the monitor reports the transit.
  const int relatar = Pedido(QString(c.Codigo).toLower() + "-2", "C");
  TestEnv::Sql("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
               "values (:c, 'T', 'I', 'S', 'E')",
               {{":c", QString(c.Codigo).toLower() + "-2"}});
  MonitorarStatusPedidos(*Contexto);
  EXPECT_EQ(Pedidos(c.Relato), 1u) << "the report went out";
  EXPECT_EQ(Status(relatar), "C") << "the transit is not reported done";
  EXPECT_EQ(TestEnv::Valor("select STATUSIFOOD from movimento where CODPEDIDOIFOOD=:c",
                           {{":c", QString(c.Codigo).toLower() + "-2"}})
                .toString(),
            "I");
  EXPECT_EQ(PalavrasFalhadas(relatar, c.PalavraRelato), 1) << "the report's word is kept to be sent again";
}

INSTANTIATE_TEST_SUITE_P(
    Marketplaces, PaginaNaPalavra,
    ::testing::Values(
        TCasoPagina{"DeliveryMuch", "DM", {}, {{"PATCH", "/api/orders/dm-1/receive"}},
                    {"PATCH", "/api/orders/dm-1/accept"}, {"PATCH", "/api/orders/dm-2/ready"}, "READY"},
        TCasoPagina{"DeliveryDireto", "DD", {}, {}, {"PUT", "/admin-api/v1/orders/dd-1/status"},
                    {"PUT", "/admin-api/v1/orders/dd-2/status"}, "IN_TRANSIT"},
        // Its words succeed with 204: a proxy's page with that status.
        TCasoPagina{"DeliveryDiretoPagina204", "DD", {}, {}, {"PUT", "/admin-api/v1/orders/dd-1/status"},
                    {"PUT", "/admin-api/v1/orders/dd-2/status"}, "IN_TRANSIT", 204},
        TCasoPagina{"MeuPedido", "MP", {}, {}, {"POST", "/orders/status/mp-1/approve"},
                    {"POST", "/orders/status/mp-2/traffic"}, "TRAFFIC"},
        TCasoPagina{"AmoDelivery", "AD", {}, {}, {"PUT", "/api/establishments/loja-9/orders/ad-1/status"},
                    {"PUT", "/api/establishments/loja-9/orders/ad-2/status"}, "SENT"},
        TCasoPagina{"OpenDelivery", "VS", 4, {}, {"POST", "/merchant/v3/orders/vs-1/confirm"},
                    {"POST", "/merchant/v3/orders/vs-2/readyForPickup"}, "readyForPickup"},
        TCasoPagina{"AnotaAi", "AA", {}, {}, {"POST", "/partnerauth/order/accept/aa-1"},
                    {"POST", "/partnerauth/order/ready/aa-2"}, "T"}),
    [](const auto& info) { return std::string(info.param.Nome); });

}  // namespace
