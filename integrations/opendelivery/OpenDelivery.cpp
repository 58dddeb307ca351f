/*
 * Connects the program to five marketplaces that share one order interface, and runs the OAuth
 * token grant, the event poll, acknowledgements, order actions and cancellations for each.
 * Settings come from the installation in the constructor and from the stored platform rows in
 * CarregarConfiguracao; Parametros turns them into one TParametrosOD per call, which each HTTP
 * step reads. Tokens are held in TEstadoOpenDelivery, and FLock guards the lifetime and back-off
 * maps. TokenOD must have stored a token before any poll, ack, action or cancellation sends a
 * request. A 401 clears the held expiry so that the next token tick grants again. Polled events
 * become placeholder rows or acknowledgements.
 */
#include "integrations/opendelivery/OpenDelivery.h"
#include "core/orders/EstadoPedido.h"
#include "integrations/CanaisCompartilhados.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/infra/VidaToken.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/opendelivery/Rappi.h"
#include "integrations/Plataformas.h"

#include <map>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// The five codes handled here; EhOpenDelivery matches a code against this list exactly, with no
// case folding.
const QStringList kCodigos{TPlataforma::VorselDelivery, TPlataforma::DeliveryInBox, TPlataforma::MisterCheff,
                           TPlataforma::AmericanasDelivery, TPlataforma::Rappi};
// A held token is renewed this close to its expiry.
constexpr qint64 kMargemTokenSeg = 600;
// A failed grant waits this long before the next one, doubled per failure.
constexpr qint64 kEsperaFalhaTokenSeg = 30;
// Cap on the back-off wait: the waits are 30, 60, 120 and 240 seconds, and from the fifth straight
// failure on, 480 is cut to 300.
constexpr qint64 kEsperaFalhaTokenMaxSeg = 300;
// A stored RP token with fewer minutes left than this is renewed.
constexpr qint64 kMinutosMinimosGerenciador = 120;

// Status code as text, for the log's status column.
QString Status(int s) { return QString::number(s); }

}  // namespace

namespace {

// Each code's members in TEstadoOpenDelivery.
struct TMembrosCodigo {
  // Binds to the TPlataforma constant itself, which lives for the whole program, so the static
  // table can hold a reference.
  const QString& Codigo;
  // Pointer to the member that holds this code's token, applied to an instance with ->*.
  TTokenAcesso TEstadoOpenDelivery::*Token;
  TTextoProtegido TEstadoOpenDelivery::*Erro;
};

// Uppercases the code and scans the table, so "rappi" finds the same entry as the Rappi constant;
// any other code gives nullptr, which Token and ErroToken pass on to their callers.
const TMembrosCodigo* MembrosDoCodigo(const QString& codigo) {
  using E = TEstadoOpenDelivery;
  // Built once on first call; each row pairs a code with its token member and its error member.
  static const TMembrosCodigo membros[] = {
      {TPlataforma::VorselDelivery, &E::TokenVS, &E::ErroTokenVS},
      {TPlataforma::DeliveryInBox, &E::TokenDI, &E::ErroTokenDI},
      {TPlataforma::MisterCheff, &E::TokenMC, &E::ErroTokenMC},
      {TPlataforma::AmericanasDelivery, &E::TokenAM, &E::ErroTokenAM},
      {TPlataforma::Rappi, &E::TokenRP, &E::ErroTokenRP}};
  const QString c = codigo.toUpper();
  for (const TMembrosCodigo& m : membros)
    if (c == m.Codigo) return &m;
  return nullptr;
}

}  // namespace

// Applies the member pointer to this state, giving that code's token, or nullptr for an unknown
// code.
TTokenAcesso* TEstadoOpenDelivery::Token(const QString& codigo) {
  const TMembrosCodigo* m = MembrosDoCodigo(codigo);
  return m ? &(this->*m->Token) : nullptr;
}

const TTokenAcesso* TEstadoOpenDelivery::Token(const QString& codigo) const {
  const TMembrosCodigo* m = MembrosDoCodigo(codigo);
  return m ? &(this->*m->Token) : nullptr;
}

// Same lookup as Token, giving the member where the last grant's transport error is kept.
TTextoProtegido* TEstadoOpenDelivery::ErroToken(const QString& codigo) {
  const TMembrosCodigo* m = MembrosDoCodigo(codigo);
  return m ? &(this->*m->Erro) : nullptr;
}

const TTextoProtegido* TEstadoOpenDelivery::ErroToken(const QString& codigo) const {
  const TMembrosCodigo* m = MembrosDoCodigo(codigo);
  return m ? &(this->*m->Erro) : nullptr;
}

// Reads the base URL, client and store from the installation's section. ClientId and IdLoja are
// passed a fixed third argument, and the secret is not.
void TConfiguracaoOpenDelivery::ConfigurarAM() {
  UrlBaseAM = Instalacao::Valor("AMERICANASDELIVERY", "URLBASE");
  ClientIdAM = Instalacao::Valor("AMERICANASDELIVERY", "CLIENTID", "39");
  ClientSecretAM = Instalacao::Valor("AMERICANASDELIVERY", "CLIENTSECRET");
  IdLojaAM = Instalacao::Valor("AMERICANASDELIVERY", "IDLOJA", "2af9785d-066e-30df-07d7-3067fe692729");
}

// The store id for this code is not read here; CarregarConfiguracao fills it from the platform
// table.
void TConfiguracaoOpenDelivery::ConfigurarVS() {
  UrlBaseVS = Instalacao::Valor("VORSELDELIVERY", "URLBASE");
  ClientIdVS = Instalacao::Valor("VORSELDELIVERY", "CLIENTID", "eN6J5iJBDHDqgsjmxAF4nAUE7SflJJBhviPt4WoLe79");
  ClientSecretVS = Instalacao::Valor("VORSELDELIVERY", "CLIENTSECRET");
}

// Only the base URL is read here; the client, secret and store id come from CarregarConfiguracao.
void TConfiguracaoOpenDelivery::ConfigurarDI() { UrlBaseDI = Instalacao::Valor("DELIVERYINBOX", "URLBASE"); }

// The store id for this code is set in CarregarConfiguracao, as is its self-service switch.
void TConfiguracaoOpenDelivery::ConfigurarMC() {
  UrlBaseMC = Instalacao::Valor("MISTERCHEFF", "URLBASE");
  ClientIdMC = Instalacao::Valor("MISTERCHEFF", "CLIENTID", "4f38f530-2f3c-04d4-3fc8-bc9e64ea90f7");
  ClientSecretMC = Instalacao::Valor("MISTERCHEFF", "CLIENTSECRET");
}

