#pragma once
// The Open Delivery marketplaces: Vorsel Delivery (VS), Delivery InBox (DI),
// Mister Cheff (MC), Americanas Delivery (AM) and Rappi (RP). One object
// serves the five codes: client-credentials token, event polling into
// placeholder rows (STATUS 'X', ETAPA 1), and, as the stage pipeline's steps,
// the order download (1 -> 2) and import (2 -> 3/4); acknowledgement, order
// actions and the cancellation request behind the platform entry points.
// RP takes part in the token and the polling only: it has no address for the
// other calls, which send nothing for it and answer false. Its JSON test
// window import ("TESTE") is Rappi's own order format (Rappi::GetOrderFromJson).
//
// Every method is synchronous and runs on the caller's thread (a worker of
// the timers or the pipeline, or a test). Window effects go through
// the context's window interfaces. Each code's token ("Bearer " + token) and
// its expiry live in the object's TEstadoOpenDelivery, always written together.
#include "core/infra/Clock.h"
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/app/State.h"
#include "integrations/stages/Etapas.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <map>

// Vorsel Delivery's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoLogVS{"MemoLogVS"};
inline constexpr TCanalMemo MemoJsonPedidoVS{"MemoJsonPedidoVS"};

class TDbConnection;
struct THttpRequest;

// Where one platform's calls go.
struct TParametrosOD {
  QString UrlBase, ClientId, ClientSecret, IdLoja;
  QString PrefixoToken, Scope;
  QString PrefixoPolling, HeaderAutorizacao, ValorMerchants, FiltroNome, FiltroValor;
  QString PrefixoPedido;        // download, acknowledgement and actions
  QString PrefixoCancelamento;
  bool TemPedido = false;       // the order calls have an address
};

// What the five codes keep between calls, read and written by the token,
// polling and pipeline workers at once: per code the token as it goes on the
// wire ("Bearer " + the granted token) and the moment it stops being valid
// (whole seconds; null: not known, the next token tick asks again).
struct TEstadoOpenDelivery {
  TTokenAcesso TokenVS, TokenDI, TokenMC, TokenAM, TokenRP;
  // The error of a code's last token request that got no reply (kept until
  // its next such error).
  TTextoProtegido ErroTokenVS, ErroTokenDI, ErroTokenMC, ErroTokenAM, ErroTokenRP;
  // The token of a code (compared without regard to case); nullptr for a
  // code that is not one of the five.
  TTokenAcesso* Token(const QString& codigo);
  const TTokenAcesso* Token(const QString& codigo) const;
  // The token error of a code, as Token.
  TTextoProtegido* ErroToken(const QString& codigo);
  const TTextoProtegido* ErroToken(const QString& codigo) const;
};

// The five codes' settings: each one's address and application credentials
// (installation values) and its store id (and DI's credentials) of the
// settings tables; Mister Cheff's self-service switch of Setup.ini.
struct TConfiguracaoOpenDelivery {
  QString UrlBaseAM, ClientIdAM, ClientSecretAM, IdLojaAM;
  QString UrlBaseVS, ClientIdVS, ClientSecretVS, IdLojaVS;
  QString UrlBaseDI, ClientIdDI, ClientSecretDI, IdLojaDI;
  QString UrlBaseMC, ClientIdMC, ClientSecretMC, IdLojaMC;
  bool HabilitarChecagemComandaMC = false;
  QString UrlBaseRP, ClientIdRP, ClientSecretRP, IdLojaRP;
  void ConfigurarAM();
  void ConfigurarVS();
  void ConfigurarDI();
  void ConfigurarMC();
  void ConfigurarRP();
};

// Mister Cheff: the self-service (comanda) order poll, on its own timer.
class IPollingComandas {
public:
  static constexpr const char* kTimer = "TimerPollingComandas";
  virtual ~IPollingComandas() = default;
  virtual void ListarPedidosODComanda(const QString& plataforma) = 0;
  // Whether the self-service poll is switched on (Setup.ini, read with the
  // settings; the settings window's switch).
  virtual bool ChecagemComandasLigada() const = 0;
  virtual void LigarChecagemComandas(bool ligado) = 0;
};

