// iFood's cancellation window: its reason codes (code, tab, description), a
// reason required to cancel, and the request made of the picked reason.
#include "integrations/ifood/Ifood.h"

namespace {

// Builds the cancel call from the picked reason once CancelaComOpcao accepts it. The code is the
// option text's first three characters and the reason the next thirty, both trimmed. For example,
// "503\tITEM INDISPONÍVEL" gives code "503" and reason "ITEM INDISPONÍVEL", since the tab is
// trimmed away. A description longer than thirty characters is cut.
TDecisaoCancelamento Regra(const TPedidoCancelamento& p, const TOpcaoCancelamento* opcao) {
  TDecisaoCancelamento d;
  // When CancelaComOpcao returns false, the decision goes back as it filled it, with no Chamada
  // set.
  if (!CancelaComOpcao(p, opcao, d)) return d;
  TChamadaCancelamento c;
  c.Codigo = opcao->Texto.left(3).trimmed();
  c.Motivo = opcao->Texto.mid(3, 30).trimmed();
  d.Chamada = c;
  return d;
}

}  // namespace

TCancelamentoPlataforma TIfood::CancelamentoDe() {
  TCancelamentoPlataforma c;
  c.Lista = "CANCELAMENTOIF";
  const std::pair<const char*, const char*> itens[] = {{"501", "PROBLEMAS DE SISTEMA"},
                                                       {"502", "PEDIDO EM DUPLICIDADE"},
                                                       {"503", "ITEM INDISPONÍVEL"},
                                                       {"504", "RESTAURANTE SEM MOTOBOY"},
                                                       {"505", "CARDÁPIO DESATUALIZADO"},
                                                       {"506", "PEDIDO FORA DA ÁREA DE ENTREGA"},
                                                       {"507", "CLIENTE GOLPISTA / TROTE"},
                                                       {"508", "FORA DO HORÁRIO DO DELIVERY"},
                                                       {"509", "DIFICULDADES INTERNAS DO RESTAURANTE"},
                                                       {"511", "ÁREA DE RISCO"},
                                                       {"512", "RESTAURANTE ABRIRÁ MAIS TARDE"},
                                                       {"513", "RESTAURANTE FECHOU MAIS CEDO"}};
  // Each option shows the code, a tab and the description, with the code alone as its value; the
  // three-digit code at the front is what Regra's left(3) and mid(3) rely on.
  for (const auto& [codigo, texto] : itens)
    c.Motivos.push_back({QString::fromUtf8(codigo) + "\t" + QString::fromUtf8(texto), QString::fromUtf8(codigo)});
  c.MotivoAoAbrir = TMotivoAoAbrir::Manter;  // the free text stays as it was
  c.Regra = &Regra;
  return c;
}