// The store id for this code is read by CarregarConfiguracao from the Rappi row.
void TConfiguracaoOpenDelivery::ConfigurarRP() {
  UrlBaseRP = Instalacao::Valor("RAPPI", "URLBASE");
  ClientIdRP = Instalacao::Valor("RAPPI", "CLIENTID", "5wHTC3xaxgP9x9YoCSgsQenGWWaYEDuh");
  ClientSecretRP = Instalacao::Valor("RAPPI", "CLIENTSECRET");
}

// Fills every code's installation settings inside one Alterar call, so a reader never sees them
// half set.
TOpenDelivery::TOpenDelivery(TAppContext& context) : FContext(context) {
  FConfig.Alterar([](TConfiguracaoOpenDelivery& c) {
    c.ConfigurarAM();
    c.ConfigurarVS();
    c.ConfigurarDI();
    c.ConfigurarMC();
    c.ConfigurarRP();
  });
}

// Does nothing without tables. Each code changes only its own fields. Vorsel Delivery, Delivery
// InBox and Mister Cheff's store id need TemConfigplataformas. Mister Cheff's switch and Rappi's
// store id are set either way.
void TOpenDelivery::CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) {
  if (!lida.Tabelas) return;
  const QVariantMap& c = lida.Configplataformas;
  const bool tem = lida.TemConfigplataformas;
  if (plataforma == TPlataforma::VorselDelivery) {
    if (tem) FConfig.Alterar([&](TConfiguracaoOpenDelivery& s) { s.IdLojaVS = c.value("IDLOJAVS").toString(); });
  } else if (plataforma == TPlataforma::DeliveryInBox) {
    if (!tem) return;
    FConfig.Alterar([&](TConfiguracaoOpenDelivery& s) {
      s.ClientIdDI = c.value("IDCLIENTDI").toString();
      s.ClientSecretDI = c.value("CLIENTSECRETDI").toString();
      s.IdLojaDI = c.value("IDLOJADI").toString();
    });
  } else if (plataforma == TPlataforma::MisterCheff) {
    // Read from Setup.ini before Alterar, so the lambda only copies values.
    const bool comandas = SetupIni::Ligado("MISTERCHEFF", "HABILITARCHECAGEMCOMANDAS");
    FConfig.Alterar([&](TConfiguracaoOpenDelivery& s) {
      s.HabilitarChecagemComandaMC = comandas;
      if (tem) s.IdLojaMC = c.value("IDLOJAMC").toString();
    });
  } else if (plataforma == TPlataforma::Rappi) {
    // Rappi's store id is read from the Rappi row's own IDLOJA column, not from Configplataformas.
    const QString loja = lida.LinhaDe(TPlataforma::Rappi).value("IDLOJA").toString();
    FConfig.Alterar([&](TConfiguracaoOpenDelivery& s) { s.IdLojaRP = loja; });
  }
}

// Reads a snapshot of the settings; the timer setup and ThreadTokenODFinish consult it.
bool TOpenDelivery::ChecagemComandasLigada() const { return FConfig.Ler().HabilitarChecagemComandaMC; }

// The only timer this class registers is Mister Cheff's self-service poll, so each tick runs it
// and the timer name is ignored.
void TOpenDelivery::TickTimer(const QString& plataforma, const QString&) { ListarPedidosODComanda(plataforma); }

// The code and timer name are ignored: the one switch is Mister Cheff's self-service check.
void TOpenDelivery::LigarTimer(const QString&, const QString&, bool ligado) { LigarChecagemComandas(ligado); }

void TOpenDelivery::LigarChecagemComandas(bool ligado) {
  FConfig.Alterar([ligado](TConfiguracaoOpenDelivery& s) { s.HabilitarChecagemComandaMC = ligado; });
}

// Empty when the code is unknown or no token is held; every request step returns early on empty.
QString TOpenDelivery::TokenAtual(const QString& plataforma) const {
  const TTokenAcesso* t = FEstado.Token(plataforma);
  return t ? t->Texto() : QString();
}

// Splits the prefix on '/' and drops empty pieces, so "/v1", "v1/" and "v1" all add one segment.
// Trailing slashes are cut from the base. For example, prefix "/api/rs-open-delivery/v1" with
// segments {"orders","42","confirm"} hands the base and
// ["api","rs-open-delivery","v1","orders","42","confirm"] to MontarUrl.
QString TOpenDelivery::Url(const QString& base, const QString& prefixo, const QStringList& segmentos,
                           const QUrlQuery& query) {
  QStringList partes = prefixo.split('/', Qt::SkipEmptyParts);
  partes += segmentos;
  QString b = base;
  while (b.endsWith('/')) b.chop(1);
  return MontarUrl(b, partes, query);
}

bool TOpenDelivery::EhOpenDelivery(const QString& plataforma) { return kCodigos.contains(plataforma); }

bool TOpenDelivery::Suporta(const QString& plataforma) const { return EhOpenDelivery(plataforma); }

// Works on a copy of the settings taken under FConfig's guard. A code not matched keeps a
// default-built p, with only the header name set.
TParametrosOD TOpenDelivery::Parametros(const QString& plataforma) const {
  const TConfiguracaoOpenDelivery c = FConfig.Ler();
  TParametrosOD p;
  p.HeaderAutorizacao = "Authorization";
  // Wraps a store id as one-element JSON array text, so "abc" becomes ["abc"]. Delivery InBox and
  // Mister Cheff send their merchants header that way, and the other codes send the bare id.
  auto arrayDeUm = [](const QString& loja) { return "[\"" + loja + "\"]"; };
  if (plataforma == TPlataforma::VorselDelivery) {
    p = {c.UrlBaseVS, c.ClientIdVS, c.ClientSecretVS, c.IdLojaVS, "authentication/v1", "", "merchant/v3",
         "Authorization", c.IdLojaVS, "eventType[]", "CREATED", "merchant/v3", "merchant/v3", true};
  } else if (plataforma == TPlataforma::DeliveryInBox) {
    p = {c.UrlBaseDI, c.ClientIdDI, c.ClientSecretDI, c.IdLojaDI, "", "", "",
         "Authorization", arrayDeUm(c.IdLojaDI), "eventType", "CREATED", "", "", true};
  } else if (plataforma == TPlataforma::MisterCheff) {
    p = {c.UrlBaseMC, c.ClientIdMC, c.ClientSecretMC, c.IdLojaMC, "", "", "",
         "Authorization", arrayDeUm(c.IdLojaMC), "eventType", "CREATED", "", "", true};
  } else if (plataforma == TPlataforma::AmericanasDelivery) {
    p = {c.UrlBaseAM, c.ClientIdAM, c.ClientSecretAM, c.IdLojaAM, "", "od.all", "/v1",
         "Authorization", c.IdLojaAM, "", "", "/v1", "", true};
  } else if (plataforma == TPlataforma::Rappi) {
    p = {c.UrlBaseRP, c.ClientIdRP, c.ClientSecretRP, c.IdLojaRP, "/api/rs-open-delivery/v1", "",
         "/api/rs-open-delivery/v1", "x-authorization", c.IdLojaRP, "eventType[]", "CREATED", "", "", false};
  }
  return p;
}

