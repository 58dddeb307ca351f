// A Delivery Direto report whose answer was lost (the word went out, the
// connection was cut) and whose repeat the marketplace refuses as a change it
// cannot make (422), through the status monitor and the program's own HTTP
// client against the loopback fake: settled from the listing where it shows
// the order in the word's state or a later one, else by the refusal of the
// repeat; a first 422 with no answer lost before stays what it was.
#include "core/app/Startup.h"
#include "core/infra/HttpClient.h"
#include "core/orders/StatusMonitor.h"
#include "integrations/Marketplaces.h"
#include "MarketplaceFixture.h"

#include <atomic>
#include <string>

namespace {

// The report still owed. The movement row is seeded as STATUS, STATUSIFOOD, ABERTO: Transito
// T/I/S, Pronto P/V/S, Finalizado F/I/N.
enum class TPassoRelato { Transito, Pronto, Finalizado };

// What the first word got.
// (CortadaE500: cut, then a 500 on the next try.)
enum class TPrimeira { Cortada, Truncada, TempoEsgotado, CortadaE500, Recusada };

// What a listing of one state answers.
enum class TListagem { Fora, Listado, Falha, Cortada, Pendurada };

// Puts counts the PUT words expected: 2 when the first answer was lost (the word and its repeat),
// 3 with the 500 in between, and 1 when the first word is refused.
struct TCasoRelato {
  const char* Nome;
  TPassoRelato Passo;
  TPrimeira Primeira;
  TListagem EmTransito;  // status=IN_TRANSIT
  TListagem Feitos;      // status=DONE
  bool Feito;            // the report is made (the order finished and archived)
  size_t Puts;           // status words sent
  size_t ListagensEmTransito, ListagensFeitos;
  const char* Linha;     // the ifoodlogs row that says how (nullptr: none of them)
};

// Lets gtest print a case by its name.
void PrintTo(const TCasoRelato& c, std::ostream* os) { *os << c.Nome; }

// Generic LIKE patterns for the two ways of settling. A case's own Linha also matches one of them,
// so exactly one such row is expected when Linha is set and none otherwise.
const char* kListado = "%recusado (422), mas o pedido está listado como %dado como feito pela listagem%";
const char* kRecusa = "%recusado (422) depois de uma tentativa sem resposta: %dado como feito pela recusa da repetição%";

// In-transit reports read the IN_TRANSIT listing first and the DONE listing only when the order
// isn't in it (Listado: 1 and 0; Fora: 1 and 1). Finished reports read only DONE (0 and 1). A
// ready report found in IN_TRANSIT counts as a later state and settles.
const TCasoRelato kCasos[] = {
    {"TransitoListadoEmTransito", TPassoRelato::Transito, TPrimeira::Cortada, TListagem::Listado, TListagem::Fora,
     true, 2, 1, 0,
     "Request de Ações | IN_TRANSIT | recusado (422), mas o pedido está listado como IN_TRANSIT na plataforma: relato "
     "IN_TRANSIT dado como feito pela listagem%"},
    {"TransitoJaFeito", TPassoRelato::Transito, TPrimeira::Truncada, TListagem::Fora, TListagem::Listado, true, 2, 1,
     1, "%listado como DONE na plataforma: relato IN_TRANSIT dado como feito pela listagem%"},
    {"TransitoForaDaListagem", TPassoRelato::Transito, TPrimeira::Cortada, TListagem::Fora, TListagem::Fora, true, 2, 1,
     1,
     "Monitor de Pedidos | IN_TRANSIT do pedido 77 - Ana Lima recusado (422) depois de uma tentativa sem resposta: "
     "relato de saída para entrega dado como feito pela recusa da repetição%"},
    {"TransitoListagemFalha", TPassoRelato::Transito, TPrimeira::Cortada, TListagem::Falha, TListagem::Cortada, true, 2,
     1, 1, kRecusa},
    {"TransitoTempoEsgotadoListagemPendurada", TPassoRelato::Transito, TPrimeira::TempoEsgotado, TListagem::Pendurada,
     TListagem::Pendurada, true, 2, 1, 1, kRecusa},
    // A failure between the lost answer and the refused repeat.
    {"TransitoCortadoFalhaERecusado", TPassoRelato::Transito, TPrimeira::CortadaE500, TListagem::Fora,
     TListagem::Fora, true, 3, 1, 1, kRecusa},
    {"TransitoRecusadoNaPrimeira", TPassoRelato::Transito, TPrimeira::Recusada, TListagem::Fora, TListagem::Fora, false,
     1, 1, 1, nullptr},
    {"TransitoPrimeiraRecusadaMasListada", TPassoRelato::Transito, TPrimeira::Recusada, TListagem::Listado,
     TListagem::Fora, true, 1, 1, 0, kListado},
    {"ProntoListado", TPassoRelato::Pronto, TPrimeira::Cortada, TListagem::Listado, TListagem::Fora, true, 2, 1, 0,
     kListado},
    {"ProntoForaDaListagem", TPassoRelato::Pronto, TPrimeira::Cortada, TListagem::Fora, TListagem::Falha, true, 2, 1, 1,
     "%IN_TRANSIT do pedido 77 - Ana Lima recusado (422) depois de uma tentativa sem resposta: relato de pronto para "
     "retirada dado como feito pela recusa da repetição%"},
    {"ProntoRecusadoNaPrimeira", TPassoRelato::Pronto, TPrimeira::Recusada, TListagem::Fora, TListagem::Fora, false, 1,
     1, 1, nullptr},
    {"FinalListado", TPassoRelato::Finalizado, TPrimeira::Cortada, TListagem::Fora, TListagem::Listado, true, 2, 0, 1,
     "%listado como DONE na plataforma: relato DONE dado como feito pela listagem%"},
    {"FinalForaDaListagem", TPassoRelato::Finalizado, TPrimeira::Cortada, TListagem::Fora, TListagem::Fora, true, 2, 0,
     1,
     "Monitor de Pedidos | DONE do pedido 77 - Ana Lima recusado (422) depois de uma tentativa sem resposta: relato de "
     "pedido finalizado dado como feito pela recusa da repetição%"},
    // Delivery Direto's finish refused on its first try was final before:
    // the order is archived, with no row of a repeat.
    {"FinalRecusadoNaPrimeira", TPassoRelato::Finalizado, TPrimeira::Recusada, TListagem::Fora, TListagem::Fora, true,
     1, 0, 1, nullptr},
};

// Listado contains order 77 and Fora doesn't. The Pendurada and Cortada bodies do list 77, yet
// their cases expect settling by the refusal, so their bodies must go unread.
TCannedReply Listagem(TListagem l) {
  switch (l) {
    case TListagem::Listado: return {200, R"({"data":{"orders":[{"id":1},{"id":77}]}})"};
    case TListagem::Fora: return {200, R"({"data":{"orders":[{"id":1}]}})"};
    case TListagem::Falha: return {500, R"({"message":"erro"})"};
    case TListagem::Pendurada: {
      TCannedReply r{200, R"({"data":{"orders":[{"id":77}]}})"};
      r.DelayMs = 2500;
      return r;
    }
    case TListagem::Cortada: {
      TCannedReply r{200, R"({"data":{"orders":[{"id":77}]}})"};
      r.Derrubar = true;
      return r;
    }
  }
  // Reached only for a value outside the enumeration.
  return {};
}

class RelatoRecusado : public TMarketplaceTest, public ::testing::WithParamInterface<TCasoRelato> {
protected:
  bool PeloFio() const override { return true; }
  // TOKEN and DATAEXPIRAREFRESHTOKEN are cleared, so the token call must go to the canned
  // /admin-api/token reply. The context is built on this fixture's registry before the
  // marketplaces are registered and their configuration loaded into it.
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (IsSkipped()) return;
    Work->Instalacao("DELIVERYDIRETO", "URLBASE", Server->Url());
    Work->Instalacao("DELIVERYDIRETO", "CLIENTID", "cid-dd");
    Work->Instalacao("DELIVERYDIRETO", "CLIENTSECRET", "segredo-dd");
    Work->Setup("DELIVERYDIRETO", "HABILITARDD", "S");
    TestEnv::Sql("update configplataforma set IDLOJA='loja-dd', LOGIN='loja@dd', SENHA='senha-dd', TOKEN=NULL, "
                 "DATAEXPIRAREFRESHTOKEN=NULL where PLATAFORMA='DD'");
    Server->Responder("POST", "/admin-api/token",
                      {200, R"({"access_token":"tok-dd","expires_in":3600,"refresh_token":"rt-dd"})"});
    Estado = std::make_unique<TEstadoTeste>();
    Contexto = std::make_unique<TAppContext>(*Estado, Janela, Registro, Conexoes, Cliente());
    RegistrarMarketplaces(Registro, *Contexto);
    CarregarConfiguracoes(*TestEnv::Conexao(), Registro);
  }
  void TearDown() override {
    // The registry is replaced before the base TearDown runs.
    Registro = TPlatformRegistry();
    TMarketplaceTest::TearDown();
  }
  // Counts the listing GETs whose status parameter equals estado; each match adds the comparison's
  // bool as 1.
  size_t Listagens(const char* estado) const {
    size_t n = 0;
    for (const TRecordedRequest& r : Server->Requests("GET", "/admin-api/v1/orders")) n += r.Param("status") == estado;
    return n;
  }
  TPlatformRegistry Registro;
};

