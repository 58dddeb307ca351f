#pragma once
#include <optional>
// Delivery Direto ("DD"): the admin API's password/refresh-token grant kept in
// the configplataforma row, the order listing into stage-2 rows of the stage
// pipeline, the order import (the pipeline's import step), the status actions,
// and the older order service ("wspdv-response" orders, the processing
// confirmation of the logs window).
//
// Every method is synchronous and runs on the caller's thread (a worker of
// the timers, the pipeline or a window, or a test). Window effects go through
// the context's window interfaces. The tokens and the listing's filter live in
// the object's TEstadoDeliveryDireto (EstadoDD()).
#include "core/infra/Clock.h"
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/app/State.h"
#include "integrations/EntradaPedido.h"
#include "integrations/stages/Etapas.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QUrlQuery>
#include <QString>
#include <QStringList>

// Delivery Direto's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoLogDD{"MemoLogDD"};
inline constexpr TCanalMemo MemoJsonPedidoDD{"MemoJsonPedidoDD"};
inline constexpr TCanalMemo MemoJsonItensDD{"MemoJsonItensDD"};

class TDbConnection;
struct THttpRequest;

// The legacy order as the older service sends it: the order text (root
// "wspdv-response.response-body") and the items text (root
// "wspdv-response.response-body.item").
struct TPedidoLegadoDD {
  QString JsonPedido;
  QString JsonItens;
};

// The order and its items as the legacy order service holds them (the order
// list's double click). Errors are shown in the memo text and logged, never
// with the service's credentials.
struct TConsultaJsonDD {
  QString UrlPedidosDD;  // order service host (".../wspdv/api" is added); [DELIVERYDIRETO] URLPEDIDOS
  QString EmailDD, SenhaDD, IdLojaDD;
  QString CodFiltroCheckDD = "00";
  int TimeoutMs = 30000;
};
TConsultaJsonResultado ConsultarJsonPedidoDD(const QString& codPedido, const TConsultaJsonDD& cfg, IHttpClient& http);

// What Delivery Direto keeps between calls; read and written by the timers'
// workers and the windows.
struct TEstadoDeliveryDireto {
  TEstadoDeliveryDireto() { StatusPedidos.Definir(QStringLiteral("WAITING")); }
  // The access token as the server sent it; its expiry is set by a password
  // grant (now + expires_in).
  TTokenAcesso Token;
  // The refresh token; its expiry is set by a refresh grant.
  TTokenAcesso RefreshToken;
  // The state the next listing asks for: "WAITING" or "APPROVED", flipped by
  // each listing.
  TTextoProtegido StatusPedidos;
  // The error of the last token request that got no reply (kept until the
  // next such error).
  TTextoProtegido ErroToken;
  // The answers to the status actions, taken by the status monitor.
  TRetornosAcoes Retornos{QStringLiteral("dd.retorno.acoes.")};
};

// Delivery Direto's settings: the admin API's address and application
// credentials (installation values) and the store's id and login of its
// configplataforma row (also the legacy order service's).
struct TConfiguracaoDeliveryDireto {
  QString UrlBaseDD, ClientIdDD, ClientSecretDD, IDLojaDD, EmailDD, SenhaDD;
  void ConfigurarDD();
};

// Delivery Direto's legacy order service (the logs window's buttons).
class IServicoLegadoDD {
public:
  virtual ~IServicoLegadoDD() = default;
  virtual bool DeliveryDiretoAcoes(const QString& acao, const QString& codPedido) = 0;
};

