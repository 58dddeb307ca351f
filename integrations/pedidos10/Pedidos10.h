#pragma once
// Integration.Pedidos10: an early integration with the Pedidos10 integration
// API, reached only from the main window's developer controls: a token
// request, an order list that is only logged, and the import of one order from
// its JSON text. Nothing polls it.
//
// Installation values ([PEDIDOS10] in Instalacao.ini): URLBASE, CLIENTSECRET
// (the integration token), USUARIO (default "timsozglvy85"), SENHA.
//
// Every routine is synchronous; the window runs them in the background.
// Requests go through the HTTP client and the database through the connection
// factory they are given: the marketplace object's context, or the program's
// own.
#include "core/app/AppContext.h"
#include "core/app/Capabilities.h"
#include "core/app/Platforms.h"
#include "core/app/State.h"

#include <QJsonObject>
#include <QString>

class IPerguntas;
class IPainelStatus;
class TDbConnection;

// What the module keeps between calls; the window's thread and the worker
// that runs a request read it at once.
struct TEstadoPedidos10 {
  TTokenAcesso Token;          // the access token as received (no expiry kept)
  TTextoProtegido ErroToken;   // the message of the last token request that got no reply
};

namespace Pedidos10 {

// POST auth; a 200 reply's data.access_token becomes the held token (and
// clears ErroToken) and is shown (masked) in a message box. Every outcome is
// logged (the token masked). True when a token was stored.
bool TokenP10(TEstadoPedidos10& estado, IPerguntas& perguntas, IPainelStatus& painel,
              IHttpClient& http);

// GET orders with the held token, the reply only logged. Without a token
// nothing is sent and nothing logged. True when a reply came.
bool GetOrdersP10(const TEstadoPedidos10& estado, IHttpClient& http);

struct TResultadoImportacaoP10 {
  bool Ok = false;      // stored now or stored already
  bool Novo = false;    // written by this call
  int CodMov = 0;
  QString Erro;
};

// Imports one order from its JSON text through the order writer: one
// transaction, an order stored already is left as it is.
TResultadoImportacaoP10 ImportarPedidoP10(const QString& json, IConnectionFactory& banco);

}  // namespace Pedidos10

// Pedidos10's own calls: the token, the order list and one order imported
// from its JSON text.
class IPedidos10 {
public:
  virtual ~IPedidos10() = default;
  virtual bool TokenP10(IPerguntas& perguntas, IPainelStatus& painel) = 0;
  virtual bool GetOrdersP10() = 0;
  virtual bool ImportarPedidoP10(const QString& json) = 0;  // true when the order is stored
};

// The module's entry, handed out by the registry
// under "P10". It reaches HTTP and the database through the seams it is made
// with (the registry's: its context's).
class TPedidos10 : public TPlatformBase, public IPedidos10 {
public:
  TPedidos10(IConnectionFactory& banco, IHttpClient& http) : FBanco(banco), FHttp(http) {}
  explicit TPedidos10(TAppContext& context) : TPedidos10(context.Banco, context.Http) {}

  // Its declaration: only its connection pictures in the main window, after
  // Aiqfome's.
  static TAcoesPlataforma AcoesDe(const QString&) {
    TAcoesPlataforma a;
    a.LugarImagemConexao = 7;
    return a;
  }
  TAcoesPlataforma Acoes(const QString& plataforma) const override { return AcoesDe(plataforma); }

  bool TokenP10(IPerguntas& perguntas, IPainelStatus& painel) override {
    return Pedidos10::TokenP10(FEstado, perguntas, painel, FHttp);
  }
  bool GetOrdersP10() override { return Pedidos10::GetOrdersP10(FEstado, FHttp); }
  bool ImportarPedidoP10(const QString& json) override { return Pedidos10::ImportarPedidoP10(json, FBanco).Ok; }

  TEstadoPedidos10& EstadoP10() { return FEstado; }
  const TEstadoPedidos10& EstadoP10() const { return FEstado; }

private:
  TEstadoPedidos10 FEstado;
  IConnectionFactory& FBanco;
  IHttpClient& FHttp;
};
