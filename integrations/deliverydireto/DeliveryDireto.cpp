#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/CanaisCompartilhados.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/infra/Installation.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/infra/VidaToken.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace {

const QString DD = TPlataforma::DeliveryDireto;
// A token is refreshed this many minutes before its expiry at most.
constexpr qint64 kMinutosRefresh = 120;
// A failed grant waits this long before the next one, doubled per failure.
constexpr qint64 kEsperaFalhaTokenSeg = 15;
constexpr qint64 kEsperaFalhaTokenMaxSeg = 300;
// The longest wait without data of a listing that settles a refused word.
constexpr int kEsperaConsultaMs = 10000;

const QString kPolling = QStringLiteral("Polling de pedidos e armazenamento de JSON | ");

QString Base(QString url) {
  while (url.endsWith('/')) url.chop(1);
  return url;
}

QString Status(int s) { return QString::number(s); }

// A reply as it goes into a log row: long listings are cut to what the
// column holds.
QString ParaLog(const QString& texto) {
  constexpr int kMaximo = 16000;
  if (texto.size() <= kMaximo) return texto;
  return texto.left(kMaximo) + " ... (" + QString::number(texto.size()) + " caracteres)";
}

}  // namespace

void TConfiguracaoDeliveryDireto::ConfigurarDD() {
  UrlBaseDD = Instalacao::Valor("DELIVERYDIRETO", "URLBASE");
  ClientIdDD = Instalacao::Valor("DELIVERYDIRETO", "CLIENTID", "489cc81d-eed5-02fb-7b69-5eab7ddb174b");
  ClientSecretDD = Instalacao::Valor("DELIVERYDIRETO", "CLIENTSECRET");
}

TDeliveryDireto::TDeliveryDireto(TAppContext& context) : FContext(context) {
  FConfigDD.Alterar([](TConfiguracaoDeliveryDireto& c) { c.ConfigurarDD(); });
}

void TDeliveryDireto::CarregarConfiguracao(const QString&, const TConfiguracaoLida& lida) {
  if (!lida.Tabelas) return;
  const QVariantMap linha = lida.LinhaDe(TPlataforma::DeliveryDireto);
  FConfigDD.Alterar([&](TConfiguracaoDeliveryDireto& c) {
    c.IDLojaDD = linha.value("IDLOJA").toString();
    c.EmailDD = linha.value("LOGIN").toString();
    c.SenhaDD = linha.value("SENHA").toString();
  });
}

bool TDeliveryDireto::Suporta(const QString& plataforma) const { return plataforma == DD; }

void TDeliveryDireto::Token(const QString& plataforma) {
  if (plataforma == DD) TokenDD();
}

void TDeliveryDireto::EsquecerToken(const QString& plataforma) {
  if (plataforma != DD) return;
  FEstado.Token.Limpar();
  TokenRecusado();  // the stored one is not reused either
}

void TDeliveryDireto::Polling(const QString& plataforma) {
  if (plataforma == DD) ListarPedidosDD();
}

TAcoesPlataforma TDeliveryDireto::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

TRetornosAcoes* TDeliveryDireto::RetornosAcoes(const QString& plataforma) {
  return plataforma == DD ? &FEstado.Retornos : nullptr;
}