TEST_P(RelatoRecusado, ARefusedRepeatIsSettledFromTheListingOrByTheRefusal) {
  const TCasoRelato& c = GetParam();
  // Resets the test clock when the test leaves, even through a failed ASSERT, since it is moved
  // forward.
  struct TRelogio {
    ~TRelogio() { TRelogioTeste::Definir({}); }
  } relogio;
  // A word or a listing that hangs gives up after 1 s.
  struct TPrazoCurto {
    // With a 1000 ms limit, the 2500 ms delays give up; 0 restores the default on exit.
    TPrazoCurto() { THttpClient::LimitarPrazo(1000); }
    ~TPrazoCurto() { THttpClient::LimitarPrazo(0); }
  } prazo;
  std::atomic_int puts{0};
  // Every word gets 422 by default, and n is 1-based. The first word is cut after a 200 (Cortada,
  // CortadaE500), delayed past the limit (TempoEsgotado), or cut after 5 units (Truncada);
  // Recusada gets the 422 at once. The second word is a 500 only for CortadaE500.
  Server->Handler("PUT", "/admin-api/v1/orders/77/status", [&](const TRecordedRequest&) {
    TCannedReply r{422, R"({"message":"status change not allowed"})"};
    const int n = ++puts;
    if (n == 2 && c.Primeira == TPrimeira::CortadaE500) return TCannedReply{500, R"({"message":"erro"})"};
    if (n == 1 && (c.Primeira == TPrimeira::Cortada || c.Primeira == TPrimeira::CortadaE500)) {
      r = TCannedReply{200, R"({"status":"IN_TRANSIT"})"};
      r.Derrubar = true;
    } else if (n == 1 && c.Primeira == TPrimeira::TempoEsgotado) {
      r = TCannedReply{204, ""};
      r.DelayMs = 2500;
    } else if (n == 1 && c.Primeira == TPrimeira::Truncada) {
      r = TCannedReply{200, R"({"status":"IN_TRANSIT"})"};
      r.CortarApos = 5;
    }
    return r;
  });
  // A DONE listing answers with Feitos, and any other status answers with EmTransito.
  Server->Handler("GET", "/admin-api/v1/orders", [&](const TRecordedRequest& r) {
    return Listagem(r.Param("status") == "DONE" ? c.Feitos : c.EmTransito);
  });
  // The token is taken before the first monitor pass so that the words carry it.
  Registro.Token("DD");

  // The ifoodmovimento row holds STATUS 'C', and its name feeds the log text "pedido 77 - Ana
  // Lima".
  TestEnv::Sql("insert into ifoodmovimento (CODPEDIDO, PLATAFORMA, STATUS, CLIENTE, CODPEDIDOCURTO) values "
               "('77', 'DD', 'C', 'Ana Lima', '77')");
  const int cod = TestEnv::Valor("select COD from ifoodmovimento where CODPEDIDO='77'").toInt();
  const char* movimento = c.Passo == TPassoRelato::Transito ? "'T', 'I', 'S'"
                          : c.Passo == TPassoRelato::Pronto ? "'P', 'V', 'S'"
                                                             : "'F', 'I', 'N'";
  TestEnv::Sql(QString("insert into movimento (CODPEDIDOIFOOD, STATUS, STATUSIFOOD, ABERTO, TIPOATENDIMENTO) "
                       "values ('77', %1, 'E')").arg(movimento));

  // The first pass sends the first word.
  MonitorarStatusPedidos(*Contexto);
  if (c.Primeira != TPrimeira::Recusada) {
    // The answer was lost: kept as such, tried again after its back-off.
    ASSERT_EQ(puts.load(), 1);
    EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "CODMOV=:m and ULTIMOERRO like 'sem resposta da plataforma%'",
                              {{":m", cod}}),
              1);
    TRelogioTeste::Adiantar(15 * 60);
    MonitorarStatusPedidos(*Contexto);
  }
  // The 500 on the repeat needs a further back-off before the third word, which gets the 422.
  if (c.Primeira == TPrimeira::CortadaE500) {
    ASSERT_EQ(puts.load(), 2);
    TRelogioTeste::Adiantar(15 * 60);
    MonitorarStatusPedidos(*Contexto);
  }
  // Later passes send nothing more.
  MonitorarStatusPedidos(*Contexto);

  EXPECT_EQ(Server->Requests("PUT", "/admin-api/v1/orders/77/status").size(), c.Puts);
  EXPECT_EQ(Listagens("IN_TRANSIT"), c.ListagensEmTransito);
  EXPECT_EQ(Listagens("DONE"), c.ListagensFeitos);
  const QString info =
      TestEnv::Valor("select group_concat(INFO separator '\\n') from ifoodlogs where CODPEDIDO='77'").toString();
  const QVariant statusIfood = TestEnv::Valor("select STATUSIFOOD from movimento where CODPEDIDOIFOOD='77'");
  // A settled finish moves the order from ifoodmovimento to ifoodmovimentoam, and an unsettled one
  // stays where it was.
  if (c.Passo == TPassoRelato::Finalizado) {
    EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "CODPEDIDO='77'"), c.Feito ? 0 : 1) << info.toStdString();
    EXPECT_EQ(TestEnv::Contar("ifoodmovimentoam", "CODPEDIDO='77'"), c.Feito ? 1 : 0);
  } else {
    const char* feito = c.Passo == TPassoRelato::Transito ? "T" : "I";
    const char* aberto = c.Passo == TPassoRelato::Transito ? "I" : "V";
    EXPECT_EQ(statusIfood.toString(), c.Feito ? feito : aberto) << info.toStdString();
    EXPECT_EQ(TestEnv::Valor("select STATUS from ifoodmovimento where COD=:c", {{":c", cod}}).toString(),
              c.Feito ? (c.Passo == TPassoRelato::Transito ? "T" : "V") : "C");
  }
  // The row that says how, once; neither of them where nothing was settled.
  if (c.Linha)
    EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='77' and INFO like :l", {{":l", QString(c.Linha)}}), 1)
        << info.toStdString();
  EXPECT_EQ(TestEnv::Contar("ifoodlogs", "CODPEDIDO='77' and (INFO like :a or INFO like :b)",
                            {{":a", QString(kListado)}, {":b", QString(kRecusa)}}),
            c.Linha ? 1 : 0)
      << info.toStdString();
  // A settled, unfinished report leaves no pending word for the movement.
  if (c.Feito && c.Passo != TPassoRelato::Finalizado)
    EXPECT_EQ(TestEnv::Contar("trevalinpalavras", "CODMOV=:m", {{":m", cod}}), 0);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(DeliveryDireto, RelatoRecusado, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.Nome); });

}  // namespace
