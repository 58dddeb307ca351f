#include "integrations/ifood/Ifood.h"
#include "core/orders/EstadoPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/orders/ImportHelpers.h"
#include "core/infra/JsonTable.h"
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/infra/Log.h"
#include "core/infra/VidaToken.h"
#include "core/orders/VerificacaoPedido.h"
#include "core/orders/OrderStore.h"
#include "core/orders/TravaPedido.h"
#include "integrations/Plataformas.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

const QString kPlataforma = TPlataforma::IFood;
// A token is treated as expired this long before iFood says it expires.
constexpr qint64 kMargemExpiracaoSeg = 60;
// A held token is renewed when a quarter of its life is left, or this much at
// most (also for a stored token whose lifetime is not known).
constexpr qint64 kMargemRenovacaoMaxSeg = 30 * 60;
const QString kChaveToken = QStringLiteral("token");

// The expiry written for a token of vidaSeg seconds got at agora: whole
// seconds, a minute early (never before agora).
QDateTime ExpiracaoIF(const QDateTime& agora, qint64 vidaSeg) {
  const QDateTime e = agora.addSecs(qMax<qint64>(0, vidaSeg - kMargemExpiracaoSeg));
  return e.addMSecs(-e.time().msec());
}

QJsonObject ObjetoDe(const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (doc.isObject()) return doc.object();
  if (doc.isArray() && !doc.array().isEmpty() && doc.array().first().isObject()) return doc.array().first().toObject();
  return {};
}

// The token reply as it may be shown: tokens masked.
QString RespostaMascarada(const QByteArray& body) {
  return JsonMascarado(body, {"accessToken", "refreshToken", "authorizationCodeVerifier"});
}

// Keeps the members read of a user-code or token reply; a member the reply
// lacks keeps its value.
void GuardarResposta(TEstadoIFood& estado, const QJsonObject& o) {
  const std::pair<const char*, TTextoProtegido*> campos[] = {
      {"userCode", &estado.UserCode},       {"authorizationCodeVerifier", &estado.AuthorizationCodeVerifier},
      {"accessToken", &estado.AccessToken}, {"refreshToken", &estado.RefreshToken},
      {"expiresIn", &estado.ExpiresIn}};
  for (const auto& [chave, destino] : campos)
    if (o.contains(chave)) destino->Definir(TextoJson(o.value(chave)));
}

}  // namespace

void TConfiguracaoIFood::ConfigurarIF() {
  VersaoApiIF = 3;
  UrlBaseIF = Instalacao::ValorAmbiente("IFOOD", "URLBASE", AmbProducaoIF, "https://merchant-api.ifood.com.br");
  ClientIdIF = Instalacao::ValorAmbiente("IFOOD", "CLIENTID", AmbProducaoIF);
  ClientSecretIF = Instalacao::ValorAmbiente("IFOOD", "CLIENTSECRET", AmbProducaoIF);
}

TIfood::TIfood(TAppContext& context) : FContext(context) {
  FConfigIF.Alterar([](TConfiguracaoIFood& c) { c.ConfigurarIF(); });
}

void TIfood::CarregarConfiguracao(const QString&, const TConfiguracaoLida& lida) {
  // The program's start writes Setup.ini's ITREVALIN switch as "N" when it is empty.
  // A Setup.ini that cannot be written is named at the start; the switch reads "N" meanwhile.
  QString erro;
  if (!lida.Tabelas && !SetupIni::GravarPadrao("IFOOD", "ITREVALIN", "N", &erro) && lida.ProblemasArquivos)
    lida.ProblemasArquivos->append(erro);
  if (!lida.Tabelas || !lida.TemConfigplataformas) return;
  const QString loja = lida.Configplataformas.value("IDLOJAIF").toString();
  FConfigIF.Alterar([&](TConfiguracaoIFood& c) { c.IdLojaIF = loja; });
}

bool TIfood::Conectado(const QString&) const { return FEstadoIF.Conectado; }

bool TIfood::Suporta(const QString& plataforma) const { return plataforma.compare(kPlataforma, Qt::CaseInsensitive) == 0; }

// Only API version 3 is spoken; a poll still running holds the next one back.
bool TIfood::PodeIniciar(const QString&, bool token) const {
  return FConfigIF.Ler().VersaoApiIF == 3 && (token || !FEstadoIF.ThreadPollingIF);
}

QString TIfood::UrlBase() const {
  QString base = FConfigIF.Ler().UrlBaseIF;
  while (base.endsWith('/')) base.chop(1);
  return base;
}

void TIfood::Memo(TCanalMemo memo, const QString& linha) { FContext.Log.Linha(memo, linha); }

THttpRequest TIfood::RequisicaoJson(const QString& metodo, const QString& url) const {
  THttpRequest r;
  r.Method = metodo;
  r.Url = url;
  r.ContentType = "application/json; charset=UTF-8";
  r.Accept = "application/json";
  r.Header("cache-control", "no-cache");
  r.Header("Authorization", "bearer " + FEstadoIF.AccessToken.Valor());
  return r;
}

// ---------------------------------------------------------------------------
// Store link and token

bool TIfood::UserCode() {
  const TConfiguracaoIFood cfg = FConfigIF.Ler();
  try {
    THttpRequest r;
    r.Method = "POST";
    r.Url = UrlBase() + "/authentication/v1.0/oauth/userCode";
    r.ContentType = "application/x-www-form-urlencoded";
    r.Accept = "application/json";
    r.Body = Formulario({{"clientId", cfg.ClientIdIF}});
    const THttpResponse resp = FContext.Http.Send(r);
    const QJsonObject o = ObjetoDe(resp.Body);
    const QString userCode = o.value("userCode").toString();
    if (!resp.Ok() || userCode.isEmpty()) {
      Memo(TCanalMemo::MemoLogs,
           TClock::TextoMemo() + " - (IFOOD) - Não foi possível obter o código de usuário: " + resp.DescricaoErro());
      return false;
    }
    GuardarResposta(FEstadoIF, o);

    // Only the new link's code and verifier: the tokens in use stay until the
    // new link has given tokens of its own (VincularIF).
    auto conn = FContext.Banco.Conexao();
    conn->Exec("UPDATE configplataformas SET USERCODEIF=:u, AUTHORIZATIONCODEVERIFIERIF=:v WHERE COD=1",
               {{":u", userCode}, {":v", o.value("authorizationCodeVerifier").toString()}});
    FEstadoIF.UserCode.Definir(userCode);
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("UserCode | Erro: ") + e.what(), "", kPlataforma);
    return false;
  }
}