// The token is sent as held, and ThreadTokenODFinish stores it with its "Bearer " prefix. An empty
// token still gives a header, but callers check TokenAtual first.
THttpRequest TOpenDelivery::Requisicao(const QString& metodo, const QString& url, const QString& plataforma,
                                       const QString& headerAutorizacao) const {
  THttpRequest r;
  r.Method = metodo;
  r.Url = url;
  r.ContentType = "application/json";
  r.Accept = "*/*";
  r.Header(headerAutorizacao, TokenAtual(plataforma));
  return r;
}

// Clearing the expiry makes TokenOD's expira.isValid() test fail, so the held token is no longer
// trusted.
void TOpenDelivery::TokenRecusado(const QString& plataforma) {
  // The marketplace refused the token: the next token tick asks again.
  if (TTokenAcesso* t = FEstado.Token(plataforma)) t->DefinirExpira(QDateTime());
}

namespace {

// The settings pages of Vorsel Delivery, Delivery InBox and Mister Cheff: the
// store ids, Delivery InBox's client, a "this store only" box that is shown
// but kept nowhere, the switch, and Mister Cheff's self-service check.
TPaginaConfig PaginaConfiguracao(const QString& codigo) {
  using T = TTipoCampoConfig;
  using G = TGuardaCampoConfig;
  // Per code, this gives the page title, the Setup section used by the switch and the self-service
  // fields, and the number stored as the page's third field.
  static const std::map<QString, std::tuple<QString, QString, int>> paginas{
      {TPlataforma::VorselDelivery, {"Vorsel Delivery", "VORSELDELIVERY", 9}},
      {TPlataforma::DeliveryInBox, {"Delivery InBox", "DELIVERYINBOX", 10}},
      {TPlataforma::MisterCheff, {"MisterCheff", "MISTERCHEFF", 11}}};
  const auto it = paginas.find(codigo);
  // Codes outside the three get an empty page.
  if (it == paginas.end()) return {};
  const auto& [titulo, secao, lugar] = it->second;
  // The tab name is "tb" followed by the code, and fields are appended in display order.
  TPaginaConfig p{titulo, "tb" + codigo, lugar, {}};
  p.Campos.push_back({.Nome = "edIdLoja" + codigo, .Rotulo = "ID(s) da(s) Loja(s) (Merchant ID) ", .Tipo = T::Memo,
                      .Guarda = G::Configplataformas, .Chave = "IDLOJA" + codigo});
  if (codigo == TPlataforma::DeliveryInBox) {
    p.Campos.push_back(
        {.Nome = "edtClienteIdDI", .Rotulo = "ID Cliente", .Guarda = G::Configplataformas, .Chave = "IDCLIENTDI"});
    p.Campos.push_back({.Nome = "edClientSecretDI", .Rotulo = "Senha", .Tipo = T::Senha,
                        .Guarda = G::Configplataformas, .Chave = "CLIENTSECRETDI"});
  }
  p.Campos.push_back({.Rotulo = "Receber pedidos exclusivamente dessa loja (ID)", .Tipo = T::Caixa});
  // The enable switch for this section and code.
  p.Campos.push_back(TCampoConfig::Habilitar(secao, codigo));
  if (codigo == TPlataforma::MisterCheff) {
    p.Campos.push_back({.Nome = "cbHabilitarChecagemComandasMC", .Rotulo = "Habilitar", .Tipo = T::ChecagemComandas,
                        .Guarda = G::Setup, .Secao = secao, .Chave = "HABILITARCHECAGEMCOMANDAS",
                        .Grupo = "Autoatendimento", .NomeGrupo = "grupoAutoatendimento"});
    // Hidden interval field for the self-service check, stored in the same Setup section and
    // bounded from 20 to 3600.
    p.Campos.push_back({.Nome = "spTempoChecagemComandasMC", .Tipo = T::Numero, .Guarda = G::Setup, .Secao = secao,
                        .Chave = "TIMERCHECAGEMCOMANDAS", .Oculto = true, .Minimo = 20, .Maximo = 3600,
                        .Grupo = "Autoatendimento", .NomeGrupo = "grupoAutoatendimento"});
  }
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

void TOpenDelivery::Token(const QString& plataforma) { TokenOD(plataforma); }

// Called when credentials change: it drops the held token and any back-off wait, so the next
// TokenOD grants at once.
void TOpenDelivery::EsquecerToken(const QString& plataforma) {
  if (!EhOpenDelivery(plataforma)) return;
  if (TTokenAcesso* t = FEstado.Token(plataforma)) t->Limpar();
  QMutexLocker l(&FLock);
  FProximoToken.erase(plataforma);  // the new credentials do not wait for the old ones' failures
}

void TOpenDelivery::Polling(const QString& plataforma) { ListarPedidosOD(plataforma); }

TAcoesPlataforma TOpenDelivery::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

// Static so that the polling code can read the display name without an instance call. The per-code
// tables are static and built once.
TAcoesPlataforma TOpenDelivery::AcoesDe(const QString& plataforma) {
  if (!EhOpenDelivery(plataforma)) return {};
  // Name and Setup.ini section of each code.
  static const std::map<QString, std::pair<QString, QString>> nomes{
      {TPlataforma::VorselDelivery, {"Vorsel Delivery", "VORSELDELIVERY"}},
      {TPlataforma::DeliveryInBox, {"Delivery InBox", "DELIVERYINBOX"}},
      {TPlataforma::MisterCheff, {"Mister Cheff", "MISTERCHEFF"}},
      {TPlataforma::AmericanasDelivery, {"Americanas Delivery", "AMERICANASDELIVERY"}},
      {TPlataforma::Rappi, {"Rappi", "RAPPI"}}};
  // Every later lookup and comparison in this method uses the uppercased code.
  const QString codigo = plataforma.toUpper();
  TAcoesPlataforma a;
  a.Nome = nomes.at(codigo).first;
  a.SecaoSetup = nomes.at(codigo).second;
  a.TemToken = true;
  a.Confirmacao = "confirm";
  a.EventoAceiteOperador = "CREATED";
  a.AceiteNaEtapaConfirmada = true;  // the stage pipeline marks the order accepted
  if (codigo == TPlataforma::MisterCheff) a.ModoCancelamentoRestaurante = "MANUAL";
  // Only Mister Cheff gets a timer: the self-service poll every 40000, switched by
  // HABILITARCHECAGEMCOMANDAS. Its task text names ListarPedidosODComanda and the code.
  if (codigo == TPlataforma::MisterCheff)
    a.Timers = {{.Nome = IPollingComandas::kTimer,
                 .Intervalo = 40000,
                 .ChaveSetup = "HABILITARCHECAGEMCOMANDAS",
                 .Tarefa = "ListarPedidosODComanda " + codigo,
                 .TextoErro = "Request de Polling Comandas | erro: ",
                 .ChaveOperador = true}};
  a.Cancelamento = CancelamentoDe(codigo);
  // Defaults for every code; Vorsel Delivery then sends both readyForPickup and dispatch in
  // transit, and adds delivered.
  a.Transito = {"dispatch"};
  a.Pronto = {"readyForPickup"};
  if (codigo == TPlataforma::VorselDelivery) {
    a.Transito = {"readyForPickup", "dispatch"};
    a.Finalizado = {"delivered"};
  } else if (codigo == TPlataforma::MisterCheff) {
    a.Finalizado = {"finished"};
  }
  a.TemIcone = true;
  // Only Americanas Delivery shows its icon outside the pending list.
  a.IconeForaDosPendentes = codigo == TPlataforma::AmericanasDelivery;
  // The JSON test window lists every code but Americanas Delivery; Rappi's
  // item reads Rappi's own order and its stored rows are not imported.
  static const std::map<QString, TTesteJsonPlataforma> testeJson{
      {TPlataforma::VorselDelivery, {"VORSEL DELIVERY", 90, "TESTE2", "TESTE1"}},
      {TPlataforma::MisterCheff, {"MISTERCHEFF", 100, "TESTE2", "TESTE1"}},
      {TPlataforma::DeliveryInBox, {"DELIVERY INBOX", 110, "TESTE2", "TESTE1"}},
      {TPlataforma::Rappi, {"RAPPI", 120, "TESTE", ""}}};
  // Americanas Delivery has no entry, so its TesteJson stays default.
  if (auto it = testeJson.find(codigo); it != testeJson.end()) a.TesteJson = it->second;
  // Only Vorsel Delivery has a logs page with tabs, action words and an action row.
  if (codigo == TPlataforma::VorselDelivery) {
    a.Logs.Titulo = "Vorsel Delivery";
    a.Logs.Ordem = 100;
    a.Logs.Arranjo = TArranjoLogs::Abas;
    a.Logs.NomeAbas = "tcVS";
    a.Logs.Pecas = {TPecaLogs::DeMemo(MemoLogVS, "Logs"),
                    TPecaLogs::DeMemo(MemoJsonPedidoVS, "Json"), TPecaLogs::DeGrade("Grid1", "Polling")};
    // Its action row sends its own words, by the order's id.
    a.Logs.Palavras = {{"CONFIRM", "confirm"},
                       {"READYFORPICKUP", "readyForPickup"},
                       {"DISPATCH", "dispatch"},
                       {"DELIVERED", "delivered"}};
    a.Logs.Acoes = {.Escolhas = "cbAcaoVS",
                    .Pedido = "edCodPedidoVS",
                    .Confirmar = TControleLogs::ConfirmarStatus("Button8"),
                    .GradeEventos = "Grid1"};
  }
  // The main window's connection pictures: every code but Americanas
  // Delivery, after Anota AI's.
  static const std::map<QString, int> lugarImagem{{TPlataforma::VorselDelivery, 2},
                                                  {TPlataforma::DeliveryInBox, 3},
                                                  {TPlataforma::MisterCheff, 4},
                                                  {TPlataforma::Rappi, 5}};
  // Americanas Delivery has no connection picture and gets 0.
  a.LugarImagemConexao = lugarImagem.count(codigo) ? lugarImagem.at(codigo) : 0;
  // Empty page for Americanas Delivery and Rappi.
  a.Configuracao = PaginaConfiguracao(codigo);
  return a;  // Delivery InBox, Americanas Delivery and Rappi are told nothing when the order closes
}

TResultadoAcao TOpenDelivery::Acao(const QString& plataforma, const QString& acao, const QString& codPedido) {
  return OpenDeliveryAcoes(plataforma, acao, codPedido);
}

TResultadoAcao TOpenDelivery::Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                                         const QString& tipoEvento) {
  // An empty event type is sent as CREATED. The result carries status 200 on success and 0
  // otherwise, whatever the server answered.
  const bool ok = AckOD(plataforma, idEvento, codPedido, tipoEvento.isEmpty() ? QString("CREATED") : tipoEvento);
  return {ok, ok ? 200 : 0, {}};
}

TResultadoAcao TOpenDelivery::Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                                       const QString& codigo, const QString& modo) {
  return OpenDeliveryCancelamento(plataforma, codPedido, motivo, codigo, modo);
}

