#pragma once
// Anota AI partner API: the store's order list, the download and import of
// each new order (items with flavours, edges and extras, COMBO, PROMO and
// FLEX bundles, payments and change) and the order actions "A" (accept),
// "T" (ready or dispatched) and "F" (finished).
//
// Every call carries the store's partner token (EstadoAA().Token) as
// it is, with no prefix. The base address is Instalacao.ini [ANOTAAI] URLBASE;
// without it nothing is sent.
//
// Every method is synchronous and runs on the caller's thread (a worker of
// the timers or of acceptance, or a test). Window effects go through
// the context's window interfaces.
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/infra/EsperaFalhas.h"
#include "integrations/EntradaPedido.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <vector>

// Anota AI's memos (its logs tab, TAbaLogs::Pecas).
inline constexpr TCanalMemo MemoLogAA{"MemoLogAA"};
inline constexpr TCanalMemo MemoJSonPedidoAA{"MemoJSonPedidoAA"};

class TDbConnection;
struct THttpRequest;

// One order of the store's list.
struct TPedidoListaAA {
  QString Id;     // "_id" (ifoodmovimento.CODPEDIDO)
  QString Check;  // "check" as text: "0" = not taken in yet
};

// What Anota AI keeps between calls; shared by the workers and the UI thread.
struct TEstadoAnotaAi {
  std::atomic_bool ThreadChecarPedidosAA{false};  // a listing and its intake run
  TTokenAcesso Token;  // the store's partner token (configplataformas.TOKENAA), sent as it is
  std::atomic_bool Conectado{false};  // the last listing was read (the connected picture)
};

// Anota AI's settings: its address (installation value).
struct TConfiguracaoAnotaAi {
  QString UrlBaseAA;
  void ConfigurarAA();
};

// Anota AI: the import of one order by its id.
class IPedidoNovoAA {
public:
  virtual ~IPedidoNovoAA() = default;
  virtual bool GetPedidoNovoAA(const QString& JSON, const QString& jsonCarregado = {}) = 0;
};

class TAnotaAi : public TPlatformBase, public IPedidoNovoAA {
public:
  explicit TAnotaAi(TAppContext& context);

  // Platform entry points ("AA").
  bool Suporta(const QString& plataforma) const override;
  bool PodeIniciar(const QString& plataforma, bool token) const override;
  // One poll: the listing, then the intake of its new orders.
  void Polling(const QString& plataforma) override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  // The marketplace's words for the order road and its name.
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  static TAcoesPlataforma AcoesDe(const QString& plataforma);
  // The JSON test window: marcador "TESTE" re-imports the order reply json.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  // The store's token from configplataformas.TOKENAA when the tables are read.
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;
  // Whether the last listing was read.
  bool Conectado(const QString& plataforma) const override;

  TEstadoAnotaAi& EstadoAA() { return FEstadoAA; }

  // Reads the store's order list into pedidos and writes one log row per
  // listed order. False when the list could not be read.
  bool ChecarListaPedidosAA(std::vector<TPedidoListaAA>& pedidos);
  // Takes in every listed order with check 0 that the store does not hold
  // yet (live or archived): download, import, then automatic acceptance,
  // sound and balloon for each order stored now. Returns how many.
  int InsertListaPedidosAA(const std::vector<TPedidoListaAA>& pedidos);
  // Downloads one order; its reply text goes to resposta. True only when this
  // reply is HTTP 200 with "success" true.
  bool ThrGetPedidoAA(const QString& CodPedido, QByteArray& resposta);
  // Imports one order reply. JSON "TESTE" re-imports jsonCarregado instead
  // (the JSON test window). True when the order is stored.
  bool GetPedidoNovoAA(const QString& JSON, const QString& jsonCarregado = {}) override;
  // One order reply along the order road; what happened to the order.
  TResultadoEntrada Importar(const QString& json, TModoEntrada modo);
  // "A", "T" or "F" on the order whose Anota AI id is CodPedido, one
  // request. Ok only on HTTP 200 with "success" true. An "A" answered with
  // another status carries the operator's card (Aviso).
  TResultadoAcao AnotaAiAcoes(const QString& Acao, const QString& CodPedido);

  int TempoLimiteMs = 15000;

private:
  THttpRequest Requisicao(const QString& metodo, const QString& url) const;
  QString UrlBase() const;
  void Memo(TCanalMemo memo, const QString& linha);

  TAppContext& FContext;
  TEstadoAnotaAi FEstadoAA;
  TConfiguracaoTravada<TConfiguracaoAnotaAi> FConfigAA;
  // Orders whose download failed wait their back-off, kept across polls.
  TEsperaFalhas FEsperaDownload;
};