bool TIfood::TokenIF30() {
  QMutexLocker lock(&FTokenLock);
  bool gravou = false;
  // A failure that repeats at every try leaves one log row an hour.
  auto falhou = [&](const QString& motivo, const QString& status) {
    Memo(TCanalMemo::MemoLogs,
         TClock::TextoMemo() + " - (IFOOD) - Atenção ocorreu um erro na autenticação do ifood: " + motivo);
    TVerificacaoPedido::GravarLogLimitado("", "Token | Erro na autenticação: " + motivo, status, kPlataforma);
    FEsperaToken.Falhou(kChaveToken);
  };
  try {
    const TConfiguracaoIFood cfg = FConfigIF.Ler();
    auto conn = FContext.Banco.Conexao();
    QSqlQuery q = conn->Exec("SELECT TOKENIF, REFRESHTOKENIF, AUTHORIZATIONCODEIF, AUTHORIZATIONCODEVERIFIERIF, "
                             "DATAEXPIRATOKENIF FROM configplataformas WHERE COD=1");
    if (!q.next()) throw TError("configplataformas sem a linha COD=1");
    const QString tokenAtual = q.value(0).toString();
    const QString refreshAtual = q.value(1).toString();
    const QString authCode = q.value(2).toString();
    const QString verifier = q.value(3).toString();
    const QDateTime expira = q.value(4).toDateTime();
    q.finish();
    const QDateTime agora = TClock::Now();

    // Whole hours left (negative once expired); no expiry means "renew now".
    const qint64 restanteSeg = expira.isValid() ? agora.secsTo(expira) : -1;
    Memo(TCanalMemo::MemoLogs, "Quant. Horas: " + QString::number(expira.isValid() ? agora.msecsTo(expira) / 3600000 : -1));
    // The stored token serves until it expires, also while its renewal fails.
    const bool guardadoValido = !tokenAtual.isEmpty() && restanteSeg > 0;
    if (guardadoValido && FEstadoIF.AccessToken.Vazio()) FEstadoIF.AccessToken.Definir(tokenAtual);

    QList<QPair<QString, QString>> campos{{"clientId", cfg.ClientIdIF}, {"clientSecret", cfg.ClientSecretIF}};
    if (refreshAtual.isEmpty()) {
      campos << QPair<QString, QString>{"grantType", "authorization_code"}
             << QPair<QString, QString>{"authorizationCode", authCode}
             << QPair<QString, QString>{"authorizationCodeVerifier", verifier};
    } else if (restanteSeg <= VidaToken::MargemRenovacaoSeg(FVidaTokenSeg, kMargemRenovacaoMaxSeg)) {
      campos << QPair<QString, QString>{"grantType", "refresh_token"}
             << QPair<QString, QString>{"authorizationCode", authCode}
             << QPair<QString, QString>{"refreshToken", refreshAtual};
    } else {
      FEstadoIF.AccessToken.Definir(tokenAtual);
      FEstadoIF.Conectado = !FEstadoIF.AccessToken.Vazio();
      return false;
    }
    // After a failed grant the next one waits (longer after each failure).
    if (!FEsperaToken.Liberado(kChaveToken)) {
      FEstadoIF.Conectado = !FEstadoIF.AccessToken.Vazio();
      return false;
    }

    THttpRequest r;
    r.Method = "POST";
    r.Url = UrlBase() + "/authentication/v1.0/oauth/token";
    r.ContentType = "application/x-www-form-urlencoded";
    r.Accept = "application/json";
    r.Body = Formulario(campos);
    const THttpResponse resp = FContext.Http.Send(r);
    const QJsonObject o = ObjetoDe(resp.Body);
    const QString novoToken = o.value("accessToken").toString();

    Memo(MemoLogIF, "New Session: " + QString::number(resp.StatusCode));
    if (!resp.Ok()) {
      // Nothing is written over the stored tokens: the link stays as it was.
      falhou(resp.SemResposta() ? resp.DescricaoErro()
                                : "HTTP " + QString::number(resp.StatusCode) + " " + RespostaMascarada(resp.Body),
             QString::number(resp.StatusCode));
    } else if (novoToken.isEmpty()) {
      falhou("resposta sem accessToken: " + RespostaMascarada(resp.Body), QString::number(resp.StatusCode));
    } else {
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (IFOOD) - Conectado: " + RespostaMascarada(resp.Body));
      GuardarResposta(FEstadoIF, o);
      Memo(MemoLogIF, MascararSegredo(novoToken));

      const QString novoRefresh = o.value("refreshToken").toString();
      // The lifetime read strictly and bounded: the expiry is always a sane date.
      const qint64 vida = VidaToken::Segundos(o.value("expiresIn"));
      conn->Exec("UPDATE configplataformas SET TOKENIF=:t, REFRESHTOKENIF=:r, DATAEXPIRATOKENIF=:e WHERE COD=1",
                 {{":t", novoToken},
                  {":r", novoRefresh.isEmpty() ? refreshAtual : novoRefresh},
                  {":e", ExpiracaoIF(agora, vida)}});
      FVidaTokenSeg = vida;
      FEsperaToken.Conseguiu(kChaveToken);
      gravou = true;
    }
  } catch (const std::exception& e) {
    falhou(QString::fromUtf8(e.what()), "");
  }
  FEstadoIF.Conectado = !FEstadoIF.AccessToken.Vazio();
  return gravou;
}