class TDeliveryDireto : public TPlatformBase,
                        public IEtapasPlataforma,
                        public IServicoLegadoDD,
                        public IConsultaJsonPedido,
                        public IControlesPlataforma {
public:
  explicit TDeliveryDireto(TAppContext& context);

  // Platform entry points ("DD" only).
  bool Suporta(const QString& plataforma) const override;
  void Token(const QString& plataforma) override;
  void EsquecerToken(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  // "APPROVED", "IN_TRANSIT", "DONE": Ok only on 204.
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The order list's double click: the order and its items as the legacy
  // order service holds them.
  TConsultaJsonResultado ConsultarJsonPedido(const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The JSON test window: "TESTE2" imports the order text through
  // ProcessaPedidoDD; "LEGADO" imports a legacy order (json: the order text,
  // jsonItens: the items text).
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  // The answers to "IN_TRANSIT" and the other actions ("DD" only).
  TRetornosAcoes* RetornosAcoes(const QString& plataforma) override;

  TEstadoDeliveryDireto& EstadoDD() { return FEstado; }
  TConfiguracaoTravada<TConfiguracaoDeliveryDireto>& ConfigDD() { return FConfigDD; }
  // The store's id and login of configplataforma when the tables are read.
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;

  // Pipeline steps: DD rows carry their JSON from the listing (no download).
  bool Baixar(const QString& plataforma, const QString& codPedido) override;
  bool Importar(const QString& plataforma, const QString& codPedido, const QString& json) override;
  bool BaixaNaEtapa1(const QString&) const override { return false; }
  bool Validar(const QString& plataforma, const QString& codPedido, int codMov, const QString& json) override;

  // ---- Token
  // Decides from the "DD" row of configplataforma and, when needed, sends one
  // grant and stores its reply (EstadoDD() and row together). A failed grant waits
  // 15 s, doubling up to 5 minutes, before the next (a new login resets it).
  void TokenDD();
  // Mode 0 (consult) over the row of plataforma: {"TOKEN", ""} for a password
  // grant; {"REFRESHTOKEN", refresh token} to refresh; {stored token, ""} to
  // use it; {"", ""} without a row. Other modes answer {"", ""}.
  // Throws TDatabaseError.
  QStringList GerenciarRefreshToken(int modo, const QString& plataforma, const QString& refreshToken,
                                    const QString& dataExpira);

  // ---- Listing
  // One listing of the state in EstadoDD().StatusPedidos (flipped between
  // "WAITING" and "APPROVED" by each call).
  void ListarPedidosDD();
  // Stores each order of a 200/202 reply that is not known (live or archived)
  // as a stage-2 row with its JSON; an order whose JSON the server could not
  // take in one statement is imported at once instead (EntrarPedidoGrande).
  // One order's database failure never fails the next: it starts on a
  // connection that answers.
  void ThreadListarPedidosDDFinish(const QString& jsonRetorno, int statusCode);
  // An order too large for its placeholder, taken in from the listed object
  // (json: its text as kept) on conn; its archive copies follow a new order.
  void EntrarPedidoGrande(TDbConnection& conn, const QJsonObject& pedido, const QString& json, const QString& id);
  void StatusConnectDD(bool status);

  // ---- Import
  // The order object as JSON text, or "TESTE1"/"TESTE2" with the text in
  // jsonTeste. True when the order is stored (now or before). Never throws: a
  // failure rolls the order back, leaves its row at stage 2 with the reason
  // in MSGETAPA and is logged once per order and reason.
  bool ProcessaPedidoDD(const QString& json, const QString& jsonTeste = {});

  // ---- Actions
  // A status change. A word the marketplace refuses (422, a change it
  // cannot make) is settled from its listing: an order listed in the word's
  // state or a later one (EstadosApos) took the word already (an earlier try
  // whose answer was lost), and counts as done (Ok, 204 recorded); the log
  // row says so ("... dado como feito pela listagem"). Otherwise 422 is
  // recorded: the status monitor judges that refusal.
  TResultadoAcao AcoesDD(const QString& acao, const QString& codPedido);
  // The listed states that show a word taken, in the order they are asked
  // for: APPROVED for the accept; IN_TRANSIT and DONE for IN_TRANSIT; DONE
  // for DONE (the listing takes one state per request).
  static QStringList EstadosApos(const QString& acao);
  // The first of those states whose listing holds codPedido; empty when none
  // does or none could be read.
  QString EstadoListadoDD(const QString& acao, const QString& codPedido);
  // Whether the listing of orders in status holds codPedido; nothing when
  // the listing could not be read (logged).
  std::optional<bool> PedidoListadoDD(const QString& status, const QString& codPedido);

  // ---- Legacy order service
  // Imports a legacy order under codPedido in one transaction (the row is
  // made when missing; items and payment replaced). True when stored.
  // pedido.JsonPedido is a JSON object (ImportarJson reads codPedido in it).
  bool GetPedidoDD(const QString& codPedido, const TPedidoLegadoDD& pedido);
  // The processing confirmation ("APP", "WAI", "TRA", "PRO"); true on a 2xx.
  bool DeliveryDiretoAcoes(const QString& acao, const QString& codPedido) override;
  // The logs window's buttons of the legacy order service (IControlesPlataforma).
  TControlesPlataforma Controles() const override {
    TControlesPlataforma c;
    c.ServicoLegado = true;
    return c;
  }
  bool AcaoServicoLegado(const QString& acao, const QString& codPedido) override {
    return DeliveryDiretoAcoes(acao, codPedido);
  }

private:
  struct TLinhaDD {
    bool Existe = false;
    QString Token, RefreshToken, IdLoja, Login, Senha;
    QDateTime Expira;  // invalid when null
  };
  TLinhaDD LerLinha();
  THttpRequest Requisicao(const QString& metodo, const QString& url, const QString& idLoja) const;
  // The store's order listing (GET admin-api/v1/orders) with the query given
  // (timeoutMs: its wait without data, 0 the client's); a request that could
  // not be sent comes back with StatusCode 0 and its error.
  THttpResponse ListagemDD(const TConfiguracaoDeliveryDireto& cfg, const QString& token, const QUrlQuery& query,
                           int timeoutMs = 0);
  bool UrlConfigurada(const QString& url);
  void TokenRecusado();
  void FalhaToken(const QString& credenciais);
  // Its part of the road of an order from its JSON text (teste: the JSON test
  // window's).
  class TEntrada;
  // A listed order taken in whole from the reply at hand, on conn.
  TResultadoEntrada EntrarPedidoListado(TDbConnection& conn, const QJsonObject& pedido, const QString& id);
  // The rows of an order, step by step: customer, service type, address,
  // totals, items and options, the loyalty reward, payment.
  static TOrderData MontarPedidoDD(TDbConnection& conn, const QJsonObject& o, const QString& id);
  // A new order after its commit: its card, the stage check and the alert
  // (or the pending-orders window).
  void ValidarEAnunciarDD(TDbConnection& conn, const QJsonObject& o, const QString& id, int codMov);
  void RegistrarFalhaImportacao(const QString& codPedido, const QString& motivo);

  TAppContext& FContext;
  TEstadoDeliveryDireto FEstado;
  TConfiguracaoTravada<TConfiguracaoDeliveryDireto> FConfigDD;
  QMutex FLock;
  qint64 FVidaTokenSeg = 0;          // lifetime of the last token obtained (0: unknown)
  int FFalhasToken = 0;              // failed grants in a row
  TInstante FProximoToken;           // no grant before this (monotonic)
  QString FCredenciaisFalha;         // store id, login and password of the failed grants
  bool FAvisouSemUrl = false;
  QSet<QString> FFalhasLogadas;      // order + reason already logged
};

// ---- Small routines of the legacy order service.
// The scheduled date and time written in an order note ("Entrega agendada para
// dd/mm/yyyy às hh:mm" or "Retirada agendada para ..."): "dd/mm/yyyy hh:mm";
// " " when neither phrase occurs.
QString ExtrairDataAgendamento(const QString& texto);
// Nine characters (after removing the special characters) as "xxxxx-xxxx";
// anything else "INVALIDO".
QString FormatarTelefone(const QString& fone);
