// Delivery Much's cancellation window: a cancellation or a refusal sends the
// free-text reason alone once it is longer than 10 characters; a shorter one
// sends nothing and says nothing.
#include "integrations/deliverymuch/DeliveryMuch.h"

namespace {

TDecisaoCancelamento Regra(const TPedidoCancelamento& p, const TOpcaoCancelamento*) {
  TDecisaoCancelamento d;
  if (p.Motivo.length() > 10) {
    TChamadaCancelamento c;
    c.Motivo = p.Motivo;
    d.Chamada = c;
  }
  return d;
}

}  // namespace

TCancelamentoPlataforma TDeliveryMuch::CancelamentoDe() {
  TCancelamentoPlataforma c;  // the reasons listed are the usual ones (integrations/Marketplaces.cpp)
  c.Regra = &Regra;
  return c;
}