bool TIfood::VincularIF(const QString& authorizationCode, QString& erro) {
  QMutexLocker lock(&FTokenLock);
  try {
    const TConfiguracaoIFood cfg = FConfigIF.Ler();
    auto conn = FContext.Banco.Conexao();
    const QString verifier =
        conn->Scalar("SELECT AUTHORIZATIONCODEVERIFIERIF FROM configplataformas WHERE COD=1").toString();
    THttpRequest r;
    r.Method = "POST";
    r.Url = UrlBase() + "/authentication/v1.0/oauth/token";
    r.ContentType = "application/x-www-form-urlencoded";
    r.Accept = "application/json";
    r.Body = Formulario({{"clientId", cfg.ClientIdIF},
                         {"clientSecret", cfg.ClientSecretIF},
                         {"grantType", "authorization_code"},
                         {"authorizationCode", authorizationCode},
                         {"authorizationCodeVerifier", verifier}});
    const THttpResponse resp = FContext.Http.Send(r);
    const QJsonObject o = ObjetoDe(resp.Body);
    const QString token = o.value("accessToken").toString();
    if (!resp.Ok() || token.isEmpty()) {
      erro = resp.DescricaoErro();
      Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (IFOOD) - Vínculo não realizado: " + erro);
      GravarLogSeguro("", "Vincular IFood | Não realizado: " + erro, QString::number(resp.StatusCode), kPlataforma);
      return false;
    }
    QVariantMap p{{":a", authorizationCode}, {":t", token}, {":r", o.value("refreshToken").toString()}};
    QString sql = "UPDATE configplataformas SET AUTHORIZATIONCODEIF=:a, TOKENIF=:t, REFRESHTOKENIF=:r";
    const qint64 vida = VidaToken::Segundos(o.value("expiresIn"));
    p[":e"] = ExpiracaoIF(TClock::Now(), vida);
    sql += ", DATAEXPIRATOKENIF=:e";
    conn->Exec(sql + " WHERE COD=1", p);
    GuardarResposta(FEstadoIF, o);
    Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (IFOOD) - Vinculado: " + RespostaMascarada(resp.Body));
    FEstadoIF.Conectado = true;
    return true;
  } catch (const std::exception& e) {
    erro = QString::fromUtf8(e.what());
    GravarLogSeguro("", "Vincular IFood | Erro: " + erro, "", kPlataforma);
    return false;
  }
}

void TIfood::Token(const QString&) {
  // The timer skips a tick while the previous call runs; TokenIF30 itself
  // keeps the settings window's call from overlapping the timer's.
  TokenIF30();
  const QString loja = FConfigIF.Ler().IdLojaIF;
  if (!loja.trimmed().isEmpty() && FEstadoIF.Conectado) StatusMerchantIF(loja);
}

// ---------------------------------------------------------------------------
// Events

bool TIfood::GetJsonPollingIF30(std::vector<TEventoIF>& eventos) {
  eventos.clear();
  try {
    const TConfiguracaoIFood cfg = FConfigIF.Ler();
    THttpRequest r = RequisicaoJson("GET", UrlBase() + "/order/v1.0/events:polling?groups=ORDER_STATUS");
    if (SetupIni::Ligado("IFOOD", "POLLINGIDEXCLUSIVO")) {
      QString lojas = cfg.IdLojaIF;
      lojas.remove('\r').remove('\n');
      r.Header("x-polling-merchants", lojas.trimmed());
    }
    const THttpResponse resp = FContext.Http.Send(r);
    const QString status = QString::number(resp.StatusCode);

    if (resp.StatusCode == 401) {
      // The token was refused: the next token tick asks for a new one.
      auto conn = FContext.Banco.Conexao();
      conn->Exec("UPDATE configplataformas SET DATAEXPIRATOKENIF=:e WHERE COD=1", {{":e", TClock::Now()}});
    }
    // A reply refused on the way in (cut, past the size cap) is a failure too.
    if (resp.SemResposta() || (resp.StatusCode >= 400 && resp.StatusCode != 404))
      TVerificacaoPedido::GravarLogLimitado("", "Obter JSON Polling | Erro: " + resp.DescricaoErro(), status,
                                            kPlataforma);
    if (resp.StatusCode != 200 || resp.SemResposta()) {
      GravarLogSeguro("", "Obter JSON Polling | Msg: " + (resp.Ok() ? resp.Text() : QString()), status, kPlataforma);
      return false;
    }

    FContext.Painel.RespostaPolling(kPlataforma, resp.Text());
    if (resp.Body.trimmed().isEmpty()) return true;  // no events
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(resp.Body, &erro);
    if (!doc.isArray()) {
      // A captive portal's page, a reply cut or garbled, another shape: a
      // failed poll, logged once an hour per reason.
      const QString motivo = erro.error != QJsonParseError::NoError
                                 ? "a resposta não é um JSON válido (" + erro.errorString() + ")"
                                 : QString(doc.isObject() ? "a resposta é um objeto, não uma lista de eventos"
                                                          : "a resposta não é uma lista de eventos");
      if (PrimeiraVezNaHora(kPlataforma + "\npolling\n" + motivo))
        GravarLogSeguro("", "Obter JSON Polling | Erro: " + motivo, status, kPlataforma);
      Memo(MemoLogIF, TClock::TextoMemo() + " - Atenção ocorreu um erro no polling: " + motivo);
      return false;
    }
    for (const QJsonValue& v : doc.array()) {
      const QJsonObject o = v.toObject();
      TEventoIF ev{TextoJson(o.value("id")), TextoJson(o.value("orderId")), TextoJson(o.value("fullCode")),
                   TextoJson(o.value("createdAt"))};
      if (!ev.Id.isEmpty() && !ev.OrderId.isEmpty()) eventos.push_back(ev);
    }
    return true;
  } catch (const std::exception& e) {
    TVerificacaoPedido::GravarLogLimitado("", QString("Obter JSON Polling | Erro: ") + e.what(), "", kPlataforma);
    return false;
  }
}

