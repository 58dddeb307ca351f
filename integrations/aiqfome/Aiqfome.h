#pragma once
// Aiqfome: token, order list and staged fetch, order import and the "read" /
// "ready" actions.
//
// Orders arrive in two stages. The list (every 30 s) records each order id not
// stored yet as a placeholder row (STATUS 'X', ETAPA null: the stage pipeline
// never takes it) and switches on its placeholder timer (declared in its
// actions, IPedidoIncompleto::kTimer). Each tick of that timer downloads and imports one placeholder, oldest first. A
// placeholder whose download or import fails stays 'X' and holds back no
// other: a failed download waits its back-off (30 s, doubling, at most 10
// minutes), a failed import 30 s, kept across lists; the placeholders that
// did not fail go first. An order Aiqfome reports read or
// cancelled before it was taken in becomes 'R' and is not downloaded again.
//
// The token ("Bearer " + token, in EstadoAF().Token) is asked for when none
// is held, after a 401 from any call, and otherwise at most every 30 minutes;
// a failed grant keeps the held token and the next try waits longer.
//
// Every method is synchronous and runs on the caller's thread (a worker of the
// timers, or a test). Window effects go through the context's window interfaces.
#include "core/infra/Clock.h"
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/infra/EsperaFalhas.h"
#include "core/infra/HttpClient.h"
#include "core/orders/OrderStore.h"
#include "integrations/CanaisCompartilhados.h"
#include "integrations/EntradaPedido.h"
#include "integrations/LeituraPedido.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>

// Aiqfome's memos (its logs tab, TAbaLogs::Pecas): MemoLogAF and
// MemoJsonPedidoAF, shared with other marketplaces.

// One Aiqfome order (the reply's "data" object) as rows of the order store.
struct TPedidoAF {
  TOrderData Dados;
  QString Id;
  TErroPedido Erro;        // not empty: the order cannot be imported
  bool Descartado = false;  // "is_read" or "is_cancelled": nothing to write
};

// Builds the rows of an order; never touches the database.
TPedidoAF MontarPedidoAF(const QJsonObject& pedido, const LeituraPedido::TTiposProduto& tipos);
QSet<QString> CodigosPedidoAF(const QJsonObject& pedido);

// What Aiqfome keeps between calls; shared by the workers and the UI thread.
struct TEstadoAiqfome {
  TTokenAcesso Token;  // "Bearer " + the granted token; expires 30 minutes after the grant
};

// Aiqfome's settings: its address and application credentials (from the
// production flag and the installation values) and the store's login of
// configplataformas.
struct TConfiguracaoAiqfome {
  bool AmbProducaoAF = true;
  QString UrlBaseAF, ClientIdAF, ClientSecretAF, UserAgentAF, EmailAF, SenhaAF;
  void ConfigurarAF();
};

// Aiqfome: the placeholder rows fetched one by one.
class IPedidoIncompleto {
public:
  static constexpr const char* kTimer = "TimerPedidoIncompletoAF";
  virtual ~IPedidoIncompleto() = default;
  virtual void ProcessarPedidoIncompletoAF() = 0;
};

class TAiqfome : public TPlatformBase, public IPedidoIncompleto, public ITimerPlataforma {
public:
  explicit TAiqfome(TAppContext& context);

  // Platform entry points ("AF").
  bool Suporta(const QString& plataforma) const override;
  void Token(const QString& plataforma) override;
  void EsquecerToken(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  // "READ" or "READY".
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The JSON test window: "TESTE" imports the handed order JSON.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  // The answers to "READ" and "READY" ("AF" only).
  TRetornosAcoes* RetornosAcoes(const QString& plataforma) override;

  TEstadoAiqfome& EstadoAF() { return FEstadoAF; }
  TConfiguracaoTravada<TConfiguracaoAiqfome>& ConfigAF() { return FConfigAF; }
  // The store's login of configplataformas when the tables are read.
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;

  // Asks for a token when one is due (none held, renewal after a 401, or 30
  // minutes old); forcar asks also for a fresh one. One request at a time.
  // True when a token is held afterwards.
  bool TokenAF(bool forcar = false);
  // One listing: records the new order ids as placeholders. Only one runs at
  // a time; false when the list was not read.
  bool ListarPedidosAF();
  // The placeholder timer's tick (on a worker): downloads and
  // imports the oldest placeholder that did not fail, else the oldest whose
  // wait is over, and switches the timer on again while more may go now.
  void ProcessarPedidoIncompletoAF() override;
  // The placeholder timer (its only timer) ticks ProcessarPedidoIncompletoAF.
  void TickTimer(const QString& plataforma, const QString& nome) override;
  // Downloads one order; true only for this order's reply with status 200,
  // whose text goes to json.
  bool GetJsonPedidoAF(const QString& CodPedido, QByteArray* json = nullptr);
  // Imports one order from its JSON text through the order writer. JSON
  // "TESTE" imports jsonCarregado instead (the JSON test window), as an
  // explicit re-import.
  TResultadoEntrada GetPedidoAF(const QString& JSON, const QString& jsonCarregado = {});

  // POST orders/mark-as-<acao>; Ok for a 2xx reply. The reply's status is also
  // recorded in RetornosAcoes("AF") for the status monitor.
  TResultadoAcao AiqFomeAcoes(const QString& Acao, const QString& CodPedido);

  // Seconds a held token is used before a new one is asked for.
  static constexpr int kValidadeTokenS = 30 * 60;

private:
  // Sends with the Aiqfome headers and the held token; a 401 renews the token
  // and sends once more. exigeToken: without a token one is asked for first.
  THttpResponse Enviar(THttpRequest r, bool exigeToken);
  bool PedirToken();  // FTokenLock held
  bool BaixarEImportar(const QString& id);
  // Aiqfome's part of the order road.
  QString Url(const QString& recurso) const;
  void Memo(TCanalMemo memo, const QString& linha);

  TAppContext& FContext;
  TEstadoAiqfome FEstadoAF;
  TConfiguracaoTravada<TConfiguracaoAiqfome> FConfigAF;
  QMutex FTokenLock;
  bool FRenovar = false;        // a call got a 401 with the held token
  int FFalhasToken = 0;         // grants failed in a row
  TInstante FProximaTentativa;  // no grant before this after failures (monotonic)
  TEsperaFalhas FEspera;        // placeholders whose download or import failed
  std::atomic_bool FListando{false};
  std::atomic_bool FProcessando{false};
  std::atomic_bool FDeNovo{false};
  TRetornosAcoes FRetornos{QStringLiteral("af.retorno.acoes.")};
};