TAcoesPlataforma TDeliveryDireto::AcoesDe(const QString&) {
  TAcoesPlataforma a;
  a.Nome = "Delivery Direto";
  a.SecaoSetup = "DELIVERYDIRETO";
  a.TemToken = true;
  a.Confirmacao = "APPROVED";
  a.Transito = a.Pronto = {"IN_TRANSIT"};
  a.Finalizado = {"DONE"};
  a.NumeroPedidoCurto = true;  // the details show the short number
  a.ValoresItemPlataformaOcultos = true;
  a.RotuloPedidoCompleto = true;  // the order list shows the order id
  // Transit and ready: done on 204 (a log row); 422 refuses the change, for
  // good unless an earlier try's answer was lost (then it was taken).
  a.RetornoPassos = TRetornoPassos{.Sucesso = "204",
                                   .Recusa = "422",
                                   .RecusaDoRepetidoFeita = true,
                                   .CodigoLog = "204",
                                   .TextoTransito = "Ações | Saiu para transito",
                                   .TextoPronto = "Ações | Pronto para Retirar"};
  a.TemIcone = true;
  // A stored row is the legacy order with its items text.
  a.TesteJson = {.Item = "DELIVERY DIRETO", .Ordem = 20, .Marcador = "TESTE2", .MarcadorLinha = "LEGADO"};
  a.TesteJson.MarcadorBotao = "LEGADO";
  a.TesteJson.NomeBotao = "btCarregaJsonDD";
  a.TesteJson.TextoBotao = "Carrega JSON DD";
  a.ConsultaJsonPedido = true;
  a.Logs.Titulo = "Delivery Direto";
  a.Logs.Ordem = 20;
  a.Logs.NomeAbas = "tcDD";
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoLogDD), TPecaLogs::DeMemo(MemoJsonPedidoDD, "Pedido DD"),
                  TPecaLogs::DeMemo(MemoJsonItensDD, "Itens DD")};
  // Its settings page: the store, login and password are its configplataforma row.
  using T = TTipoCampoConfig;
  using G = TGuardaCampoConfig;
  a.Configuracao = {"Delivery Direto", "tbDD", 2, {
      {.Nome = "edIDLojaDD", .Rotulo = "ID Loja", .Guarda = G::Configplataforma, .Chave = "IDLOJA"},
      {.Nome = "edLoginDD", .Rotulo = "Login", .Guarda = G::Configplataforma, .Chave = "LOGIN"},
      {.Nome = "edSenhaDD", .Rotulo = "Senha", .Tipo = T::Senha, .Guarda = G::Configplataforma, .Chave = "SENHA"},
      TCampoConfig::Habilitar("DELIVERYDIRETO", "DD")}};
  // Its row sends the legacy order service's processing words.
  a.Logs.Acoes = {.Escolhas = "cbAcaoDD",
                  .Pedido = "edCodPedidoDD",
                  .EscolhasProprias = {"APP", "WAI", "TRA", "PRO"},
                  .Confirmar = TControleLogs::ConfirmarStatus("Button2", TFuncaoControleLogs::AcoesServicoLegado)};
  return a;
}

TResultadoAcao TDeliveryDireto::Acao(const QString& plataforma, const QString& acao, const QString& codPedido) {
  if (plataforma != DD) return {};
  return AcoesDD(acao, codPedido);
}

bool TDeliveryDireto::ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                                   const QString& jsonItens) {
  if (plataforma != DD) return false;
  if (marcador == "LEGADO") {
    QString codPedido;
    try {
      codPedido = TextoJson(
          TJsonTable::Caminho(QJsonDocument::fromJson(json.toUtf8()).object(), "wspdv-response.response-body.codPedido"));
    } catch (const std::exception&) {
    }
    if (codPedido.trimmed().isEmpty()) {
      GravarLogSeguro("", "Erro (GetPedidoDD): pedido sem codPedido", "", DD);
      return false;
    }
    return GetPedidoDD(codPedido, {json, jsonItens});
  }
  return ProcessaPedidoDD(marcador == "TESTE1" ? QString("TESTE1") : QString("TESTE2"), json);
}

bool TDeliveryDireto::Baixar(const QString&, const QString&) { return false; }

bool TDeliveryDireto::Importar(const QString& plataforma, const QString&, const QString& json) {
  if (plataforma != DD) return false;
  return ProcessaPedidoDD(json);
}

bool TDeliveryDireto::Validar(const QString& plataforma, const QString& codPedido, int codMov, const QString& json) {
  if (plataforma != DD) return false;
  ValidarEAnunciarDD(*FContext.Banco.Conexao(), QJsonDocument::fromJson(json.toUtf8()).object(), codPedido, codMov);
  return true;
}