namespace {

// The widths of ifoodmovimento.STATUSIFOOD and IDPEDIDO: an event's code and
// id are cut to them before they are written.
constexpr int kLarguraStatusIfood = 30;
constexpr int kLarguraIdPedido = 150;

QDateTime CriadoEm(const TEventoIF& ev) { return LerDataIso(ev.CreatedAt); }

// The events in the order they happened; equal times (and unreadable ones,
// which go first) keep the reply's order.
std::vector<TEventoIF> EmOrdemDeCriacao(const std::vector<TEventoIF>& eventos) {
  std::vector<std::pair<qint64, TEventoIF>> chaves;
  chaves.reserve(eventos.size());
  for (const TEventoIF& ev : eventos) {
    const QDateTime d = CriadoEm(ev);
    chaves.emplace_back(d.isValid() ? d.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), ev);
  }
  std::stable_sort(chaves.begin(), chaves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TEventoIF> out;
  out.reserve(chaves.size());
  for (auto& c : chaves) out.push_back(std::move(c.second));
  return out;
}

}  // namespace

bool TIfood::AplicarEventoPedidoIF(TDbConnection& conn, const TEventoIF& ev) {
  QSqlQuery q = conn.Exec(
      "SELECT COD, 0 ARQUIVADO FROM ifoodmovimento WHERE CODPEDIDO=:p AND PLATAFORMA=:plataforma "
      "UNION ALL SELECT COD, 1 ARQUIVADO FROM ifoodmovimentoam WHERE CODPEDIDO=:p AND PLATAFORMA=:plataforma",
      {{":p", ev.OrderId}, {":plataforma", kPlataforma}});
  // An order of another marketplace under the same id is not this one.
  if (!q.next()) return false;
  const int cod = q.value(0).toInt();
  const bool arquivado = q.value(1).toInt() == 1;
  q.finish();
  Memo(MemoLogIF,
       TClock::TextoMemo() + " | (Inclusão de Pedidos) | Pedido " + ev.OrderId + " já existe na tabela ifoodmovimento");
  if (arquivado) return true;

  const QString codigo = ev.FullCode.left(kLarguraStatusIfood);
  // The restaurant's cancellation did not go through: the order is back as
  // it was before it, the operator's to decide on (before the state text
  // below, which then says so).
  const bool devolvido =
      ev.FullCode == "CANCELLATION_REQUEST_FAILED" && TEstadoPedido::CancelamentoNaoRealizado(conn, cod);
  TEstadoPedido::EventoDaPlataforma(conn, ev.OrderId, kPlataforma, codigo, ev.Id.left(kLarguraIdPedido));
  if (devolvido) {
    const QString pedido = IdentificacaoPedidoArmazenado(conn, cod);
    GravarLogSeguro(ev.OrderId, "Cancelamento de Pedido | O iFood não realizou o cancelamento: o pedido voltou ao estado "
                                "anterior",
                    "", kPlataforma);
    FContext.Notificador.EditarPedidoList(cod);
    FContext.Perguntas.MensagemTitulo(TTipoMensagem::Warning, "Cancelamento de Pedido",
                                      QString::fromUtf8("O iFood não realizou o cancelamento do pedido: ele continua "
                                                        "em aberto.\n") +
                                          pedido);
    return true;
  }
  bool mudou = false;
  if (ev.FullCode == "CANCELLED") {
    // Cancelled from any live state; a finished order is left to the archive.
    if (TEstadoPedido::CanceladoPelaPlataforma(conn, FContext.Estado.Palavras, cod)) {
      FContext.Notificador.PedidoCancelado(
          cod, TEstadoPedido::AvisoCanceladoPelaPlataforma("iFood", IdentificacaoPedidoArmazenado(conn, cod)));
      return true;
    }
  } else if (ev.FullCode == "CONFIRMED") {
    mudou = TEstadoPedido::ConfirmadoNaPlataforma(conn, ev.OrderId, kPlataforma);
  }
  if (mudou) FContext.Notificador.EditarPedidoList(cod);
  return true;
}

namespace {

// Whether an event of an order not stored yet starts the order.
bool IniciaPedidoIF(const TEventoIF& ev) {
  static const QStringList naoIniciam{"CONCLUDED", "CANCELLED", "DISPATCHED", "CONFIRMED", "READY_TO_PICKUP"};
  return ev.FullCode == "PLACED" || (SetupIni::Ligado("IFOOD", "ITREVALIN") && !naoIniciam.contains(ev.FullCode));
}

}  // namespace

// One pass over a poll's events.
struct TIfood::TPassagemIF {
  TDbConnectionPtr Conn;
  QDateTime Agora;
  // The operator is told of a database error once per pass.
  bool Avisado = false;
  // Orders whose import failed in this poll: their later events wait for the
  // next poll, so that nothing about them is acknowledged before they exist.
  QSet<QString> Falharam;
  // Events of orders not stored yet that do not start an order.
  std::vector<TEventoIF> SemPedido;
  int Novos = 0;
  // The new orders (COD), also for the balloon: accepted once every event of the poll is applied,
  // so a cancellation in the same poll comes first; until then no accept of
  // another path or copy starts either, their server locks held here.
  std::vector<int> NovosCod;
  // On Conn (the poll costs one connection), released before it goes.
  std::vector<std::unique_ptr<TTravaPedido>> Travas;
};

void TIfood::ErroSistemaIF(TPassagemIF& pass, const QString& mensagem, bool semServidor) {
  if (pass.Avisado || semServidor) return;
  pass.Avisado = true;
  FContext.Perguntas.Mensagem(TTipoMensagem::Error, "Erro de sistema: " + mensagem);
}

