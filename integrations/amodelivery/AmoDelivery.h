#pragma once
// AMO Delivery: order list and fetch, order import and the order status
// actions. Every call carries the store's fixed bearer token (EstadoAD().Token,
// from configplataformas.TOKENAD).
//
// Every method is synchronous and runs on the caller's thread (a worker of the
// timers, or a test). Window effects go through the context's window interfaces.
#include "core/app/AppContext.h"
#include "core/infra/EsperaFalhas.h"
#include "core/orders/OrderStore.h"
#include "integrations/EntradaPedido.h"
#include "integrations/LeituraPedido.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <atomic>

// AMO Delivery's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoJsonAD{"MemoJsonAD"};
inline constexpr TCanalMemo MemoLogAD{"MemoLogAD"};

// One AMO Delivery order as rows of the order store.
struct TPedidoAD {
  TOrderData Dados;
  QString Id, Status, Numero, Cliente, TipoAtendimento;
  double Total = 0;
  TErroPedido Erro;     // not empty: the order cannot be imported
  bool Ignorado = false;  // status other than "new"/"scheduled": nothing to write
};

// Builds the rows of an order; never touches the database.
TPedidoAD MontarPedidoAD(const QJsonObject& pedido, const LeituraPedido::TTiposProduto& tipos);
QSet<QString> CodigosPedidoAD(const QJsonObject& pedido);

// What AMO Delivery keeps between calls; shared by the workers and the UI thread.
struct TEstadoAmoDelivery {
  TTokenAcesso Token;                  // the store's fixed token, without "Bearer "
  std::atomic_bool Conectado{false};   // the last list request was answered
};

// AMO Delivery's settings: its address (from the production flag and the
// installation values) and the store id of configplataformas.
struct TConfiguracaoAmoDelivery {
  bool AmbProducaoAD = true;
  QString UrlBaseAD, IdLojaAD;
  void ConfigurarAD();
};

class TAmoDelivery : public TPlatformBase {
public:
  explicit TAmoDelivery(TAppContext& context);

  // Platform entry points ("AD").
  bool Suporta(const QString& plataforma) const override;
  void Polling(const QString& plataforma) override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The operator's cancellation window for its orders (AmoDeliveryCancelamento.cpp).
  static TCancelamentoPlataforma CancelamentoDe();
  // "CANCELED" with the reason text (motivo) and the cancellation type (codigo:
  // "client", "establishment" or "admin").
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override;
  // The JSON test window: "TESTE" imports the handed order JSON.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  // The store's token (TOKENAD) and id of configplataformas when the tables
  // are read.
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;
  // ConectadoAD().
  bool Conectado(const QString& plataforma) const override;

  TEstadoAmoDelivery& EstadoAD() { return FEstadoAD; }
  TConfiguracaoTravada<TConfiguracaoAmoDelivery>& ConfigAD() { return FConfigAD; }

  // One listing: asks for the store's "new" and "scheduled" orders and takes
  // in each new one. Only one runs at a time; false when the list was not read.
  bool ListarPedidosAD();
  // A list reply with status 200: the connected picture, the success row, then
  // each new order.
  void ListaPedidosADFinish(const QByteArray& lista);
  // A failed list request: the error row and the disconnected picture.
  void ListaPedidosADErro(int statusCode, const QString& erro);
  // Fetches one order; true only for this order's reply with status 200,
  // whose text goes to json.
  bool GetJsonPedidoAD(const QString& CodPedido, QByteArray* json = nullptr);
  // Imports one order from its JSON text through the order writer. JSON
  // "TESTE" imports jsonCarregado instead (the JSON test window), as an
  // explicit re-import. An order text from a fetch is also stored as the
  // order's JSON row, in the order's transaction.
  TResultadoEntrada GetPedidoAD(const QString& JSON, const QString& jsonCarregado = {});

  // CONFIRMED, SENT, COMPLETED or CANCELED; any other word sends nothing and
  // is false. True for a 2xx or 409 reply.
  TResultadoAcao AmoDeliveryAcoes(const QString& Acao, const QString& CodPedido,
                                  const QString& TipoCancelamento = {}, const QString& Razao = {});

  // Whether the last list request was answered (the connected picture).
  bool ConectadoAD() const { return FEstadoAD.Conectado; }

private:
  // AMO Delivery's part of the order road.
  QString UrlBase() const;
  QString UrlLoja(const QStringList& segmentos) const;
  void Memo(TCanalMemo memo, const QString& linha);

  TAppContext& FContext;
  TEstadoAmoDelivery FEstadoAD;
  TConfiguracaoTravada<TConfiguracaoAmoDelivery> FConfigAD;
  std::atomic_bool FListando{false};
  // Orders whose download failed wait their back-off, kept across polls.
  TEsperaFalhas FEsperaDownload;
};
