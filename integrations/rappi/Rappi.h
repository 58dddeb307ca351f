#pragma once
// Rappi ("RP"). Its token and event polling are the Open Delivery ones; what
// Rappi adds is an order given as JSON text in Rappi's own format (the JSON
// test window), written by GetOrderFromJson. TRappi stands for "RP" in the
// registry: it forwards every entry point and pipeline step to the Open
// Delivery object and takes the JSON test window's "TESTE" import itself.
#include "core/AppContext.h"
#include "integrations/stages/Etapas.h"

#include <QString>
#include <memory>

class TRappi : public IPlatformEntryPoints, public IEtapasPlataforma {
public:
  // openDelivery: the object behind RP's token and polling (may be null).
  TRappi(TAppContext& context, std::shared_ptr<IPlatformEntryPoints> openDelivery);

  // Writes the order (header created when missing, any status updated; items
  // replaced) in one transaction. Sends no request. True when stored; a
  // failure rolls back and is logged.
  bool GetOrderFromJson(const QString& jsonOrder);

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
  bool Baixar(const QString& plataforma, const QString& codPedido) override;
  bool Importar(const QString& plataforma, const QString& codPedido, const QString& json) override;

private:
  IEtapasPlataforma* Etapas() const;
  TAppContext& FContext;
  std::shared_ptr<IPlatformEntryPoints> FOpenDelivery;
};