THttpResponse TDeliveryDireto::ListagemDD(const TConfiguracaoDeliveryDireto& cfg, const QString& token,
                                          const QUrlQuery& query, int timeoutMs) {
  THttpResponse resp;
  try {
    THttpRequest r = Requisicao("GET", MontarUrl(Base(cfg.UrlBaseDD), {"admin-api", "v1", "orders"}, query),
                                cfg.IDLojaDD);
    r.Header("Authorization", token);
    if (timeoutMs > 0) r.TimeoutMs = timeoutMs;
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  return resp;
}

bool TDeliveryDireto::UrlConfigurada(const QString& url) {
  if (!url.trimmed().isEmpty()) return true;
  bool avisar = false;
  {
    QMutexLocker l(&FLock);
    avisar = !FAvisouSemUrl;
    FAvisouSemUrl = true;
  }
  if (avisar)
    GravarLogSeguro("", "Delivery Direto | endereço da API não configurado (Instalacao.ini [DELIVERYDIRETO] URLBASE)",
                    "", DD);
  return false;
}

THttpRequest TDeliveryDireto::Requisicao(const QString& metodo, const QString& url, const QString& idLoja) const {
  THttpRequest r;
  r.Method = metodo;
  r.Url = url;
  r.ContentType = "application/json";
  r.Accept = "application/json";
  r.Header("x-deliverydireto-id", idLoja);
  r.Header("x-deliverydireto-client-id", FConfigDD.Ler().ClientIdDD);
  return r;
}

void TDeliveryDireto::TokenRecusado() {
  // The marketplace refused the token: the next token tick asks for a new one.
  try {
    auto conn = FContext.Banco.Conexao();
    conn->Exec("update configplataforma set DATAEXPIRAREFRESHTOKEN=NULL where PLATAFORMA=:plataforma;",
               {{":plataforma", DD}});
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Token Manager | erro ao invalidar o token: ") + e.what(), "", DD);
  }
}

// ---------------------------------------------------------------------------
// Token

TDeliveryDireto::TLinhaDD TDeliveryDireto::LerLinha() {
  auto conn = FContext.Banco.Conexao();
  QSqlQuery q = conn->Exec(
      "select TOKEN, REFRESHTOKEN, DATAEXPIRAREFRESHTOKEN, IDLOJA, LOGIN, SENHA from configplataforma "
      "where PLATAFORMA=:plataforma;",
      {{":plataforma", DD}});
  TLinhaDD l;
  if (!q.next()) return l;
  l.Existe = true;
  l.Token = q.value(0).toString();
  l.RefreshToken = q.value(1).toString();
  if (!q.value(2).isNull()) l.Expira = q.value(2).toDateTime();
  l.IdLoja = q.value(3).toString();
  l.Login = q.value(4).toString();
  l.Senha = q.value(5).toString();
  return l;
}

QStringList TDeliveryDireto::GerenciarRefreshToken(int modo, const QString& plataforma, const QString&,
                                                   const QString&) {
  if (modo != 0 || plataforma != DD) return {"", ""};
  const TLinhaDD l = LerLinha();
  if (!l.Existe) return {"", ""};
  const QDateTime agora = TClock::Now();
  if (!l.Expira.isValid()) {
    GravarLog("", QString::fromUtf8("Token Manager | Data do refresh token vazia, necessário gerar token."), "", DD);
    return {"TOKEN", ""};
  }
  if (l.Expira < agora) {
    GravarLog("", QString::fromUtf8("Token Manager | Data do refresh token menor que a data atual, necessário gerar token."),
              "", DD);
    return {"TOKEN", ""};
  }
  if (l.Token.trimmed().isEmpty()) {
    GravarLog("", QString::fromUtf8("Token Manager | Token vazio, necessário gerar token."), "", DD);
    return {"TOKEN", ""};
  }
  const qint64 minutos = agora.secsTo(l.Expira) / 60;
  qint64 limite = kMinutosRefresh;
  {
    QMutexLocker lock(&FLock);
    // A short-lived token is refreshed at half its life, not on every tick.
    if (FVidaTokenSeg > 0) limite = std::min<qint64>(limite, FVidaTokenSeg / 120);
  }
  if (minutos < limite) {
    if (l.RefreshToken.trimmed().isEmpty()) {
      GravarLog("", QString::fromUtf8("Token Manager | Refresh token vazio, necessário gerar token."), "", DD);
      return {"TOKEN", ""};
    }
    GravarLog("", "Token Manager | Data do refresh token menor que 5 horas.", "", DD);
    return {"REFRESHTOKEN", l.RefreshToken};
  }
  GravarLog("", "Token Manager | Refresh token dentro do período. Tempo restante: " + QString::number(minutos) +
                    " Minutos",
            "", DD);
  return {l.Token, ""};
}

void TDeliveryDireto::FalhaToken(const QString& credenciais) {
  QMutexLocker l(&FLock);
  FCredenciaisFalha = credenciais;
  const int n = ++FFalhasToken;
  const qint64 espera = std::min<qint64>(kEsperaFalhaTokenSeg << std::min(n - 1, 8), kEsperaFalhaTokenMaxSeg);
  FProximoToken = TClock::Monotonico().addSecs(espera);
}

void TDeliveryDireto::TokenDD() {
  const QStringList veredito = GerenciarRefreshToken(0, DD, "", "");
  const QString palavra = veredito.value(0);
  if (palavra != "TOKEN" && palavra != "REFRESHTOKEN") {
    FEstado.Token.Definir(palavra, FEstado.Token.Expira());  // empty (no row) clears it
    return;
  }
  const TConfiguracaoDeliveryDireto cfg = FConfigDD.Ler();
  if (!UrlConfigurada(cfg.UrlBaseDD)) return;
  const TLinhaDD linha = LerLinha();
  const QString credenciais = linha.IdLoja + '\n' + linha.Login + '\n' + linha.Senha;
  {
    QMutexLocker l(&FLock);
    // A new login is tried at once; the same one waits after a failure.
    if (FProximoToken.isValid() && credenciais == FCredenciaisFalha && TClock::Monotonico() < FProximoToken) return;
  }
  const bool refresh = palavra == "REFRESHTOKEN";
  QString body = "{\"grant_type\":" + LiteralJson(refresh ? "refresh_token" : "password") +
                 ",\"client_id\":" + LiteralJson(cfg.ClientIdDD) +
                 ",\"client_secret\":" + LiteralJson(cfg.ClientSecretDD) + ",\"username\":" + LiteralJson(linha.Login) +
                 ",\"password\":" + LiteralJson(linha.Senha);
  if (refresh) body += ",\"refresh_token\":" + LiteralJson(veredito.value(1));
  body += "}";

  THttpResponse resp;
  try {
    THttpRequest r = Requisicao("POST", MontarUrl(Base(cfg.UrlBaseDD), {"admin-api", "token"}), linha.IdLoja);
    r.Accept = "*/*";
    r.Body = body.toUtf8();
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  if (resp.StatusCode == 0) {
    FEstado.ErroToken.Definir(resp.Error);
    GravarLogSeguro("", "Request de Token | erro: " + resp.Error, "", DD);
    FalhaToken(credenciais);
    return;
  }
  if (resp.StatusCode != 200) {
    GravarLogSeguro("", "Request de Token | erro \r" + RespostaTokenMascarada(resp.Body), Status(resp.StatusCode), DD);
    FalhaToken(credenciais);
    return;
  }
  // A good reply is taken whole or not at all.
  const QJsonObject o = QJsonDocument::fromJson(resp.Body).object();
  const QString token = o.value("access_token").toString();
  const QString refreshToken = o.value("refresh_token").toString();
  // The lifetime read strictly and bounded: the expiry written is always a
  // sane date, and one not given still serves a while.
  const qint64 segundos = VidaToken::Segundos(o.value("expires_in"));
  if (token.isEmpty() || refreshToken.isEmpty()) {
    GravarLogSeguro("", "Request de Token | erro: resposta incompleta \r" + RespostaTokenMascarada(resp.Body), "200",
                    DD);
    FalhaToken(credenciais);
    return;
  }
  QDateTime expira = TClock::Now().addSecs(segundos);
  expira = expira.addMSecs(-expira.time().msec());  // whole seconds, as the column keeps it
  try {
    // The row first: the next tick decides from it.
    auto conn = FContext.Banco.Conexao();
    conn->Exec("update configplataforma set TOKEN=:token, DATAEXPIRAREFRESHTOKEN=:expira, REFRESHTOKEN=:refresh "
               "where PLATAFORMA=:plataforma;",
               {{":token", token}, {":expira", expira}, {":refresh", refreshToken}, {":plataforma", DD}});
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Request de Token | erro ao gravar o token: ") + e.what(), "", DD);
    FalhaToken(credenciais);
    return;
  }
  // A password grant dates the access token, a refresh grant the refresh
  // token; the other keeps the expiry it had.
  FEstado.Token.Definir(token, refresh ? FEstado.Token.Expira() : expira);
  FEstado.RefreshToken.Definir(refreshToken, refresh ? expira : FEstado.RefreshToken.Expira());
  {
    QMutexLocker l(&FLock);
    FVidaTokenSeg = segundos;
    FFalhasToken = 0;
    FProximoToken = {};
    FCredenciaisFalha.clear();
  }
  GravarLogSeguro("", "Request de Token | \r" + RespostaTokenMascarada(resp.Body), "200", DD);
}

// ---------------------------------------------------------------------------
// Listing

void TDeliveryDireto::StatusConnectDD(bool status) { FContext.Painel.StatusConexaoPlataforma(DD, status); }

void TDeliveryDireto::ListarPedidosDD() {
  const QString token = FEstado.Token.Texto();
  if (token.isEmpty()) return;
  const TConfiguracaoDeliveryDireto cfg = FConfigDD.Ler();
  if (!UrlConfigurada(cfg.UrlBaseDD)) return;
  QString status;
  {
    // Read and flipped in one step: successive listings alternate.
    QMutexLocker l(&FLock);
    status = FEstado.StatusPedidos.Valor();
    if (status != "WAITING" && status != "APPROVED") status = "WAITING";
    FEstado.StatusPedidos.Definir(status == "WAITING" ? "APPROVED" : "WAITING");
  }
  QUrlQuery query;
  query.addQueryItem("status", status);
  query.addQueryItem("showItems", "true");
  const THttpResponse resp = ListagemDD(cfg, token, query);
  if (resp.StatusCode == 0) {
    GravarLogSeguro("", kPolling + "erro: " + resp.Error, "", DD);
    StatusConnectDD(false);
    return;
  }
  if (resp.StatusCode != 200) {
    if (resp.StatusCode == 401) TokenRecusado();
    GravarLogSeguro("", kPolling + "Erro:  " + ParaLog(resp.Text()), Status(resp.StatusCode), DD);
    StatusConnectDD(false);
    return;
  }
  ThreadListarPedidosDDFinish(resp.Text(), 200);
  GravarLogSeguro("", kPolling + "Sucesso:  " + ParaLog(resp.Text()), "200", DD);
  StatusConnectDD(true);
}

void TDeliveryDireto::ThreadListarPedidosDDFinish(const QString& jsonRetorno, int statusCode) {
  if (FEstado.Token.Vazio()) return;
  if (statusCode != 200 && statusCode != 202) return;
  FContext.Log.Linha(MemoJsonPedidoAF, jsonRetorno);
  const QJsonDocument doc = QJsonDocument::fromJson(jsonRetorno.toUtf8());
  if (!doc.isObject()) {
    GravarLogSeguro("", kPolling + "erro: resposta não é um objeto JSON", "", DD);
    return;
  }
  const QJsonValue pedidos = TJsonTable::Caminho(doc.object(), "data.orders");
  if (!pedidos.isArray()) return;
  const QJsonArray lista = pedidos.toArray();
  if (lista.isEmpty()) return;

  auto conn = FContext.Banco.Conexao();
  // The orders the store knows (live or archived), in one statement: most
  // of a listing is known, and only the others need the writer.
  QStringList ids;
  for (const QJsonValue& v : lista) {
    const QString id = TextoJson(v.toObject().value("id")).trimmed();
    if (!id.isEmpty()) ids << id;
  }
  const QSet<QString> conhecidos = LeituraPedido::PedidosConhecidos(*conn, ids, DD);
  for (const QJsonValue& v : lista) {
    const QJsonObject pedido = v.toObject();
    const QString id = TextoJson(pedido.value("id")).trimmed();
    if (id.isEmpty()) {
      GravarLogSeguro("", kPolling + "erro: pedido sem id ignorado", "", DD);
      continue;
    }
    if (conhecidos.contains(id)) continue;
    // An order whose database work failed may have cost the connection (a
    // statement too large, a server restart): the next one starts on another.
    if (!conn || conn->Perdida() || !conn->IsOpen()) {
      conn.reset();
      try {
        conn = FContext.Banco.Conexao();
      } catch (const std::exception& e) {
        GravarLogSeguro(id, QString(kPolling + "erro ao gravar o pedido: ") + e.what(), "", DD);
        return;
      }
    }
    try {
      const QString json = FormatarJSON(QString::fromUtf8(QJsonDocument(pedido).toJson(QJsonDocument::Compact)));
      if (CortarTexto(json, LimiteJsonNoBanco(*conn)).size() != json.size()) {
        // Larger than the placeholder can carry to this server: taken in now
        // from the reply at hand, with its copies cut.
        EntrarPedidoGrande(*conn, pedido, json, id);
        continue;
      }
      // The look-up and the insert run under the writer's per-order lock and
      // also look in the archive; the row carries its JSON at stage 2 at once.
      const TGravacaoResultado r = GravarMarcadorNaEntrada(*conn, id, DD,
                                                           {{"STATUS", TStatusPedido::Placeholder},
                                                            {"ETAPA", TEtapa::JsonGravado},
                                                            {"MSGETAPA", "Pegou o JSON e armazenou"},
                                                            {"JSONPEDIDO", json},
                                                            {"NUMTENTATIVAS", 0}});
      if (!r.Novo) continue;
      FContext.Trabalho.AtivarProcessarEtapas();
      // Archive copies: the order goes on without them.
      GuardarJsonArquivo(json, id, DD, kPolling + "erro ao gravar o JSON: ");
      GuardarJsonPedido(json, id, DD, *conn);
    } catch (const TPedidoIncompleto& e) {
      TVerificacaoPedido::RelatarPedidoRecusado(&FContext.Perguntas, DD, AcoesDe(DD).Nome, id, e, kPolling + "erro ao gravar o pedido: ");
    } catch (const TDatabaseError& e) {
      GravarLogSeguro(id, kPolling + "erro ao gravar o pedido: " + e.Message(), e.Code(), DD);
      AvisarPedidoNaoGravado(FContext, DD, id, e);
      conn.reset();  // the next order starts on a connection that answers
    } catch (const std::exception& e) {
      GravarLogSeguro(id, QString(kPolling + "erro ao gravar o pedido: ") + e.what(), "", DD);
    }
  }
}

void TDeliveryDireto::EntrarPedidoGrande(TDbConnection& conn, const QJsonObject& pedido, const QString& json,
                                         const QString& id) {
  // No placeholder: the order is written whole (or not at all, and tried
  // again at the next listing, as the road logs).
  const TResultadoEntrada r = EntrarPedidoListado(conn, pedido, id);
  if (!r.Novo()) return;
  GuardarJsonArquivo(json, id, DD, kPolling + "erro ao gravar o JSON: ");
  GuardarJsonPedido(json, id, DD, conn);
}

// ---------------------------------------------------------------------------
// Actions

TResultadoAcao TDeliveryDireto::AcoesDD(const QString& acao, const QString& codPedido) {
  TResultadoAcao res;
  const QString token = FEstado.Token.Texto();
  if (token.isEmpty()) return res;
  const TConfiguracaoDeliveryDireto cfg = FConfigDD.Ler();
  if (!UrlConfigurada(cfg.UrlBaseDD)) return res;
  THttpResponse resp;
  try {
    THttpRequest r =
        Requisicao("PUT", MontarUrl(Base(cfg.UrlBaseDD), {"admin-api", "v1", "orders", codPedido, "status"}),
                   cfg.IDLojaDD);
    r.Header("Authorization", token);
    r.Body = QJsonDocument(QJsonObject{{"status", acao}}).toJson(QJsonDocument::Compact);
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  // A status change is answered 204 No Content; 422 is the marketplace's
  // refusal of the change.
  res = JulgarResposta(resp, {{204}, {}});
  if (resp.StatusCode == 0) {
    res.Mensagem = resp.Error;
    GravarLogSeguro(codPedido, "Request de Ações Erro | " + acao + " | \r" + resp.Error, "", DD);
    return res;
  }
  if (res.Ok) {
    if (acao == "APPROVED") MarcarConfirmadoNaPlataforma(codPedido, DD, acao, FContext.Banco);
    FEstado.Retornos.Registrar(acao, codPedido, 204);
  } else if (resp.StatusCode == 422 && !res.Desconhecido) {
    // It refuses a change it cannot make. Where its listing shows the order
    // in the word's state or a later one, an earlier try whose answer was
    // lost (a time-out, a cut, a kill) was taken: settled as done.
    const QString listado = EstadoListadoDD(acao, codPedido);
    if (!listado.isEmpty()) {
      GravarLogSeguro(codPedido,
                      "Request de Ações | " + acao + " | recusado (422), mas o pedido está listado como " + listado +
                          " na plataforma: " + (acao == "APPROVED" ? QString("aceite") : "relato " + acao) +
                          " dado como feito pela listagem | \r" + ParaLog(resp.Text()),
                      Status(resp.StatusCode), DD);
      if (acao == "APPROVED") MarcarConfirmadoNaPlataforma(codPedido, DD, acao, FContext.Banco);
      FEstado.Retornos.Registrar(acao, codPedido, 204);
      res.Ok = true;
      res.Mensagem = "pedido listado como " + listado + " na plataforma";
      return res;
    }
    // Not shown there: recorded for the caller, not a success (the caller
    // judges a refusal of a repeat whose earlier answer was lost).
    FEstado.Retornos.Registrar(acao, codPedido, 422);
  } else if (resp.StatusCode == 401) {
    TokenRecusado();
  }
  GravarLogSeguro(codPedido, "Request de Ações | " + acao + " | \r" + ParaLog(resp.Text()), Status(resp.StatusCode), DD);
  return res;
}

QStringList TDeliveryDireto::EstadosApos(const QString& acao) {
  // The accept is settled by the approved listing alone, as before; a report
  // by its own state and the one after it (an order in transit may be done
  // by now).
  if (acao == "APPROVED") return {"APPROVED"};
  if (acao == "IN_TRANSIT") return {"IN_TRANSIT", "DONE"};
  if (acao == "DONE") return {"DONE"};
  return {};
}

QString TDeliveryDireto::EstadoListadoDD(const QString& acao, const QString& codPedido) {
  // A listing that cannot be read is logged by PedidoListadoDD and the next
  // state is still asked for.
  for (const QString& estado : EstadosApos(acao))
    if (PedidoListadoDD(estado, codPedido).value_or(false)) return estado;
  return {};
}

std::optional<bool> TDeliveryDireto::PedidoListadoDD(const QString& status, const QString& codPedido) {
  const QString token = FEstado.Token.Texto();
  const TConfiguracaoDeliveryDireto cfg = FConfigDD.Ler();
  if (token.isEmpty() || !UrlConfigurada(cfg.UrlBaseDD)) return std::nullopt;
  QUrlQuery query;
  query.addQueryItem("status", status);
  // Asked while the order's word waits under its lock: a listing that hangs
  // gives up sooner than a poll.
  const THttpResponse resp = ListagemDD(cfg, token, query, kEsperaConsultaMs);
  const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
  const QJsonValue pedidos = doc.isObject() ? TJsonTable::Caminho(doc.object(), "data.orders") : QJsonValue();
  if (resp.StatusCode != 200 || !pedidos.isArray()) {
    GravarLogSeguro(codPedido,
                    "Consulta do estado do pedido | listagem " + status + " não lida: " +
                        (resp.StatusCode == 0 ? resp.Error : ParaLog(resp.Text())),
                    Status(resp.StatusCode), DD);
    return std::nullopt;
  }
  for (const QJsonValue& v : pedidos.toArray())
    if (TextoJson(v.toObject().value("id")).trimmed() == codPedido) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Legacy order service

bool TDeliveryDireto::DeliveryDiretoAcoes(const QString& acao, const QString& codPedido) {
  const TConfiguracaoDeliveryDireto cfg = FConfigDD.Ler();
  const QString host = Instalacao::Valor("DELIVERYDIRETO", "URLPEDIDOS");
  const QString chave = Instalacao::Valor("DELIVERYDIRETO", "CHAVEPEDIDOS");
  if (host.trimmed().isEmpty() || chave.isEmpty()) {
    GravarLogSeguro("",
                    QString::fromUtf8("Ações | erro: serviço de pedidos não configurado (Instalacao.ini "
                                      "[DELIVERYDIRETO] URLPEDIDOS e CHAVEPEDIDOS)"),
                    "", DD);
    return false;
  }
  // The service reads its login from the query: every value percent-encoded.
  QUrlQuery query;
  auto item = [&](const char* nome, const QString& valor) {
    query.addQueryItem(nome, QString::fromLatin1(QUrl::toPercentEncoding(valor)));
  };
  item("login", cfg.EmailDD);
  item("senha", cfg.SenhaDD);
  item("idFrn", cfg.IDLojaDD);
  item("contentType", "json");
  item("codPedido", codPedido);
  item("statusProcessamento", acao);
  item("key", chave);
  THttpRequest r;
  r.Method = "GET";
  r.Url = MontarUrl(Base(host), {"wspdv", "api", "confirmaProcessamento"}, query);
  r.Accept = "application/json";
  THttpResponse resp;
  try {
    resp = FContext.Http.Send(r);
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  if (resp.Ok()) return true;
  // No credential in the row: the address and any echo of the values go.
  QString motivo = resp.StatusCode == 0 ? resp.Error : "HTTP " + Status(resp.StatusCode);
  motivo.replace(r.Url, UrlSemCredenciais(r.Url));
  for (const QString& segredo : {cfg.SenhaDD, chave}) {
    if (segredo.isEmpty()) continue;
    motivo.replace(segredo, "****");
    motivo.replace(QString::fromLatin1(QUrl::toPercentEncoding(segredo)), "****");
  }
  GravarLogSeguro("", "Ações | erro: " + motivo, resp.StatusCode ? Status(resp.StatusCode) : QString(), DD);
  return false;
}

// ---------------------------------------------------------------------------
// The legacy order service: the order list's double click.

namespace {

// Removes the order service's credentials from any text that may reach a log
// row or a memo (transport error texts repeat the whole address).
QString SemCredenciais(QString text, const QString& url, const TConsultaJsonDD& cfg) {
  if (!url.isEmpty()) text.replace(url, UrlSemCredenciais(url));
  if (!cfg.SenhaDD.isEmpty()) {
    text.replace(cfg.SenhaDD, "****");
    text.replace(QUrl::toPercentEncoding(cfg.SenhaDD), "****");
  }
  return text;
}

}  // namespace

TConsultaJsonResultado ConsultarJsonPedidoDD(const QString& codPedido, const TConsultaJsonDD& cfg, IHttpClient& http) {
  TConsultaJsonResultado r;
  r.Plataforma = TPlataforma::DeliveryDireto;
  struct TPasso {
    const char* recurso;
    TCanalMemo memo;
    const char* operacao;
  };
  const TPasso passos[] = {{"selecionaPedidos", MemoJsonPedidoDD, "Obter o pedido"},
                           {"selecionaItens", MemoJsonItensDD, "Obter itens do pedido"}};
  for (const TPasso& passo : passos) {
    QUrlQuery query;
    query.addQueryItem("login", QUrl::toPercentEncoding(cfg.EmailDD));
    query.addQueryItem("senha", QUrl::toPercentEncoding(cfg.SenhaDD));
    query.addQueryItem("idFrn", QUrl::toPercentEncoding(cfg.IdLojaDD));
    query.addQueryItem("data", "2019-05-2116:00:00");
    query.addQueryItem("contentType", "json");
    query.addQueryItem("status", QUrl::toPercentEncoding(cfg.CodFiltroCheckDD));
    query.addQueryItem("codPedido", QUrl::toPercentEncoding(codPedido));
    THttpRequest req;
    THttpResponse resp;
    QString url;
    if (cfg.UrlPedidosDD.trimmed().isEmpty()) {
      resp.Error = "endereço do serviço de pedidos não configurado";
    } else {
      url = MontarUrl(cfg.UrlPedidosDD, {"wspdv", "api", passo.recurso}, query);
      req.Url = url;
      req.Accept = "application/json";
      req.TimeoutMs = cfg.TimeoutMs;
      try {
        resp = http.Send(req);
      } catch (const TError& e) {
        resp.Error = e.Message();
      }
    }
    QString texto = resp.Text();
    if (!resp.Ok()) {
      r.Erro = true;
      const QString mensagem =
          SemCredenciais(resp.StatusCode == 0 ? resp.Error : "HTTP " + QString::number(resp.StatusCode), url, cfg);
      GravarLogSeguro("", QString(passo.operacao) + " | erro: " + mensagem, QString::number(resp.StatusCode),
                      TPlataforma::DeliveryDireto);
      const QString linha = TClock::TextoMemo() + " - " + passo.operacao +
                            " | erro: " + mensagem;
      texto = texto.isEmpty() ? linha : linha + '\n' + SemCredenciais(texto, url, cfg);
    }
    r.Memos.push_back({passo.memo, texto});
  }
  return r;
}

TConsultaJsonResultado TDeliveryDireto::ConsultarJsonPedido(const QString& codPedido) {
  const TConfiguracaoDeliveryDireto s = FConfigDD.Ler();
  TConsultaJsonDD cfg;
  cfg.UrlPedidosDD = Instalacao::Valor("DELIVERYDIRETO", "URLPEDIDOS");
  cfg.EmailDD = s.EmailDD;
  cfg.SenhaDD = s.SenhaDD;
  cfg.IdLojaDD = s.IDLojaDD;
  return ConsultarJsonPedidoDD(codPedido, cfg, FContext.Http);
}
