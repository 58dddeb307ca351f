#pragma once
// The exception of an order that cannot be stored as it arrived: the order
// check (core/orders/VerificacaoPedido.h) and the order store throw it, and
// the intake reports it.
#include "core/infra/Errors.h"

#include <QString>

// An order that cannot be stored as it arrived. Definitivo: it never can
// (its id does not fit the order store), so its event is acknowledged once
// the refusal is logged.
class TPedidoIncompleto : public TError {
public:
  explicit TPedidoIncompleto(const QString& motivo, bool definitivo = false)
      : TError(motivo), FDefinitivo(definitivo) {}
  const QString& Motivo() const { return Message(); }
  bool Definitivo() const { return FDefinitivo; }

private:
  bool FDefinitivo;
};