class TOpenDelivery : public TPlatformBase,
                      public IEtapasPlataforma,
                      public IPollingComandas,
                      public ITimerPlataforma {
public:
  explicit TOpenDelivery(TAppContext& context);

  static bool EhOpenDelivery(const QString& plataforma);
  TParametrosOD Parametros(const QString& plataforma) const;

  // Platform entry points.
  bool Suporta(const QString& plataforma) const override;
  void Token(const QString& plataforma) override;
  void EsquecerToken(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The operator's cancellation window for the code's orders, and the Open
  // Delivery cancellation reasons (OpenDeliveryCancelamento.cpp).
  static TCancelamentoPlataforma CancelamentoDe(const QString& plataforma);
  static std::vector<TOpcaoCancelamento> MotivosCancelamento();
  TResultadoAcao Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                            const QString& tipoEvento) override;
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override;
  // The JSON test window's import ("TESTE1"/"TESTE2"): GetPedidoOD of the text;
  // RP's "TESTE" is Rappi::GetOrderFromJson of it.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;

  // Pipeline steps.
  bool Baixar(const QString& plataforma, const QString& codPedido) override;
  bool Importar(const QString& plataforma, const QString& codPedido, const QString& json) override;
  // RP rows carry their JSON from the listing (no download).
  bool BaixaNaEtapa1(const QString& plataforma) const override;
  bool Validar(const QString& plataforma, const QString& codPedido, int codMov, const QString& json) override;

  // Token. Asks for a new token unless the held one has more than 10 minutes
  // left (RP first takes a usable token stored in configplataforma). A failed
  // grant keeps the held token and waits longer before the next try.
  void TokenOD(const QString& plataforma);
  // The end of a token request: a 200 reply with access_token and expires_in
  // stores both, switches the stage timer on (and MC's self-service timer
  // when so set) and shows the platform connected; any other reply shows it
  // disconnected and leaves the held token as it is.
  void ThreadTokenODFinish(const QString& plataforma, const QString& jsonRetorno, int statusCode);
  // Stored-token manager over configplataforma. Mode 0: {"TOKEN", token} when
  // the stored token has 120 minutes or more left, {"GERARTOKEN", ""} when it
  // must be renewed, {"", ""} without a row. Mode 1 stores token and expiry
  // (ISO text). Throws TDatabaseError.
  QStringList GerenciarToken(int modo, const QString& plataforma, const QString& token, const QString& dataExpira);

  // Polling: one events poll; each new order becomes a placeholder row.
  void ListarPedidosOD(const QString& plataforma);
  // Mister Cheff's self-service orders (event type "AUTOATENDIMENTO").
  void ListarPedidosODComanda(const QString& plataforma) override;
  // Stores the placeholders of one poll's reply (200 or 202).
  void ThreadListarPedidosODFinish(const QString& plataforma, const QString& jsonRetorno, int statusCode);
  // Whether an event of type tipo starts an order's import.
  static bool EventoDeCriacao(const QString& tipo);
  // An event that does not start an order: a cancellation closes the stored
  // order ('R'); any event of an order stored or not is acknowledged and
  // changes nothing else.
  void EventoDePedido(TDbConnection& conn, const QString& plataforma, const QString& idEvento,
                      const QString& codPedido, const QString& tipo);

  // Download (stage 1 -> 2): true when the order's JSON was stored.
  bool GetPedidoCompletoOD(const QString& plataforma, const QString& codPedido);
  // Import (stage 2 -> 3/4). json is the order JSON, or "TESTE1"/"TESTE2"
  // with the text in jsonTeste (the JSON test window; re-imports the order).
  // True when the order is stored (now or before).
  bool GetPedidoOD(const QString& plataforma, const QString& json, const QString& jsonTeste = {});

  // Acknowledgement of one event; true on a 2xx reply.
  bool AckOD(const QString& plataforma, const QString& eventId, const QString& orderId, const QString& eventType);
  // An order action word (confirm, dispatch, readyForPickup, finished,
  // delivered). Ok only on a 2xx reply; a 2xx to "confirm" writes stage 5.
  TResultadoAcao OpenDeliveryAcoes(const QString& plataforma, const QString& acao, const QString& codPedido);
  // A cancellation request; Ok on a 200 naming the order or a 202, which
  // also mark that platform's order 'CANACEITO'.
  TResultadoAcao OpenDeliveryCancelamento(const QString& plataforma, const QString& codPedido, const QString& motivo,
                                          const QString& codeMotivo, const QString& modo);

  TEstadoOpenDelivery& EstadoOD() { return FEstado; }
  const TEstadoOpenDelivery& EstadoOD() const { return FEstado; }
  TConfiguracaoTravada<TConfiguracaoOpenDelivery>& ConfigOD() { return FConfig; }
  // The code's part of the settings when the tables are read (MC's switch
  // with them).
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;
  bool ChecagemComandasLigada() const override;
  void LigarChecagemComandas(bool ligado) override;
  // Mister Cheff's self-service timer (the only one declared): its tick polls
  // the self-service orders, its switch is LigarChecagemComandas.
  void TickTimer(const QString& plataforma, const QString& nome) override;
  void LigarTimer(const QString& plataforma, const QString& nome, bool ligado) override;

private:
  // base + the prefix's pieces + the segments (each percent-encoded), one "/"
  // between them.
  static QString Url(const QString& base, const QString& prefixo, const QStringList& segmentos,
                     const QUrlQuery& query = {});
  void Polling(const QString& plataforma, bool comanda);
  THttpRequest Requisicao(const QString& metodo, const QString& url, const QString& plataforma,
                          const QString& headerAutorizacao = QStringLiteral("Authorization")) const;
  void TokenRecusado(const QString& plataforma);
  // The held token as it goes on the wire; empty when none is held.
  QString TokenAtual(const QString& plataforma) const;
  // Its part of the road of an order from its JSON text (teste: the JSON test
  // window's).
  class TEntrada;
  // An order's rows, built step by step (customer, service type, totals,
  // address, items and options, payment).
  struct TPedidoMontadoOD {
    TOrderData Dados;
    QString Id, Tipo, TipoAtendimento;
  };
  static TPedidoMontadoOD MontarPedidoOD(TDbConnection& conn, const QString& plataforma, const QJsonObject& o,
                                         bool teste);
  // A new order after its commit: its card, the stage check, the alert and
  // the acknowledgement of its event (or the pending-orders window).
  void ValidarEAnunciar(TDbConnection& conn, const QString& plataforma, const TPedidoMontadoOD& p, int codMov);

  TAppContext& FContext;
  TEstadoOpenDelivery FEstado;
  TConfiguracaoTravada<TConfiguracaoOpenDelivery> FConfig;
  QMutex FLock;
  std::map<QString, int> FFalhasToken;             // failed grants in a row, per platform
  std::map<QString, TInstante> FProximoToken;      // no grant before this (monotonic)
  std::map<QString, qint64> FVidaToken;            // lifetime of the last token granted, per platform
};
