#pragma once
// The marketplaces' entry points as the rest of the program sees them, keyed
// by platform code ("IF", "DM", "DD", "AA", "MP", "AD", "AF", "VS", "DI",
// "MC", "AM", "RP", "P10"). The timers, acceptance, the status monitor and
// the windows call marketplaces only through this interface; tests pass a
// recording fake. Every call is synchronous and runs in a worker thread.
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

struct TResultadoAcao {
  bool Ok = false;
  int StatusCode = 0;   // the marketplace's HTTP status (0: no reply / not sent)
  QString Mensagem;     // the reply or error text, for logs and the operator
};

class IPlatformEntryPoints {
public:
  virtual ~IPlatformEntryPoints() = default;
  // True when the platform code has an implementation behind it.
  virtual bool Suporta(const QString& plataforma) const = 0;
  // Keeps the platform's access token fresh (the platform decides whether its
  // stored token is still good). The token timer calls it.
  virtual void Token(const QString& plataforma) = 0;
  // One poll or listing for new orders. The polling timer calls it.
  virtual void Polling(const QString& plataforma) = 0;
  // An order action word ("CONFIRMATION", "DISPATCH", "confirm", "A", ...)
  // on the order whose platform id is codPedido.
  virtual TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) = 0;
  // Acknowledges an event (iFood "ACK" by event id; Open Delivery "CREATED").
  virtual TResultadoAcao Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                                    const QString& tipoEvento) = 0;
  // A cancellation request (reason text, reason code, mode such as "MANUAL").
  virtual TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                                  const QString& codigo, const QString& modo) = 0;
  // Imports an order from JSON text handed to it instead of downloading it
  // (the JSON test window): marcador is the import's test marker ("TESTE",
  // "TESTE1", "TESTE2"; "LEGADO" for the legacy Delivery Direto order with its
  // items text). True when the order was stored.
  virtual bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                            const QString& jsonItens) {
    (void)plataforma, (void)marcador, (void)json, (void)jsonItens;
    return false;
  }
};

// Base for one marketplace: every entry point does nothing until overridden.
class TPlatformBase : public IPlatformEntryPoints {
public:
  bool Suporta(const QString&) const override { return true; }
  void Token(const QString&) override {}
  void Polling(const QString&) override {}
  TResultadoAcao Acao(const QString&, const QString&, const QString&) override;
  TResultadoAcao Reconhecer(const QString&, const QString&, const QString&, const QString&) override;
  TResultadoAcao Cancelar(const QString&, const QString&, const QString&, const QString&, const QString&) override;
};

// Routes each call to the marketplace registered for the platform code. A code
// without a marketplace does nothing and answers "not supported".
class TPlatformRegistry : public IPlatformEntryPoints {
public:
  void Registrar(const QString& plataforma, std::shared_ptr<IPlatformEntryPoints> marketplace);
  IPlatformEntryPoints* Buscar(const QString& plataforma) const;

  bool Suporta(const QString& plataforma) const override;
  void Token(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  TResultadoAcao Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                            const QString& tipoEvento) override;
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override;
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;

private:
  std::map<QString, std::shared_ptr<IPlatformEntryPoints>> FMarketplaces;
};