bool TOpenDelivery::ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                                 const QString&) {
  if (!EhOpenDelivery(plataforma)) return false;
  // For Rappi, only the "TESTE" marker goes to Rappi's own reader. Any other marker falls through
  // to the generic import.
  if (plataforma == TPlataforma::Rappi && marcador == "TESTE") return Rappi::GetOrderFromJson(json, FContext.Banco);
  // A marker other than TESTE1 or TESTE2 is replaced by TESTE1, so an empty or "TESTE" marker on a
  // non-Rappi code imports as TESTE1.
  return GetPedidoOD(plataforma, marcador == "TESTE1" || marcador == "TESTE2" ? marcador : QString("TESTE1"), json);
}

bool TOpenDelivery::Baixar(const QString& plataforma, const QString& codPedido) {
  return GetPedidoCompletoOD(plataforma, codPedido);
}

// Every code but Rappi downloads the full order at stage 1.
bool TOpenDelivery::BaixaNaEtapa1(const QString& plataforma) const { return plataforma != TPlataforma::Rappi; }

bool TOpenDelivery::Importar(const QString& plataforma, const QString&, const QString& json) {
  return GetPedidoOD(plataforma, json);
}

// Always returns true; the check's outcome is reported through ValidarEAnunciar. The service type
// comes from the stored movement row COD.
bool TOpenDelivery::Validar(const QString& plataforma, const QString& codPedido, int codMov, const QString& json) {
  auto conn = FContext.Banco.Conexao();
  TPedidoMontadoOD p;
  p.Id = codPedido;
  // A copy that was cut (an oversized order) gives no type: the check decides.
  p.Tipo = TextoJson(QJsonDocument::fromJson(json.toUtf8()).object().value("type"));
  p.TipoAtendimento =
      conn->Scalar("select TIPOATENDIMENTO from ifoodmovimento where COD=:cod;", {{":cod", codMov}}).toString();
  ValidarEAnunciar(*conn, plataforma, p, codMov);
  return true;
}