void TIfood::ErroSistemaIF(TPassagemIF& pass, const std::exception& e) {
  const auto* banco = dynamic_cast<const TDatabaseError*>(&e);
  ErroSistemaIF(pass, QString::fromUtf8(e.what()), banco && ErroSemServidor(*banco));
}

// One order's database failure (a lost connection, a statement too large)
// never fails the orders after it: the next one starts on a connection that
// answers (a lost one is closed when given back).
void TIfood::TrocarConexaoIF(TPassagemIF& pass) {
  // The locks held on it go with it: the new orders' accepts still wait for
  // the poll's end here.
  pass.Travas.clear();
  pass.Conn.reset();
  pass.Conn = FContext.Banco.Conexao();
}

void TIfood::FalhaEventoIF(TPassagemIF& pass, const TEventoIF& ev, const std::exception& e) {
  pass.Falharam.insert(ev.OrderId);
  if (dynamic_cast<const TDatabaseError*>(&e)) TrocarConexaoIF(pass);
  ErroSistemaIF(pass, e);
  Memo(MemoLogIF, TClock::TextoMemo() + " - (ERRO - Busca Pedidos IFood) - Ocorreu erro ao listar os pedidos");
  if (RegistrarFalha(e)) GravarLogSeguro(ev.OrderId, QString("Eventos Polling | Erro: ") + e.what(), "", kPlataforma);
}

// The orders whose download failed go after the others, and not before
// their wait is over; each order's events keep their order.
std::vector<TEventoIF> TIfood::EventosEmOrdemIF(const std::vector<TEventoIF>& recebidos) const {
  QStringList pedidos;
  QHash<QString, std::vector<TEventoIF>> porPedido;
  for (const TEventoIF& ev : EmOrdemDeCriacao(recebidos)) {
    if (!porPedido.contains(ev.OrderId)) pedidos << ev.OrderId;
    porPedido[ev.OrderId].push_back(ev);
  }
  std::vector<TEventoIF> eventos;
  for (const QString& pedido : FEsperaDownload.Ordem(pedidos))
    for (const TEventoIF& ev : porPedido.value(pedido)) eventos.push_back(ev);
  return eventos;
}

void TIfood::EventoPedidoIF(TPassagemIF& pass, const TEventoIF& ev) {
  if (pass.Falharam.contains(ev.OrderId)) return;
  try {
    if (AplicarEventoPedidoIF(*pass.Conn, ev)) {
      Ack(ev.Id);
      return;
    }
    if (!IniciaPedidoIF(ev)) {
      pass.SemPedido.push_back(ev);
      return;
    }
    // The polling's connection serves the intake too: one per order.
    const TResultadoEntrada entrada = GetPedidoIF30(ev.OrderId, ev, {}, pass.Conn.get(), false);
    if (entrada.Ok()) {
      if (entrada.Novo()) {
        ++pass.Novos;
        ReterAceiteIF(pass, entrada.CodMov);
        Memo(MemoLogIF, TClock::TextoMemo() + " - (Inclusão de Pedidos) - Pedido: " + ev.OrderId +
                              " íncluido na tabela ifoodmovimento");
      }
      Ack(ev.Id);
      return;
    }
    pass.Falharam.insert(ev.OrderId);
    // Refused for good and logged: it must not come back for ever.
    if (entrada.Descartado()) Ack(ev.Id);
    if (entrada.ErroBanco()) {
      TrocarConexaoIF(pass);
      ErroSistemaIF(pass, entrada.Erro, entrada.SemServidor);
      Memo(MemoLogIF,
           TClock::TextoMemo() + " - (ERRO - Inclusão de Pedidos Polling) - Ocorreu erro na inclusão do pedido no Vorsel");
    }
  } catch (const std::exception& e) {
    FalhaEventoIF(pass, ev, e);
  }
}

// An event that came before its order in this poll applies now that the
// order is stored. One whose order is still unknown waits for a later poll
// until it is old enough that the order will not come.
void TIfood::EventoSemPedidoIF(TPassagemIF& pass, const TEventoIF& ev) {
  if (pass.Falharam.contains(ev.OrderId)) return;
  try {
    if (AplicarEventoPedidoIF(*pass.Conn, ev)) {
      Ack(ev.Id);
      return;
    }
    const QDateTime criado = CriadoEm(ev);
    if (criado.isValid() && criado.secsTo(pass.Agora) < kEsperaPedidoIFSeg) return;
    GravarLogSeguro(ev.OrderId,
                    "Eventos Polling | Evento " + ev.FullCode + " (" + ev.Id + ") de " + ev.CreatedAt +
                        " reconhecido sem o pedido, que não foi recebido",
                    "", kPlataforma);
    Ack(ev.Id);
  } catch (const std::exception& e) {
    FalhaEventoIF(pass, ev, e);
  }
}

int TIfood::EventsPollingIF30(const std::vector<TEventoIF>& recebidos, std::vector<int>* codsNovos) {
  if (recebidos.empty() || FEstadoIF.AccessToken.Vazio()) return 0;
  TPassagemIF pass;
  try {
    pass.Conn = FContext.Banco.Conexao();
    pass.Conn->Open();
  } catch (const std::exception& e) {
    ErroSistemaIF(pass, e);
    Memo(MemoLogIF, TClock::TextoMemo() + " - (ERRO - Busca Pedidos IFood) - Ocorreu erro ao listar os pedidos");
    if (RegistrarFalha(e)) GravarLogSeguro("", QString("Eventos Polling | Erro: ") + e.what(), "", kPlataforma);
    return 0;
  }
  pass.Agora = TClock::Now();
  for (const TEventoIF& ev : EventosEmOrdemIF(recebidos)) EventoPedidoIF(pass, ev);
  for (const TEventoIF& ev : pass.SemPedido) EventoSemPedidoIF(pass, ev);
  AceitarNovosIF(pass);
  if (codsNovos) *codsNovos = pass.NovosCod;
  return pass.Novos;
}

