#pragma once
// Meu Pedido: login token, order list and fetch, order import and the order
// status actions.
//
// Every method is synchronous and runs on the caller's thread (a worker of the
// timers, or a test). Window effects go through the context's window interfaces.
#include "core/infra/Clock.h"
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/infra/EsperaFalhas.h"
#include "core/orders/OrderStore.h"
#include "integrations/EntradaPedido.h"
#include "integrations/LeituraPedido.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <atomic>

// Meu Pedido's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoLogMP{"MemoLogMP"};
inline constexpr TCanalMemo MemoJsonMP{"MemoJsonMP"};

// One Meu Pedido order as rows of the order store.
struct TPedidoMP {
  TOrderData Dados;
  QString Id, CodPedidoCurto, Cliente;
  QStringList Grupos;   // option group names, for the logs window
  TErroPedido Erro;     // not empty: the order cannot be imported
};

// Builds the rows of an order; never touches the database.
TPedidoMP MontarPedidoMP(const QJsonObject& pedido, const LeituraPedido::TTiposProduto& tipos);
// The product codes an order names, as the import looks them up.
QSet<QString> CodigosPedidoMP(const QJsonObject& pedido);

// What Meu Pedido keeps between calls; shared by the workers and the UI thread.
struct TEstadoMeuPedido {
  TTokenAcesso Token;        // the login's token, without "Bearer "
  TTextoProtegido Usuario;   // the login reply's "user", as JSON text
};

// Meu Pedido's settings: its address (installation value) and the store's
// e-mail and password of configplataformas (the password stored ciphered).
struct TConfiguracaoMeuPedido {
  QString UrlBaseMP, EmailMP, SenhaMP;
  void ConfigurarMP();
};

// Meu Pedido: one order's JSON into the logs window.
class IJsonPedidoMP {
public:
  virtual ~IJsonPedidoMP() = default;
  virtual bool GetJsonPedidoMP(const QString& CodPedido, QByteArray* json = nullptr) = 0;
};

class TMeuPedido : public TPlatformBase, public IJsonPedidoMP, public IControlesPlataforma {
public:
  explicit TMeuPedido(TAppContext& context);

  // Platform entry points ("MP").
  bool Suporta(const QString& plataforma) const override;
  void Token(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The JSON test window: "TESTE" imports the handed order JSON.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  // Connected while a login token is held.
  bool Conectado(const QString& plataforma) const override;

  TEstadoMeuPedido& EstadoMP() { return FEstadoMP; }
  TConfiguracaoTravada<TConfiguracaoMeuPedido>& ConfigMP() { return FConfigMP; }
  // The e-mail and the deciphered password of configplataformas when the
  // tables are read; a password that does not decipher is logged and kept empty.
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;

  // Logs in when no token is held (none yet, Meu Pedido refused the last one,
  // or the settings now hold another e-mail or password). True when no token is held after the call. After a failed login the
  // next one waits longer (15 s doubling up to 5 min).
  bool TokenMP();

  // One listing: asks for the waiting orders and takes in each new
  // "RECEIVED" one. Only one runs at a time; false when the list was not read.
  bool ListarPedidosMP();
  // Takes in the new "RECEIVED" orders of one list reply (a JSON array).
  void ListaPedidosMPFinish(const QByteArray& lista);
  // Fetches one order; true only for this order's reply with status 200,
  // whose text goes to json.
  bool GetJsonPedidoMP(const QString& CodPedido, QByteArray* json = nullptr) override;
  // The logs window's download of one order's JSON (IControlesPlataforma).
  TControlesPlataforma Controles() const override {
    TControlesPlataforma c;
    c.BuscarJson = true;
    return c;
  }
  bool BuscarJson(const QString& codPedido) override { return GetJsonPedidoMP(codPedido); }
  // Imports one order from its JSON text through the order writer. JSON
  // "TESTE" imports jsonCarregado instead (the JSON test window), as an
  // explicit re-import. An order text from a fetch is also stored as the
  // order's JSON row, in the order's transaction.
  TResultadoEntrada GetPedidoMP(const QString& JSON, const QString& jsonCarregado = {});

  // An order status word (APPROVE, TRAFFIC, READY, CONCLUDED). True only when
  // Meu Pedido answers 2xx.
  TResultadoAcao MeuPedidoAcoes(const QString& Acao, const QString& CodPedido);

private:
  // Meu Pedido's part of the order road.
  QString UrlBase() const;
  // UrlBase; TError when Instalacao.ini has none.
  QString BaseExigida() const;
  void Memo(TCanalMemo memo, const QString& linha);
  void TokenRecusado(int status);

  TAppContext& FContext;
  TEstadoMeuPedido FEstadoMP;
  TConfiguracaoTravada<TConfiguracaoMeuPedido> FConfigMP;
  QMutex FTokenLock;
  std::atomic_bool FListando{false};
  int FFalhasLogin = 0;
  QString FLoginDoToken;  // e-mail and password the held token was given for
  TInstante FProximoLogin;  // monotonic: the PC clock does not move it
  // Orders whose download failed wait their back-off, kept across polls.
  TEsperaFalhas FEsperaDownload;
};
