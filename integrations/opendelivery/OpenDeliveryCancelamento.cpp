// The Open Delivery marketplaces' cancellation window: the cancellation codes
// the Open Delivery reasons define; Vorsel Delivery and Mister Cheff take a
// typed reason and a code, sent as a "MANUAL" request.
#include "integrations/opendelivery/OpenDelivery.h"

#include "core/orders/OrderStore.h"
#include "integrations/Plataformas.h"

namespace {

TDecisaoCancelamento RegraComMotivo(const TPedidoCancelamento& p, const TOpcaoCancelamento* opcao) {
  TDecisaoCancelamento d;
  if (p.Acao != "CANCEL") return d;  // a refusal sends nothing
  const QString razao = opcao ? opcao->Codigo : QString();
  if (p.Motivo.isEmpty()) {
    d.Mensagem = "Motivo não pode ser vazio!";
  } else if (razao.isEmpty()) {
    d.Mensagem = "Razão do cancelamento não selecionado!";
  } else {
    TChamadaCancelamento c;
    c.Motivo = p.Motivo;
    c.Codigo = razao;
    d.Chamada = c;
  }
  return d;
}

}  // namespace

std::vector<TOpcaoCancelamento> TOpenDelivery::MotivosCancelamento() {
  // "Dificuldades internas do restaurante" is sent as the code the Open
  // Delivery reasons define; a misspelt code would be refused.
  return {{"Questão sistêmica", "SYSTEMIC_ISSUES"},
          {"Inscrição duplicada", "DUPLICATE_APPLICATION"},
          {"Item não disponível", "UNAVAILABLE_ITEM"},
          {"Restaurante sem entrega", "RESTAURANT_WITHOUT_DELIVERY_MAN"},
          {"Menu desatualizado", "OUTDATED_MENU"},
          {"Encomenda fora da área de entrega", "ORDER_OUTSIDE_THE_DELIVERY_AREA"},
          {"Cliente bloqueado", "BLOCKED_CUSTOMER"},
          {"Fora do horário de entrega", "OUTSIDE_DELIVERY_HOURS"},
          {"Dificuldades internas do restaurante", "INTERNAL_DIFFICULTIES_OF_THE_RESTAURANT"},
          {"Área de risco", "RISK_AREA"}};
}

TCancelamentoPlataforma TOpenDelivery::CancelamentoDe(const QString& plataforma) {
  TCancelamentoPlataforma c;
  c.Lista = "CANCELAMENTOOD";
  c.Motivos = MotivosCancelamento();
  const QString codigo = plataforma.toUpper();
  if (codigo == TPlataforma::VorselDelivery || codigo == TPlataforma::MisterCheff) {
    c.MotivoAposRazao = true;
    c.Regra = &RegraComMotivo;
    c.Modo = "MANUAL";
  }
  return c;
}
