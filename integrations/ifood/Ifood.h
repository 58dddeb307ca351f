#pragma once
// iFood merchant API: store link by user code, access token, order events
// (polling and acknowledgement), order import with items, options and combos,
// order actions and the store's open/closed state.
//
// Every method is synchronous and runs on the caller's thread (a worker of the
// timers, or a test). Window effects go through the context's window interfaces.
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/infra/EsperaFalhas.h"
#include "integrations/EntradaPedido.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <atomic>
#include <vector>

// iFood's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoLogIF{"MemoLogIF"};
inline constexpr TCanalMemo MemoJSonPedidoIF{"MemoJSonPedidoIF"};

struct TPedidoIF;

class TDbConnection;
struct THttpRequest;
struct THttpResponse;
struct TOrderData;

// One event of an iFood poll.
struct TEventoIF {
  QString Id;         // event id (what is acknowledged)
  QString OrderId;    // order id (ifoodmovimento.CODPEDIDO)
  QString FullCode;   // PLACED, CONFIRMED, CANCELLED, ...
  QString CreatedAt;  // ISO 8601, UTC
};

// The store's state from the last successful status call.
struct TStatusLojaIF {
  bool Conhecido = false;      // a status reply has been read
  bool Aberta = false;         // state "OK"
  QString Estado;              // the reply's state text
  bool MostrarAviso = false;   // closed for unavailability: show the callout
  QString TextoAviso;          // "title - subtitle"
};

// What an import run produced.
// The order as iFood holds it (the order list's double click), shown in the
// logs window's iFood memo; an HTTP error is shown above the reply.
struct TConsultaJsonIF {
  QString UrlBaseIF;  // merchant API base
  QString TokenIF;    // EstadoIF().AccessToken
  int TimeoutMs = 30000;
};
TConsultaJsonResultado ConsultarJsonPedidoIF(const QString& codPedido, const TConsultaJsonIF& cfg, IHttpClient& http);

// What iFood keeps between calls; shared by the workers and the UI thread.
// Of the user-code and token replies only the members read are kept.
struct TEstadoIFood {
  std::atomic_bool ThreadPollingIF{false};  // a poll runs
  std::atomic_bool Conectado{false};        // an access token is held (the connected picture)
  TTextoProtegido UserCode;                   // "userCode": the code the store types to link
  TTextoProtegido AuthorizationCodeVerifier;  // "authorizationCodeVerifier" of the user-code reply
  TTextoProtegido AccessToken;                // "accessToken", sent as "bearer <token>"
  TTextoProtegido RefreshToken;               // "refreshToken"
  TTextoProtegido ExpiresIn;                  // "expiresIn", seconds, as the reply's text
  TTextoProtegido StatusLoja;       // "ABERTA" / "FECHADA" after a status reply; empty before
  TTextoProtegido AvisoStatusLoja;  // the store-status callout's notice; empty: none shown
};

// iFood's settings: its address and application credentials (from the
// production flag and the installation values), the API version spoken and
// the store id(s) of configplataformas.
struct TConfiguracaoIFood {
  bool AmbProducaoIF = true;
  QString UrlBaseIF, ClientIdIF, ClientSecretIF, IdLojaIF, MotivoCancelamentoIF, CodigoCancelamentoIF;
  int VersaoApiIF = 3;
  void ConfigurarIF();
};

// iFood: linking the store (settings window) and the store-status callout.
class IVinculoIFood {
public:
  virtual ~IVinculoIFood() = default;
  virtual bool UserCode() = 0;
  // The code of the last UserCode() that iFood answered.
  virtual QString CodigoUsuarioIF() const = 0;
  virtual bool VincularIF(const QString& authorizationCode, QString& erro) = 0;
  virtual void ShowPopupStatusLojaIF(const QString& texto, bool visivel) = 0;
  // The store's last state read ("ABERTA" / "FECHADA"; empty before any) and
  // the callout's notice (empty: none shown).
  virtual QString EstadoLojaIF() const = 0;
  virtual QString AvisoStatusLojaIF() const = 0;
};

