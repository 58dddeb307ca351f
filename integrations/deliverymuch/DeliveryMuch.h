#pragma once
// Delivery Much: password-grant token and the restaurant's company id, the
// order list with the import of new orders, order actions, cancellation, and
// the store's online state and delivery times.
//
// Every method is synchronous and runs on the caller's thread (a worker of the
// timers, or a test). Window effects go through the context's window interfaces; the store panel
// and the connection pictures read ConectadoDM() and StatusLojaDM(); the
// store switch (LojaDM) ends its calls on the application's thread.
#include "core/infra/Clock.h"
#include "core/infra/EsperaFalhas.h"
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/app/State.h"
#include "integrations/EntradaPedido.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <atomic>

// Delivery Much's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoJsonDM{"MemoJsonDM"};
inline constexpr TCanalMemo MemoLogDM{"MemoLogDM"};

class TDbConnection;
struct THttpResponse;

// What Delivery Much keeps between calls. Shared by the timers' workers and
// the UI thread.
struct TEstadoDeliveryMuch {
  TEstadoDeliveryMuch() { Online.Definir("OFFLINE"); }
  // The granted access token (without "Bearer ") and when it expires, as the
  // grant's "expires_in" says (read strictly and bounded, VidaToken).
  TTokenAcesso Token;
  TTextoProtegido CompanyId;           // the restaurant's company, from the token's claims
  TTextoProtegido Online;              // "ONLINE" / "OFFLINE" as Delivery Much last took it
  std::atomic_bool Conectado{false};   // a token is held (the connected picture)
};

// Delivery Much's settings: its addresses and application credentials (from
// the production flag and the installation values), the store's login of
// configplataforma and the request time-out of Setup.ini.
struct TConfiguracaoDeliveryMuch {
  bool AmbProducaoDM = true;
  QString UrlBaseDM, UrlTokenDM, ClientIdDM, ClientPassDM, LoginDM, SenhaDM;
  int TimeOutDM = 10000;
  // Fixes the addresses and application credentials from the production flag
  // and the installation values.
  void ConfigurarDM();
};

// "DELIVERYMUCH"/"TIMEOUT" of Setup.ini in ms; 10000 when empty or not a number.
int LerTimeOutDM();

// The store label of the main window's Delivery Much store panel.
struct TStatusLojaDM {
  bool Online = false;
  QString Texto;  // "Loja Aberta!" / "Loja Fechada!"
  QString Cor;    // ARGB, "#FF008000" (green) / "#FF000000" (black)
};

// Delivery Much: the store switch, its label and picture, and the delivery
// time of the settings window.
class ILojaDeliveryMuch {
public:
  virtual ~ILojaDeliveryMuch() = default;
  virtual bool ConectadoDM() const = 0;
  virtual TStatusLojaDM StatusLojaDM() const = 0;
  // The store's last state as Delivery Much took it: "ONLINE", "OFFLINE".
  virtual QString OnlineDM() const = 0;
  virtual bool OnOffDM(const QString& estado) = 0;
  virtual bool DefinirTempoEntregaBuscarDM(int TempoEntrega, int TempoBuscar) = 0;
  // The logs window's test request: the order list's element at raiz
  // ("docs", "docs.0", ...) as text, or the error. Runs in a worker.
  virtual QString TesteListaDM(const QString& raiz) = 0;
};

class TDeliveryMuch : public TPlatformBase, public ILojaDeliveryMuch, public IControlesPlataforma {
public:
  explicit TDeliveryMuch(TAppContext& context);

  // Platform entry points ("DM").
  bool Suporta(const QString& plataforma) const override;
  // The token call and the listing; without the login and password of
  // configplataformas neither is made and the memo says so (LinhaSemLoginDM).
  // A database failure reading them is thrown.
  void Token(const QString& plataforma) override;
  void EsquecerToken(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The operator's cancellation window for its orders (DeliveryMuchCancelamento.cpp).
  static TCancelamentoPlataforma CancelamentoDe();
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override;
  // The JSON test window: marcador "TESTE", json the list text, numPedido the
  // order number (empty: the list's only order).
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& numPedido) override;

  // Keeps an access token: the one held is reused until a minute before it
  // expires; otherwise a new one is asked for (one request at a time). True
  // when a token is held after the call.
  bool TokenDM();
  // The company id in a token's claims; empty (and motivo says why) when the
  // token does not carry one.
  static QString GetCompanyIdDM(const QString& Token, QString* motivo = nullptr);
  // A token is held (the connected picture).
  bool ConectadoDM() const override { return FEstado.Conectado; }
  // The store's last state as Delivery Much took it ("ONLINE", "OFFLINE").
  QString OnlineDM() const override { return FEstado.Online.Valor(); }
  // The logs window's test request: the order list with the held token,
  // from the root element raiz ("docs", "docs.0", ...); an error's text otherwise.
  QString TesteListaDM(const QString& raiz) override;
  TEstadoDeliveryMuch& EstadoDM() { return FEstado; }
  const TEstadoDeliveryMuch& EstadoDM() const { return FEstado; }
  TConfiguracaoTravada<TConfiguracaoDeliveryMuch>& ConfigDM() { return FConfig; }
  // The time-out at the program's start; besides, the store's login of
  // configplataforma when the tables are read.
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;