void TIfood::ReterAceiteIF(TPassagemIF& pass, int codMov) {
  pass.NovosCod.push_back(codMov);
  try {
    auto trava = std::make_unique<TTravaPedido>(*pass.Conn, codMov);
    if (trava->Obtida()) pass.Travas.push_back(std::move(trava));
  } catch (const std::exception&) {
    // Without the lock the accept still waits for the poll's end here.
  }
}

void TIfood::AceitarNovosIF(TPassagemIF& pass) {
  pass.Travas.clear();
  AceitarNovosAutomaticamente(FContext, pass.NovosCod, pass.Conn.get());
}

void TIfood::Polling(const QString&) {
  if (!FEstadoIF.Conectado) {
    TVerificacaoPedido::GravarLogLimitado("", "Obter JSON Polling | Sem token de acesso: pedidos não consultados", "",
                                          kPlataforma);
    return;
  }
  TInFlightGuard vez(FEstadoIF.ThreadPollingIF);
  if (!vez.Owned()) return;

  std::vector<TEventoIF> eventos;
  GetJsonPollingIF30(eventos);
  ThreadEventsPollingIFFinish(eventos);
}

void TIfood::ThreadEventsPollingIFFinish(const std::vector<TEventoIF>& eventos) {
  // One balloon for the new orders of a poll; each one's card, acceptance
  // and sound came with its intake.
  std::vector<int> novos;
  if (EventsPollingIF30(eventos, &novos) > 0) BalaoPedidoNovo(FContext, "IFood", novos);
}

bool TIfood::Ack(const QString& idEvento) {
  if (FConfigIF.Ler().VersaoApiIF != 3) return false;
  try {
    THttpRequest r = RequisicaoJson("POST", UrlBase() + "/order/v1.0/events/acknowledgment");
    r.Body = QJsonDocument(QJsonArray{QJsonObject{{"id", idEvento}}}).toJson(QJsonDocument::Compact);
    const THttpResponse resp = FContext.Http.Send(r);
    if (resp.Ok()) return true;
    Memo(MemoLogIF, TClock::TextoMemo() + " - Ocorreu erro ao realizar o ACK do pedido: " + idEvento + " erro " +
                          resp.DescricaoErro());
  } catch (const std::exception& e) {
    Memo(MemoLogIF,
         TClock::TextoMemo() + " - Ocorreu erro ao realizar o ACK do pedido: " + idEvento + " erro " + e.what());
  }
  return false;
}

// ---------------------------------------------------------------------------
// Actions and store status

namespace {
struct TAcaoIF {
  const char* Palavra;
  const char* Sufixo;
  const char* TextoErro;
};
const TAcaoIF kAcoes[] = {
    {"CONFIRMATION", "confirm", "Atenção ocorreu um erro no confirmation "},
    {"PRONTO", "readyToPickup", "Atenção ocorreu um erro no readyToPickup "},
    {"DISPATCH", "dispatch", "Atenção ocorreu um erro no dispatch "},
    {"REQUESTCANCELLATION", "requestCancellation", "Atenção ocorreu um erro no requestCancellation "},
    {"ACCEPTCANCELLATION", "acceptCancellation", "Atenção ocorreu um erro no acceptCancellation "},
    {"DENYCANCELLATION", "denyCancellation", "Atenção ocorreu um erro no denyCancellation "},
};
}  // namespace

TResultadoAcao TIfood::EnviarAcao(const QString& acao, const QString& numPedido, const QString& motivo,
                                  const QString& codigo) {
  // Every word ends with the reply line; it is empty when nothing was sent here.
  if (acao == "ACK") {
    Ack(numPedido);
    Memo(MemoLogIF, QString());
    return {false, 0, {}};
  }
  const TAcaoIF* escolhida = nullptr;
  for (const TAcaoIF& a : kAcoes)
    if (acao == a.Palavra) escolhida = &a;
  if (!escolhida) {
    Memo(MemoLogIF, QString());
    return {false, 0, {}};
  }

  TResultadoAcao res;
  try {
    THttpRequest r = RequisicaoJson("POST", MontarUrl(UrlBase(), {"order", "v1.0", "orders", numPedido, escolhida->Sufixo}));
    if (acao == "REQUESTCANCELLATION") {
      // reason first, then cancellationCode; the values are escaped.
      r.Body = ("{\"reason\": " + LiteralJson(motivo) + ",\"cancellationCode\": " + LiteralJson(codigo) + "}")
                   .toUtf8();
    }
    const THttpResponse resp = FContext.Http.Send(r);
    // iFood answers its order actions 202 Accepted, with no body or a JSON
    // one; a page of another kind is no answer of iFood's.
    res = JulgarResposta(resp, {{200, 202}, {}});
    if (!res.Ok) {
      Memo(MemoLogIF, TClock::TextoMemo() + " - " + escolhida->TextoErro + res.Mensagem);
    } else if (acao == "DISPATCH") {
      Memo(MemoLogIF, QString());
    }
    // The reply is kept only for a cancellation request that iFood took.
    Memo(MemoLogIF, acao == "REQUESTCANCELLATION" && res.Ok ? resp.Text() : QString());
  } catch (const std::exception& e) {
    res.Ok = false;
    res.Mensagem = e.what();
    Memo(MemoLogIF, TClock::TextoMemo() + " - " + escolhida->TextoErro + res.Mensagem);
  }
  return res;
}

bool TIfood::IfoodAcoes(const QString& Acao, const QString& NumPedido) {
  const TConfiguracaoIFood cfg = FConfigIF.Ler();
  return EnviarAcao(Acao, NumPedido, cfg.MotivoCancelamentoIF, cfg.CodigoCancelamentoIF).Ok;
}

TAcoesPlataforma TIfood::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