// ---------------------------------------------------------------------------
// Token

QStringList TOpenDelivery::GerenciarToken(int modo, const QString& plataforma, const QString& token,
                                          const QString& dataExpira) {
  // Mode 1 stores a token and its ISO expiry. Any other mode reads the stored one back and returns
  // {"GERARTOKEN",""} when a new grant is needed, {"TOKEN", token} when it still serves, or two
  // empty strings when the code has no row.
  auto conn = FContext.Banco.Conexao();
  const QDateTime agora = TClock::Now();
  if (modo == 1) {
    const QDateTime expira = QDateTime::fromString(dataExpira, Qt::ISODate);
    // An expiry text that does not parse as ISO is stored as null, so the next read asks for a new
    // token.
    conn->Exec("update configplataforma set TOKEN=:token, DATAEXPIRATOKEN=:dataexpiratoken where PLATAFORMA=:plataforma;",
               {{":token", token}, {":dataexpiratoken", expira.isValid() ? QVariant(expira) : NuloTexto()},
                {":plataforma", plataforma}});
    GravarLog("", "Token Manager | Token novo armazenado. Tempo restante: " + QString::number(agora.secsTo(expira) / 60) +
                      " Minutos",
              "", plataforma);
    return {"", ""};
  }
  QSqlQuery q = conn->Exec("select TOKEN, DATAEXPIRATOKEN from configplataforma where PLATAFORMA=:plataforma;",
                           {{":plataforma", plataforma}});
  // No row gives two empty strings; TokenOD then treats that like GERARTOKEN and grants over HTTP.
  if (!q.next()) return {"", ""};
  const QString guardado = q.value(0).toString();
  const bool semData = q.value(1).isNull();
  const QDateTime expira = q.value(1).toDateTime();
  // The query is finished before logging, which may write through other statements.
  q.finish();
  if (semData || !expira.isValid()) {
    GravarLog("", QString::fromUtf8("Token Manager | Data do token vazia, necessário gerar token."), "", plataforma);
    return {"GERARTOKEN", ""};
  }
  if (expira < agora) {
    GravarLog("", QString::fromUtf8("Token Manager | Data do token menor que a data atual, necessário gerar token."), "",
              plataforma);
    return {"GERARTOKEN", ""};
  }
  // Whole minutes left; for example, an expiry 90 minutes away gives 90, which is under 120, so
  // the token is renewed.
  const qint64 minutos = agora.secsTo(expira) / 60;
  if (expira > agora && minutos < kMinutosMinimosGerenciador) {
    GravarLog("", "Token Manager | Data do token menor que 5 horas.", "", plataforma);
    return {"GERARTOKEN", ""};
  }
  GravarLog("", "Token Manager | Token dentro do período. Tempo restante: " + QString::number(minutos) + " Minutos", "",
            plataforma);
  // The stored text is returned without the "Bearer " prefix; TokenOD adds it.
  return {"TOKEN", guardado};
}

