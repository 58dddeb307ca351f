// Delivery Much's cancellation window: a cancellation or a refusal sends the
// free-text reason alone once it is longer than 10 characters; a shorter one
// sends nothing and says why. The free text is what is sent, so it stays in
// view whichever reason is picked, before or after it is typed.
#include "integrations/deliverymuch/DeliveryMuch.h"

namespace {

TDecisaoCancelamento Regra(const TPedidoCancelamento& p, const TOpcaoCancelamento*) {
  TDecisaoCancelamento d;
  if (p.Motivo.length() > 10) {
    TChamadaCancelamento c;
    c.Motivo = p.Motivo;
    d.Chamada = c;
  } else {
    d.Mensagem = "Motivo deve ser maior do que 10 caracteres!";
  }
  return d;
}

}  // namespace

TCancelamentoPlataforma TDeliveryMuch::CancelamentoDe() {
  TCancelamentoPlataforma c;  // the reasons listed are the usual ones (integrations/Marketplaces.cpp)
  c.Regra = &Regra;
  c.MotivoAposRazao = true;
  return c;
}