  // True when configplataformas holds both the login and the password (read
  // fresh from the database). Throws TDatabaseError.
  bool TemLoginDM();
  // The memo line written when the integration is on without them.
  static QString LinhaSemLoginDM();

  // One listing: imports every new order waiting for the restaurant,
  // accepts it when automatic acceptance is on and announces it.
  void ListarPedidosDM();
  // Imports the order CodPedido of a list reply.
  bool GetPedidoDM(const QString& CodPedido, const QJsonObject& resposta);
  // The JSON test window: CodPedido "TESTE" imports order numPedido of the
  // list text jsonCarregado (empty numPedido: the list's only order),
  // replacing what is stored of it.
  bool GetPedidoDM(const QString& CodPedido, const QString& jsonCarregado, const QString& numPedido);

  // "RECEIVE", "ACCEPT", "READY", "OPEN", "PRINT" on an order; true when
  // Delivery Much took it.
  bool DeliveryMuchAcoes(const QString& Acao, const QString& CodPedido);
  // Opens ("ONLINE") or closes ("OFFLINE") the store; true when Delivery
  // Much took it (only then the store's state and the label change).
  bool OnOffDM(const QString& estado) override;
  // Delivery and pick-up times in minutes; true when Delivery Much took them.
  bool DefinirTempoEntregaBuscarDM(int TempoEntrega, int TempoBuscar) override;
  // Cancels an order with the operator's reason (more than 10 characters).
  bool CancelarPedidoDM(const QString& Motivo, const QString& CodPedido);
  // The store label as last set by OnOffDM.
  TStatusLojaDM StatusLojaDM() const override;

  // The main window's store panel, and the settings and logs windows' own
  // controls (IControlesPlataforma).
  TControlesPlataforma Controles() const override;
  void Hospedar(const THospedagemControles& hospedagem) override { FHospedagem = hospedagem; }
  void AposToken() override { AposTokenDM(); }
  TStatusLoja StatusLoja() const override;
  bool LojaAberta() const override { return OnlineDM() == "ONLINE"; }
  // Keeps the switch (Setup.ini DELIVERYMUCH HABILITARDM) and opens or
  // closes the store.
  QString LigarLoja(bool ligado) override;
  bool DefinirTemposEntrega(int entrega, int buscar) override { return DefinirTempoEntregaBuscarDM(entrega, buscar); }
  QString TesteLista(const QString& raiz) override { return TesteListaDM(raiz); }
  // After each token call: the store is kept open while the integration is
  // switched on (Setup.ini DELIVERYMUCH HABILITARDM "S") and closed otherwise.
  void AposTokenDM();
  // Opens ("ONLINE") or closes ("OFFLINE") the store on a worker. One store
  // call out at a time; a request meanwhile is sent after it (the last
  // request wins); the hosting's LojaAtualizada follows the last. Nothing
  // before the application hosts it, nor once its close has begun. On the
  // application's thread.
  void LojaDM(const QString& estado);

private:
  TResultadoAcao EnviarAcao(const QString& acao, const QString& codPedido);
  TResultadoAcao EnviarCancelamento(const QString& motivo, const QString& codPedido);
  // One order of a reply (pedido, its id id) taken in along the road on conn.
  TResultadoEntrada Importar(TDbConnection& conn, const QString& id, const QJsonObject& pedido, TModoEntrada modo);
  THttpResponse Enviar(const QString& metodo, const QStringList& caminho, const QByteArray& corpo = {});
  QString UrlBase() const;
  // Drops the token after Delivery Much refused it (HTTP 401).
  void DescartarToken();
  bool TokenValido() const;
  // A text with the secrets this class knows replaced by "****".
  QString SemSegredos(const QString& texto) const;
  void Memo(TCanalMemo memo, const QString& linha);

  TAppContext& FContext;
  TEstadoDeliveryMuch FEstado;
  THospedagemControles FHospedagem;
  bool FLojaEmCurso = false;  // the application's thread only
  QString FLojaPendente;
  TConfiguracaoTravada<TConfiguracaoDeliveryMuch> FConfig;
  QMutex FTokenLock;          // one token request at a time
  mutable QMutex FEstadoLock;  // FSegredos
  QStringList FSegredos;      // password and client secret of the last request
  // After a failed grant the timer's next try waits (30 s, doubling, at most
  // 5 minutes), on the monotonic clock: the PC clock does not move it.
  TEsperaFalhas FEsperaToken{30, 5 * 60};
  std::atomic_bool FAvisadoSemEndereco{false};
};