// Runs once per token tick per code, and grants over HTTP only when the held token is near its
// expiry and no back-off wait is pending. Rappi first tries the token stored in the database.
void TOpenDelivery::TokenOD(const QString& plataforma) {
  if (!EhOpenDelivery(plataforma)) return;
  TTokenAcesso& token = *FEstado.Token(plataforma);
  const QDateTime agora = TClock::Now();
  if (plataforma == TPlataforma::Rappi) {
    // Rappi's stored token is reused while it has at least 120 minutes left; any other verdict
    // falls through to the check below and the HTTP grant.
    const QStringList veredito = GerenciarToken(0, TPlataforma::Rappi, "", "");
    if (veredito.value(0) == "TOKEN") {
      // The stored token replaces the held one; the held expiry stays as it is.
      token.Definir("Bearer " + veredito.value(1), token.Expira());
      return;
    }
  }
  // The held token serves until 10 minutes before its expiry; an unknown
  // expiry counts as none.
  const QDateTime expira = token.Expira();
  {
    QMutexLocker l(&FLock);
    // A short-lived token serves three quarters of its life.
    const auto vida = FVidaToken.find(plataforma);
    // The renewal margin comes from VidaToken, using the last granted lifetime of this code, or 0
    // when none is known, with 600 seconds as the base.
    const qint64 margem =
        VidaToken::MargemRenovacaoSeg(vida == FVidaToken.end() ? 0 : vida->second, kMargemTokenSeg);
    // A held token is kept only when its expiry is known, its text is not empty and more than the
    // margin remains.
    if (expira.isValid() && !token.Vazio() && agora.secsTo(expira) > margem) return;
    auto it = FProximoToken.find(plataforma);
    // The back-off deadline is on the monotonic clock, so wall-clock changes do not shorten or
    // lengthen it.
    if (it != FProximoToken.end() && TClock::Monotonico() < it->second) return;  // a failed grant waits
  }

  const TParametrosOD p = Parametros(plataforma);
  THttpRequest r;
  r.Method = "POST";
  // The grant goes to the code's token prefix followed by oauth/token, sent as a form with client
  // credentials and scope.
  r.Url = Url(p.UrlBase, p.PrefixoToken, {"oauth", "token"});
  r.Accept = "application/json";
  r.ContentType = "application/x-www-form-urlencoded";
  r.Body = Formulario({{"client_id", p.ClientId},
                       {"client_secret", p.ClientSecret},
                       {"grant_type", "client_credentials"},
                       {"scope", p.Scope}});
  THttpResponse resp;
  try {
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  // Status 0 means no reply: the error is kept for the code and logged, and the finish step counts
  // it as a failure for back-off.
  if (resp.StatusCode == 0) {
    if (TTextoProtegido* erro = FEstado.ErroToken(plataforma)) erro->Definir(resp.Error);
    GravarLogSeguro("", "Request de Token | erro: " + resp.Error, "", plataforma);
    ThreadTokenODFinish(plataforma, {}, 0);
    return;
  }
  // The body is masked before logging on both paths.
  if (resp.StatusCode == 200)
    GravarLogSeguro("", "Request de Token | \r" + RespostaTokenMascarada(resp.Body), "200", plataforma);
  else
    GravarLogSeguro("", "Request de Token | erro \r" + RespostaTokenMascarada(resp.Body), Status(resp.StatusCode),
                    plataforma);
  ThreadTokenODFinish(plataforma, resp.Text(), resp.StatusCode);
}

// Updates back-off, then stores a good token and reports the connection. Status 0 changes neither
// the pictures nor the token, and other non-200 codes mark the code disconnected.
void TOpenDelivery::ThreadTokenODFinish(const QString& plataforma, const QString& jsonRetorno, int statusCode) {
  const QJsonObject o = QJsonDocument::fromJson(jsonRetorno.toUtf8()).object();
  const QString token = o.value("access_token").toString();
  // The lifetime read strictly and bounded: one not given still serves a while.
  const qint64 segundos = VidaToken::Segundos(o.value("expires_in"));
  // A grant is good only with status 200 and a non-empty access_token. Any other reply, including
  // status 0, counts as a failure.
  const bool bom = statusCode == 200 && !token.isEmpty();
  {
    QMutexLocker l(&FLock);
    if (bom) {
      FVidaToken[plataforma] = segundos;
      FFalhasToken.erase(plataforma);
      FProximoToken.erase(plataforma);
    } else {
      const int n = ++FFalhasToken[plataforma];
      // Doubles 30 seconds per straight failure, with the shift capped at 8 and the wait at 300.
      // For n=3: 30<<2 = 120 seconds. For n=6: 30<<5 = 960, cut to 300.
      const qint64 espera = std::min<qint64>(kEsperaFalhaTokenSeg << std::min(n - 1, 8), kEsperaFalhaTokenMaxSeg);
      FProximoToken[plataforma] = TClock::Monotonico().addSecs(espera);
    }
  }
  if (statusCode == 0) return;  // no reply: pictures and token stay
  if (statusCode != 200) {
    FContext.Painel.StatusConexaoPlataforma(plataforma, false);
    return;
  }
  // A 200 without access_token counts as a failure but leaves the pictures and held token as they
  // are.
  if (!bom) return;  // a reply without token or expiry stores nothing
  TTokenAcesso* guardado = FEstado.Token(plataforma);
  if (!guardado) return;
  QDateTime expira = TClock::Now().addSecs(segundos);
  // Milliseconds are dropped so the held expiry is whole seconds.
  expira = expira.addMSecs(-expira.time().msec());  // whole seconds
  guardado->Definir("Bearer " + token, expira);
  // A new token resumes stage processing; for Mister Cheff it also starts the self-service timer
  // when that check is switched on.
  FContext.Trabalho.AtivarProcessarEtapas();
  FContext.Painel.StatusConexaoPlataforma(plataforma, true);
  if (plataforma == TPlataforma::MisterCheff && FConfig.Ler().HabilitarChecagemComandaMC)
    FContext.Trabalho.AtivarTimerPlataforma(IPollingComandas::kTimer);
}

// ---------------------------------------------------------------------------
// Polling

void TOpenDelivery::ListarPedidosOD(const QString& plataforma) { Polling(plataforma, false); }

// Uses its own in-flight key, separate from the order poll's. A second tick while one runs returns
// at once.
void TOpenDelivery::ListarPedidosODComanda(const QString& plataforma) {
  // Its own claim: the order poll of MC may run at the same time.
  TInFlightGuard vez(FContext.Estado.EmAndamento, plataforma + ".polling.autoatendimento");
  if (!vez.Owned()) return;
  Polling(plataforma, true);
}

// The self-service flavour applies only to Mister Cheff. Both flavours need a token and a
// non-blank store id.
void TOpenDelivery::Polling(const QString& plataforma, bool comanda) {
  if (!EhOpenDelivery(plataforma) || (comanda && plataforma != TPlataforma::MisterCheff)) return;
  if (TokenAtual(plataforma).isEmpty()) return;
  const TParametrosOD p = Parametros(plataforma);
  if (p.IdLoja.trimmed().isEmpty()) {
    GravarLogSeguro("", "Request de Polling | erro: \rId do Restaurante não definido nas configurações da plataforma",
                    "", plataforma);
    return;
  }
  const QString rotulo = comanda ? "Request de Polling Comandas | " : "Request de Polling | ";
  QUrlQuery filtro;
  // The self-service poll asks only for AUTOATENDIMENTO; the order poll uses the code's own
  // filter, when it has one.
  if (comanda) filtro.addQueryItem("eventType", "AUTOATENDIMENTO");
  else if (!p.FiltroNome.isEmpty()) filtro.addQueryItem(p.FiltroNome, p.FiltroValor);
  THttpResponse resp;
  try {
    // The self-service poll uses no path prefix. Both send the store value in x-polling-merchants.
    THttpRequest r = Requisicao("GET", Url(p.UrlBase, comanda ? QString() : p.PrefixoPolling, {"events:polling"}, filtro),
                                plataforma, p.HeaderAutorizacao);
    r.Header("x-polling-merchants", p.ValorMerchants);
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  if (resp.StatusCode == 0) {
    GravarLogSeguro("", rotulo + "erro: \r" + resp.Error, "", plataforma);
    return;
  }
  // A refused token is dropped from trust before the reply is handled.
  if (resp.StatusCode == 401) TokenRecusado(plataforma);
  try {
    // Errors from handling the events are logged here, so the reply is still logged below.
    ThreadListarPedidosODFinish(plataforma, resp.Text(), resp.StatusCode);
  } catch (const std::exception& e) {
    GravarLogSeguro("", rotulo + "erro: " + e.what(), "", plataforma);
  }
  GravarLogSeguro("", rotulo + "\r" + FormatarJSON(resp.Text()), Status(resp.StatusCode), plataforma);
}

void TOpenDelivery::ThreadListarPedidosODFinish(const QString& plataforma, const QString& jsonRetorno, int statusCode) {
  if (TokenAtual(plataforma).isEmpty()) return;
  // Only 200 and 202 carry events; a non-array body yields no events.
  if (statusCode != 200 && statusCode != 202) return;
  FContext.Log.Linha(MemoJsonPedidoAF, jsonRetorno);

  struct TEvento {
    QString Id, OrderId, Tipo, CriadoEm;
  };
  std::vector<TEvento> eventos;
  for (const QJsonValue& v : QJsonDocument::fromJson(jsonRetorno.toUtf8()).array()) {
    const QJsonObject o = v.toObject();
    TEvento ev{TextoJson(o.value("eventId")), TextoJson(o.value("orderId")), o.value("eventType").toString(),
               o.value("createdAt").toString()};
    // Events without an order id are dropped.
    if (!ev.OrderId.trimmed().isEmpty()) eventos.push_back(ev);
  }
  if (eventos.empty()) return;
  // In the order they happened.
  std::stable_sort(eventos.begin(), eventos.end(),
                   [](const TEvento& a, const TEvento& b) { return a.CriadoEm < b.CriadoEm; });

  // Events were sorted by createdAt compared as text, so stamps in one ISO format run oldest
  // first, and stable_sort keeps poll order on ties. Events are then handled one by one, on one
  // connection while it holds.
  auto conn = FContext.Banco.Conexao();
  for (const TEvento& ev : eventos) {
    if (conn->Perdida()) {
      // The last event cost the connection: the next one starts on another.
      conn.reset();
      conn = FContext.Banco.Conexao();
    }
    try {
      // Only an order's creation starts an import (a poll may bring every
      // event type); any other event is answered on the order as stored.
      if (!EventoDeCriacao(ev.Tipo)) {
        // Non-creation events are answered by EventoDePedido, which also acknowledges them.
        EventoDePedido(*conn, plataforma, ev.Id, ev.OrderId, ev.Tipo);
        continue;
      }
      // The look-up and the insert run under the writer's per-order lock and
      // also look in the archive: one row per order however often it comes.
      const TGravacaoResultado r = GravarMarcadorNaEntrada(*conn, ev.OrderId, plataforma,
                                                           {{"STATUS", TStatusPedido::Placeholder},
                                                            {"IDEVENTOPLATAFORMA", ev.Id},
                                                            {"ETAPA", TEtapa::Placeholder},
                                                            {"NUMTENTATIVAS", 0}});
      // A newly stored order, or an event with no id, is not acknowledged here.
      if (r.Novo || ev.Id.isEmpty()) continue;
      // An event of an order stored and validated, or archived, is answered
      // here: a lost acknowledgement heals and other event types stop coming.
      bool reconhecer = r.Arquivado;
      // Only a stored order that has reached the Validado stage is acknowledged. A null stage or
      // an earlier one leaves the event unanswered.
      if (!reconhecer && r.CodMov > 0) {
        const QVariant etapa =
            conn->Scalar("select ETAPA from ifoodmovimento where COD=:cod;", {{":cod", r.CodMov}});
        reconhecer = !etapa.isNull() && etapa.toInt() >= TEtapa::Validado;
      }
      if (reconhecer && Parametros(plataforma).TemPedido)
        AckOD(plataforma, ev.Id, ev.OrderId, ev.Tipo.isEmpty() ? QString("CREATED") : ev.Tipo);
    } catch (const TPedidoIncompleto& e) {
      // An order that can never be stored (its id does not fit) is logged,
      // shown once, and its event answered so that it stops coming.
      TVerificacaoPedido::RelatarPedidoRecusado(&FContext.Perguntas, plataforma, AcoesDe(plataforma).Nome, ev.OrderId, e,
                                                "Request de Polling | erro ao gravar o pedido: ");
      // Only a permanent refusal is acknowledged; other refusals leave the event to come again.
      if (e.Definitivo() && !ev.Id.isEmpty() && Parametros(plataforma).TemPedido)
        AckOD(plataforma, ev.Id, ev.OrderId, ev.Tipo.isEmpty() ? QString("CREATED") : ev.Tipo);
    } catch (const TDatabaseError& e) {
      GravarLogSeguro(ev.OrderId, "Request de Polling | erro ao gravar o pedido: " + e.Message(), e.Code(), plataforma);
      // A database error warns about the unsaved order and replaces the connection. Other
      // exceptions are only logged, and the loop goes on.
      AvisarPedidoNaoGravado(FContext, plataforma, ev.OrderId, e);
      // The next event starts on a connection that answers.
      conn.reset();
      conn = FContext.Banco.Conexao();
    } catch (const std::exception& e) {
      GravarLogSeguro(ev.OrderId, QString("Request de Polling | erro ao gravar o pedido: ") + e.what(), "", plataforma);
    }
  }
}

// Decides which events go to GravarMarcadorNaEntrada, and which go to EventoDePedido.
bool TOpenDelivery::EventoDeCriacao(const QString& tipo) {
  // No type: the polls that ask only for creations. The self-service poll
  // asks only for its own type, each of which brings a new order.
  return tipo.isEmpty() || tipo == "CREATED" || tipo == "AUTOATENDIMENTO";
}

void TOpenDelivery::EventoDePedido(TDbConnection& conn, const QString& plataforma, const QString& idEvento,
                                   const QString& codPedido, const QString& tipo) {
  // Looks in live movements and in the archive; only the first row returned is used.
  QSqlQuery q = conn.Exec(
      "select COD, 0 ARQUIVADO from ifoodmovimento where CODPEDIDO=:p and PLATAFORMA=:plataforma "
      "union all select COD, 1 ARQUIVADO from ifoodmovimentoam where CODPEDIDO=:p and PLATAFORMA=:plataforma",
      {{":p", codPedido}, {":plataforma", plataforma}});
  const bool guardado = q.next();
  const int cod = guardado ? q.value(0).toInt() : 0;
  const bool arquivado = guardado && q.value(1).toInt() == 1;
  q.finish();
  // An order not stored only gets a log line; the event is still acknowledged below.
  if (!guardado) {
    // Nothing is stored, fetched or confirmed for an order known only by
    // this event; its creation, when it comes, still brings it.
    GravarLogSeguro(codPedido, "Request de Polling | evento " + tipo + " de pedido não recebido: reconhecido", "",
                    plataforma);
  } else if (!arquivado && tipo == "CANCELLED") {
    // Closed like the other cancellations; one not imported yet is not
    // fetched any more.
    if (TEstadoPedido::CanceladoPelaPlataforma(conn, FContext.Estado.Palavras, cod, QString())) {
      // Logged and notified only when CanceladoPelaPlataforma reports a change. An archived order
      // is not touched.
      GravarLogSeguro(codPedido, "Request de Polling | pedido cancelado pela plataforma", "", plataforma);
      FContext.Notificador.PedidoCancelado(
          cod, TEstadoPedido::AvisoCanceladoPelaPlataforma(FContext.Plataformas.Acoes(plataforma).Nome,
                                                           IdentificacaoPedidoArmazenado(conn, cod)));
    }
  }
  // Every path acknowledges the event when it has an id and the code takes order calls.
  if (!idEvento.isEmpty() && Parametros(plataforma).TemPedido) AckOD(plataforma, idEvento, codPedido, tipo);
}

// ---------------------------------------------------------------------------
// Acknowledgement, actions, cancellation

bool TOpenDelivery::AckOD(const QString& plataforma, const QString& eventId, const QString& orderId,
                          const QString& eventType) {
  // Returns false without a token, with a blank event id, or for a code whose parameters turn
  // order calls off.
  if (TokenAtual(plataforma).isEmpty() || eventId.trimmed().isEmpty()) return false;
  const TParametrosOD p = Parametros(plataforma);
  if (!p.TemPedido) return false;
  THttpResponse resp;
  try {
    THttpRequest r = Requisicao("POST", Url(p.UrlBase, p.PrefixoPedido, {"events", "acknowledgment"}), plataforma);
    // A one-element JSON array; LiteralJson writes each value as a JSON literal.
    r.Body = ("[{\"id\":" + LiteralJson(eventId) + ",\"orderId\":" + LiteralJson(orderId) + ",\"eventType\":" +
              LiteralJson(eventType) + "}]")
                 .toUtf8();
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  // No reply is written to the Vorsel Delivery memo with the code named, and then logged.
  if (resp.StatusCode == 0) {
    FContext.Log.Linha(MemoLogVS, TClock::TextoMemo() + " - (" + plataforma + ") - Erro: " + resp.Error);
    GravarLogSeguro(orderId, "Request de ACK Erro | \r", "", plataforma);
    return false;
  }
  if (resp.StatusCode == 401) TokenRecusado(plataforma);
  GravarLogSeguro(orderId, "Request de ACK | \r" + FormatarJSON(resp.Text()), Status(resp.StatusCode), plataforma);
  // The result follows resp.Ok(), which decides from the reply.
  return resp.Ok();
}

// Sends an order action, such as confirm, as a POST to orders/<id>/<action> under the code's order
// prefix. An empty result is returned without a token or when order calls are off.
TResultadoAcao TOpenDelivery::OpenDeliveryAcoes(const QString& plataforma, const QString& acao,
                                                const QString& codPedido) {
  TResultadoAcao res;
  if (TokenAtual(plataforma).isEmpty()) return res;
  const TParametrosOD p = Parametros(plataforma);
  if (!p.TemPedido) return res;
  THttpResponse resp;
  try {
    THttpRequest r = Requisicao("POST", Url(p.UrlBase, p.PrefixoPedido, {"orders", codPedido, acao}), plataforma);
    // The standard takes its date-times in UTC, marked "Z".
    r.Body = ("{\"reason\": \"string\",\"createdAt\": " +
              LiteralJson(TClock::Now().toUTC().toString("yyyy-MM-ddTHH:mm:ss") + "Z") +
              ",\"orderExternalCode\": \"string\"}")
                 .toUtf8();
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  // The standard answers an order action 202 Accepted (200 and 204 taken
  // too), with no body; its errors come as problem+json.
  res = JulgarResposta(resp, {{200, 201, 202, 204}, {}});
  if (resp.StatusCode == 0) {
    res.Mensagem = resp.Error;
    GravarLogSeguro(codPedido, "Request de Ações Erro | " + acao + " | \r", "", plataforma);
    return res;
  }
  FContext.Log.Linha(TCanalMemo::Memo4, Status(resp.StatusCode) + " | " + resp.Text());
  if (resp.StatusCode == 401) TokenRecusado(plataforma);
  // Only a successful confirm is marked on the stored order.
  if (res.Ok && acao == "confirm") MarcarConfirmadoNaPlataforma(codPedido, plataforma, acao, FContext.Banco);
  GravarLogSeguro(codPedido, "Request de Ações | " + acao + " | \r" + FormatarJSON(resp.Text()),
                  Status(resp.StatusCode), plataforma);
  return res;
}

// Sends the reason, code and mode to requestCancellation. On success it records the request as
// taken on the stored order.
TResultadoAcao TOpenDelivery::OpenDeliveryCancelamento(const QString& plataforma, const QString& codPedido,
                                                       const QString& motivo, const QString& codeMotivo,
                                                       const QString& modo) {
  TResultadoAcao res;
  if (TokenAtual(plataforma).isEmpty()) return res;
  const TParametrosOD p = Parametros(plataforma);
  if (!p.TemPedido) return res;
  THttpResponse resp;
  try {
    THttpRequest r =
        Requisicao("POST", Url(p.UrlBase, p.PrefixoCancelamento, {"orders", codPedido, "requestCancellation"}), plataforma);
    r.Body = ("{\"reason\": " + LiteralJson(motivo) + ",\"code\": " + LiteralJson(codeMotivo) +
              ",\"mode\": " + LiteralJson(modo) + "}")
                 .toUtf8();
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  // The status is copied even when it is 0, so the caller sees that no reply came.
  res.StatusCode = resp.StatusCode;
  if (resp.StatusCode == 0) {
    res.Mensagem = resp.Error;
    GravarLogSeguro(codPedido, "Evento de Cancelamento Erro | \r", "", plataforma);
    return res;
  }
  res.Mensagem = resp.Text();
  if (resp.StatusCode == 401) TokenRecusado(plataforma);
  const QJsonObject o = QJsonDocument::fromJson(resp.Body).object();
  // A 200 counts only when its body's id equals this order's id. A 202 counts with any body.
  const bool mesmoPedido = resp.StatusCode == 200 && o.contains("id") && TextoJson(o.value("id")) == codPedido;
  if (mesmoPedido || resp.StatusCode == 202) {
    try {
      // res.Ok is set only after the status is stored; a storage error is logged and leaves Ok
      // false.
      auto conn = FContext.Banco.Conexao();
      TEstadoPedido::CancelamentoSolicitadoTomado(*conn, codPedido, plataforma);
      res.Ok = true;
    } catch (const std::exception& e) {
      GravarLogSeguro(codPedido, QString("Request de Cancelamento | erro ao gravar o status: ") + e.what(), "",
                      plataforma);
    }
  } else if (resp.StatusCode != 200) {
    // A 200 for another id gets neither success nor this warning.
    FContext.Perguntas.Mensagem(TTipoMensagem::Warning, "Não foi possível realizar o cancelamento.\n" +
                                                            IdentificacaoPedidoArmazenado(FContext.Banco, codPedido, plataforma));
  }
  // Every reply with a status is logged, whatever the outcome.
  GravarLogSeguro(codPedido, "Request de Cancelamento | \r" + FormatarJSON(resp.Text()), Status(resp.StatusCode),
                  plataforma);
  return res;
}