TAcoesPlataforma TIfood::AcoesDe(const QString&) {
  TAcoesPlataforma a;
  // The main window's connection pictures (the disconnected one with the store's callout): the last ones.
  a.LugarImagemConexao = 11;
  a.TextoConectado = QString::fromUtf8("IFood conectado");
  a.TextoDesconectado = QString::fromUtf8("IFood desconectado");
  a.Nome = "iFood";
  a.SecaoSetup = "IFOOD";
  a.TemToken = true;
  a.ConexaoAposToken = true;
  a.Confirmacao = "CONFIRMATION";
  // iFood cancels an order not confirmed within 8 minutes of its creation.
  a.JanelaAceiteSeg = 8 * 60;
  a.ReconhecerAposAceite = "ACK";
  a.Transito = {"DISPATCH"};
  a.Pronto = {"PRONTO"};
  // Nothing is sent when the order closes: it is acknowledged once archived.
  a.ReconhecerAposArquivo = "ACK";
  a.ValoresItemPlataformaOcultos = true;
  a.Cancelamento = CancelamentoDe();
  a.TemIcone = true;
  a.TesteJson = {.Item = "IFOOD", .Ordem = 10, .Marcador = "TESTE", .MarcadorLinha = "TESTE"};
  a.ConsultaJsonPedido = true;
  a.Logs.Titulo = "IFood";
  a.Logs.Ordem = 10;
  a.Logs.Arranjo = TArranjoLogs::Abas;
  a.Logs.NomeAbas = "tcIF";
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoLogIF, "Logs"), TPecaLogs::DeMemo(MemoJSonPedidoIF, "Json"),
                  TPecaLogs::DeGrade("gridPollingIF", "Polling", {"orderId", "code", "fullCode", "id"},
                                     {250, 50, 200, 300})};
  a.Logs.Polling = {.Grade = "gridPollingIF", .Campos = {"orderId", "code", "fullCode", "id"}, .Tamanhos = {200, 10, 200, 200}};
  // The ready-for-pickup step is sent as "PRONTO".
  a.Logs.Palavras = {{"CONFIRMATION", "CONFIRMATION"},
                     {"READTOPICKUP", "PRONTO"},
                     {"DISPATCH", "DISPATCH"},
                     {"REQUESTCANCELLATION", "REQUESTCANCELLATION"},
                     {"ACCEPTCANCELLATION", "ACCEPTCANCELLATION"},
                     {"DENYCANCELLATION", "DENYCANCELLATION"},
                     {"ACK", "ACK"}};
  // Its settings page; the login and password are kept but not shown, and
  // the store is linked through the window's linking panel.
  using T = TTipoCampoConfig;
  using G = TGuardaCampoConfig;
  a.Configuracao = {"IFood", "tbIF", 1, {
      TCampoConfig::Habilitar("IFOOD", "IF"),
      {.Nome = "cbHabilitarPollingExclusivoID", .Rotulo = "Receber pedidos exclusivamente dessa loja (ID)",
       .Tipo = T::Caixa, .Guarda = G::Setup, .Secao = "IFOOD", .Chave = "POLLINGIDEXCLUSIVO"},
      {.Nome = "edIdLojaIF", .Rotulo = "ID(s) da(s) Loja(s) (Merchant ID) ", .Tipo = T::Memo,
       .Guarda = G::Configplataformas, .Chave = "IDLOJAIF",
       .Dica = "(?) - \"Para mais de uma loja use virgula para separar cada id de loja. Pode usar enter para "
               "quebrar a linha após a vírgula.\""},
      {.Nome = "edLoginIF", .Guarda = G::Configplataformas, .Chave = "LOGINIF", .Oculto = true},
      {.Nome = "edSenhaIF", .Tipo = T::Senha, .Guarda = G::Configplataformas, .Chave = "SENHAIF", .Oculto = true},
      {.Nome = "btIniciarProcessoUserCodeIF", .Rotulo = "Vincular o Trevalin ao IFood", .Tipo = T::VinculoLoja}}};
  // The linking panel: the user code the portal's "aplicativos" tab takes,
  // then the authorization code it gives back (IControlesPlataforma).
  a.Configuracao.Vinculo = {.Nome = "TabControlUserCodeIF",
                            .NomeCopiar = "btCopiarUserCodeIF",
                            .NomeFechar = "btCloseUserCodeIF",
                            .Cor = "#ea1d2c",
                            .TituloPedir = "Processo para vinculação de integração com o IFood",
                            .TextoPedir = "Clique no botão abaixo para gerar o Código de Acesso",
                            .TituloCopiar = "Copie e cole no painel do IFood na aba aplicativos",
                            .TituloValidar = "Cole abaixo o Código gerado pelo IFood",
                            .ErroPedir = "Não foi possível obter o Código de Acesso do IFood.",
                            .ErroVazio = "O Código de autorização do IFood precisa ser preenchido!",
                            .ErroVincular = "O IFood não aceitou o código: "};
  a.Logs.Acoes = {.Escolhas = "cbAcaoIF",
                  .Pedido = "edCodPedidoIF",
                  .Confirmar = TControleLogs::ConfirmarStatus("btConfirmarStatusIF"),
                  .GradeEventos = "gridPollingIF",
                  .ColunaPedidoEventos = 0};  // the event's "orderId"
  return a;
}

TResultadoAcao TIfood::Acao(const QString&, const QString& acao, const QString& codPedido) {
  const TConfiguracaoIFood cfg = FConfigIF.Ler();
  return EnviarAcao(acao, codPedido, cfg.MotivoCancelamentoIF, cfg.CodigoCancelamentoIF);
}

TResultadoAcao TIfood::Reconhecer(const QString&, const QString& idEvento, const QString&, const QString&) {
  const bool ok = Ack(idEvento);
  return {ok, ok ? 202 : 0, {}};
}

