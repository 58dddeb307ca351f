// AMO Delivery's cancellation window: the cancellation type (who cancelled)
// and a reason of more than 5 characters, both required to cancel.
#include "integrations/amodelivery/AmoDelivery.h"

namespace {

TDecisaoCancelamento Regra(const TPedidoCancelamento& p, const TOpcaoCancelamento* opcao) {
  TDecisaoCancelamento d;
  if (!CancelaComOpcao(p, opcao, d)) return d;
  if (p.Motivo.length() <= 5) {
    d.Mensagem = "Motivo deve ser maior do que 5 caracteres!";
  } else {
    TChamadaCancelamento c;
    c.Motivo = p.Motivo;       // Razao
    c.Codigo = opcao->Codigo;  // TipoCancelamento
    d.Chamada = c;
  }
  return d;
}

}  // namespace

TCancelamentoPlataforma TAmoDelivery::CancelamentoDe() {
  TCancelamentoPlataforma c;
  c.Lista = "TIPOSCANCELAMENTO";
  c.Motivos = {{"Cliente cancelou", "client"},
               {"Estabelecimento cancelou", "establishment"},
               {"Administrador cancelou", "admin"}};
  c.MotivoAposRazao = true;
  c.Regra = &Regra;
  return c;
}