class TIfood : public TPlatformBase, public IVinculoIFood, public IConsultaJsonPedido, public IControlesPlataforma {
public:
  explicit TIfood(TAppContext& context);

  // Platform entry points ("IF").
  bool Suporta(const QString& plataforma) const override;
  bool PodeIniciar(const QString& plataforma, bool token) const override;
  void Token(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The order list's double click: the order as iFood holds it.
  TConsultaJsonResultado ConsultarJsonPedido(const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The operator's cancellation window for iFood orders (IfoodCancelamento.cpp).
  static TCancelamentoPlataforma CancelamentoDe();
  TResultadoAcao Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                            const QString& tipoEvento) override;
  // The JSON test window: "TESTE" imports the handed order JSON.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override;

  // Connected while an access token is held.
  bool Conectado(const QString& plataforma) const override;

  TEstadoIFood& EstadoIF() { return FEstadoIF; }
  TConfiguracaoTravada<TConfiguracaoIFood>& ConfigIF() { return FConfigIF; }
  // The store id(s) of configplataformas when the tables are read; at the
  // program's start, Setup.ini's ITREVALIN default.
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;

  // Asks iFood for a user code and stores it with its verifier, dropping the
  // stored tokens. False (and nothing changed) when iFood gives no code. The
  // code is then in EstadoIF().UserCode for the settings window.
  bool UserCode() override;
  QString CodigoUsuarioIF() const override { return FEstadoIF.UserCode.Valor(); }
  // Keeps the access token current. Returns true when a new token was stored.
  // The stored token serves until a quarter of its lifetime is left (at most
  // 30 minutes before its expiry; a lifetime not known counts as long), and
  // while its renewal fails it serves until it expires. A failed grant (a log
  // row an hour) waits before the next one. Only one runs at a time.
  bool TokenIF30();
  // The settings window's "Validar": the first grant with the code the store
  // typed. Only a token reply replaces the stored link; erro says why not.
  bool VincularIF(const QString& authorizationCode, QString& erro) override;

  // One poll: the events of this reply only (none after an error or a 204).
  bool GetJsonPollingIF30(std::vector<TEventoIF>& eventos);
  // Handles the events of one poll in the order they happened (createdAt;
  // ties keep the reply's order). An event of an order that is not stored
  // yet and does not start one applies at the end of the poll when a later
  // event of the same poll brought its order; otherwise it is left
  // unacknowledged while that order may still arrive (kEsperaPedidoIFSeg after
  // the event), so it comes back and applies once the order is stored; after
  // that it is acknowledged with a log row. A cancellation makes a stored
  // order 'R' from any live state; no later event brings it back.
  // An order whose download failed waits its back-off (30 s, doubling, at
  // most 10 minutes): its events are left for a later poll until then, and
  // when its wait is over they go after the other orders' events.
  // Returns how many orders it stored new; their COD go to codsNovos when
  // given.
  int EventsPollingIF30(const std::vector<TEventoIF>& eventos, std::vector<int>* codsNovos = nullptr);
  // End of a poll: handles its events, then announces new orders.
  void ThreadEventsPollingIFFinish(const std::vector<TEventoIF>& eventos);
  // Acknowledges one event; true when iFood took it.
  bool Ack(const QString& idEvento);

  // Fetches and imports one order. IdPedido "TESTE" imports jsonCarregado
  // instead (the JSON test window). The event gives the columns of the first
  // sight of the order (time, event code, event id). conexao: the caller's
  // connection (the polling's), used for the whole intake; none takes the
  // thread's own.
  // aceitarAoAnunciar false leaves the automatic accept of a new order to
  // the caller (a poll starts it once all its events are applied).
  TResultadoEntrada GetPedidoIF30(const QString& IdPedido, const TEventoIF& evento = {},
                                  const QString& jsonCarregado = {}, TDbConnection* conexao = nullptr,
                                  bool aceitarAoAnunciar = true);

  // An order action word (CONFIRMATION, PRONTO, DISPATCH, REQUESTCANCELLATION,
  // ACCEPTCANCELLATION, DENYCANCELLATION, ACK). True on HTTP 200/202.
  bool IfoodAcoes(const QString& Acao, const QString& NumPedido);
  // Reads the store's state; the result is the reply's state text.
  QString StatusMerchantIF(const QString& idMerchant);
  TStatusLojaIF StatusLojaIF() const;
  // The store-status callout as data for the main window: a non-empty text
  // replaces the callout's text; visivel shows or hides it. The window reads
  // EstadoLojaIF() and AvisoStatusLojaIF() to draw it.
  void ShowPopupStatusLojaIF(const QString& texto, bool visivel) override;
  QString EstadoLojaIF() const override { return FEstadoIF.StatusLoja.Valor(); }
  QString AvisoStatusLojaIF() const override { return FEstadoIF.AvisoStatusLoja.Valor(); }

  // The main window's callout over the disconnected picture and the
  // settings window's store link (IControlesPlataforma).
  TControlesPlataforma Controles() const override;
  // A closed store is shown disconnected, beside the token.
  bool ConexaoMostrada(bool conectado) const override { return conectado && EstadoLojaIF() != "FECHADA"; }
  // The last notice, or else the last state read.
  QString TextoAviso() const override;
  void AvisoSobOMouse(bool sob) override { ShowPopupStatusLojaIF({}, sob); }
  bool PedirCodigoVinculo(QString& codigo) override;
  bool VincularLoja(const QString& codigo, QString& erro) override { return VincularIF(codigo, erro); }

  // How long an event may wait for its order to arrive.
  static constexpr qint64 kEsperaPedidoIFSeg = 10 * 60;

private:
  // The steps of EventsPollingIF30 over one pass of events.
  struct TPassagemIF;
  std::vector<TEventoIF> EventosEmOrdemIF(const std::vector<TEventoIF>& recebidos) const;
  void EventoPedidoIF(TPassagemIF& pass, const TEventoIF& ev);
  void EventoSemPedidoIF(TPassagemIF& pass, const TEventoIF& ev);
  // The operator's card for a database error, once per pass; none when the
  // server is out of reach (semServidor): the window's database light says
  // so, and a card popping up under a click would take it.
  void ErroSistemaIF(TPassagemIF& pass, const QString& mensagem, bool semServidor);
  void ErroSistemaIF(TPassagemIF& pass, const std::exception& e);
  void TrocarConexaoIF(TPassagemIF& pass);
  void FalhaEventoIF(TPassagemIF& pass, const TEventoIF& ev, const std::exception& e);
  // A new order of the poll: its accept waits for the poll's end, under the
  // order's server lock meanwhile.
  void ReterAceiteIF(TPassagemIF& pass, int codMov);
  // The poll's end: the locks go, and the automatic accept of each new order
  // not cancelled in the same poll starts.
  void AceitarNovosIF(TPassagemIF& pass);
  // Applies an event to the stored order (live or archived) of ev.OrderId.
  // False when no order of that code is stored.
  bool AplicarEventoPedidoIF(TDbConnection& conn, const TEventoIF& ev);
  TResultadoAcao EnviarAcao(const QString& acao, const QString& numPedido, const QString& motivo,
                            const QString& codigo);
  // The iFood part of the road of order IdPedido ("TESTE": the JSON test
  // window's), brought in by an event; it keeps the order as built.
  class TEntrada;
  THttpRequest RequisicaoJson(const QString& metodo, const QString& url) const;
  QString UrlBase() const;
  void Memo(TCanalMemo memo, const QString& linha);

  TAppContext& FContext;
  TEstadoIFood FEstadoIF;
  TConfiguracaoTravada<TConfiguracaoIFood> FConfigIF;
  QMutex FTokenLock;
  mutable QMutex FStatusLock;
  TStatusLojaIF FStatusLoja;
  // Orders whose download failed wait their back-off, kept across polls.
  TEsperaFalhas FEsperaDownload;
  // A failed grant waits before the next one: 30 s, doubling, at most 5 minutes.
  TEsperaFalhas FEsperaToken{30, 5 * 60};
  // The lifetime of the last token granted since the start (0: not known).
  std::atomic<qint64> FVidaTokenSeg{0};
};