TResultadoAcao TIfood::Cancelar(const QString&, const QString& codPedido, const QString& motivo,
                                const QString& codigo, const QString&) {
  return EnviarAcao("REQUESTCANCELLATION", codPedido, motivo, codigo);
}

QString TIfood::StatusMerchantIF(const QString& idMerchant) {
  QString loja = idMerchant;
  loja.remove('\r').remove('\n');
  if (loja.contains(',')) loja = loja.section(',', 0, 0);
  loja = loja.trimmed();
  try {
    THttpRequest r = RequisicaoJson("GET", MontarUrl(UrlBase(), {"merchant", "v1.0", "merchants", loja, "status"}));
    const THttpResponse resp = FContext.Http.Send(r);
    if (resp.StatusCode != 200) {
      if (resp.StatusCode >= 400 || resp.StatusCode == 0)
        Memo(TCanalMemo::MemoLogs, TClock::TextoMemo() + " - (ERRO - Status do Restaurante (Merchant/Status) - " +
                             QString::number(resp.StatusCode) + " " + resp.DescricaoErro() +
                             ") - Ocorreu erro ao realizar a coleta de Status do Restaurante: " + loja);
      return {};
    }
    const QJsonObject o = ObjetoDe(resp.Body);
    if (o.isEmpty()) return {};

    TStatusLojaIF novo;
    {
      QMutexLocker l(&FStatusLock);
      novo = FStatusLoja;
    }
    const QString estado = o.value("state").toString();
    if (o.contains("state")) {
      novo.Conhecido = true;
      novo.Estado = estado;
      novo.Aberta = estado == "OK";
    }
    {
      QMutexLocker l(&FStatusLock);
      FStatusLoja = novo;
    }
    FEstadoIF.StatusLoja.Definir(novo.Aberta ? "ABERTA" : "FECHADA");
    if (novo.Aberta) ShowPopupStatusLojaIF({}, false);
    const QJsonObject msg = o.value("message").toObject();
    if (o.value("reopenable").toObject().value("type").toString() == "UNAVAILABILITY" && msg.contains("title") &&
        msg.contains("subtitle"))
      ShowPopupStatusLojaIF(msg.value("title").toString() + " - " + msg.value("subtitle").toString(), true);
    return estado;
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Status do Restaurante | Erro: ") + e.what(), "", kPlataforma);
    return {};
  }
}

void TIfood::ShowPopupStatusLojaIF(const QString& texto, bool visivel) {
  TStatusLojaIF s;
  {
    QMutexLocker l(&FStatusLock);
    if (!texto.isEmpty()) FStatusLoja.TextoAviso = texto;
    FStatusLoja.MostrarAviso = visivel;
    s = FStatusLoja;
  }
  FEstadoIF.AvisoStatusLoja.Definir(s.MostrarAviso ? s.TextoAviso : QString());
}

TControlesPlataforma TIfood::Controles() const {
  TControlesPlataforma c;
  c.AvisoLoja = true;
  c.NomeAviso = "popupStatusLojaIF";
  c.VinculoLoja = true;
  return c;
}

QString TIfood::TextoAviso() const {
  const QString aviso = AvisoStatusLojaIF();
  if (!aviso.isEmpty()) return aviso;
  const QString loja = EstadoLojaIF();
  return loja == "FECHADA"  ? QString::fromUtf8("Loja IFood fechada.")
         : loja == "ABERTA" ? QString::fromUtf8("Loja IFood aberta; sem conexão com o IFood no momento.")
                            : QString::fromUtf8("Status da loja IFood ainda não recebido.");
}

bool TIfood::PedirCodigoVinculo(QString& codigo) {
  if (!UserCode()) return false;
  codigo = CodigoUsuarioIF();
  return true;
}

TStatusLojaIF TIfood::StatusLojaIF() const {
  QMutexLocker l(&FStatusLock);
  return FStatusLoja;
}

bool TIfood::ImportarJson(const QString&, const QString& marcador, const QString& json, const QString&) {
  if (marcador != "TESTE") return false;
  return GetPedidoIF30("TESTE", {}, json).Ok();
}

// ---------------------------------------------------------------------------
// The order list's double click.

TConsultaJsonResultado ConsultarJsonPedidoIF(const QString& codPedido, const TConsultaJsonIF& cfg, IHttpClient& http) {
  TConsultaJsonResultado r;
  r.Plataforma = TPlataforma::IFood;
  THttpRequest req;
  req.Url = MontarUrl(cfg.UrlBaseIF, {"order", "v1.0", "orders", codPedido}) + "/";
  req.ContentType = "application/json; charset=UTF-8";
  req.Accept = "application/json";
  req.Header("cache-control", "no-cache").Header("Authorization", "bearer " + cfg.TokenIF);
  req.TimeoutMs = cfg.TimeoutMs;
  THttpResponse resp;
  try {
    resp = http.Send(req);
  } catch (const TError& e) {
    resp.Error = e.Message();
  }
  QString texto;
  if (!resp.Ok()) {
    r.Erro = true;
    const QString detalhe = resp.StatusCode == 0 ? resp.Error : QString::number(resp.StatusCode) + resp.Text();
    // The error line stays above the reply so the operator sees it.
    texto = TClock::TextoMemo() + " - " + "(ERRO - Polling -" + detalhe +
            ") - Ocorreu erro ao requisitar o Polling";
    if (resp.StatusCode != 0 && !resp.Body.isEmpty()) texto += '\n' + resp.Text();
  } else {
    texto = resp.Text();
  }
  r.Memos.push_back({MemoJSonPedidoIF, texto});
  return r;
}

TConsultaJsonResultado TIfood::ConsultarJsonPedido(const QString& codPedido) {
  TConsultaJsonIF cfg;
  cfg.UrlBaseIF = FConfigIF.Ler().UrlBaseIF;
  cfg.TokenIF = FEstadoIF.AccessToken.Valor();
  return ConsultarJsonPedidoIF(codPedido, cfg, FContext.Http);
}
