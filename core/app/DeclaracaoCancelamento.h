#pragma once
// What a marketplace declares for the operator's cancellation window
// ("Cancelamento de Pedido"): the reasons it lists, when the free-text reason
// is shown, and its check of the form. core/orders/Cancelamento applies it;
// the marketplace's declaration (TAcoesPlataforma::Cancelamento) fills it.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One reason the window lists: the text shown and the code a marketplace is
// sent for it (empty where the text itself is what is sent).
struct TOpcaoCancelamento {
  QString Texto;
  QString Codigo;
};

// What a press of "Salvar" does for an order.
struct TPedidoCancelamento {
  int CodMov = 0;           // ifoodmovimento.COD of the order
  QString CodPedido;        // the marketplace's order code
  QString Plataforma;
  QString Acao;             // "CANCEL" or "DENY"
  int Razao = -1;           // index of the picked reason, -1 when none
  QString Motivo;           // the free text typed
};

struct TChamadaCancelamento {
  QString Plataforma, CodPedido, Motivo, Codigo, Modo;
  // "CANCEL" or "DENY": once the marketplace takes it the order becomes 'R'
  // here too, with "CANCELLED" or "REJECTED" as its state text.
  QString Acao = QStringLiteral("CANCEL");
};

struct TDecisaoCancelamento {
  QString Mensagem;                            // a refusal to show; nothing is sent
  std::optional<TChamadaCancelamento> Chamada; // the request to send
};

// The marketplace's check of the form: from the order, the action and what
// the operator picked (opcao: null when no reason is picked) and typed, a
// refusal to show (Mensagem) or the request's reason and code (Chamada's
// Motivo and Codigo; the rest is filled from the declaration); neither when
// "Salvar" sends nothing.
using TRegraCancelamento = TDecisaoCancelamento (*)(const TPedidoCancelamento& p, const TOpcaoCancelamento* opcao);

// The start of a rule that cancels with a picked reason: a refusal sends
// nothing, and without a picked reason the operator is told so. True when
// the rule goes on to build its request.
inline bool CancelaComOpcao(const TPedidoCancelamento& p, const TOpcaoCancelamento* opcao, TDecisaoCancelamento& d) {
  if (p.Acao != "CANCEL") return false;  // a refusal sends nothing
  if (opcao) return true;
  d.Mensagem = "Tipo de cancelamento não selecionado!";
  return false;
}

// How the free-text reason starts when the window opens for an order.
enum class TMotivoAoAbrir { Mostrar, Esconder, Manter };

struct TCancelamentoPlataforma {
  QString Lista;                           // the list's name ("CANCELAMENTOIF", "MOTIVOS", ...)
  std::vector<TOpcaoCancelamento> Motivos; // its reasons, in the order shown
  TMotivoAoAbrir MotivoAoAbrir = TMotivoAoAbrir::Mostrar;
  // Once a reason is picked the free text is shown when MotivoAposRazao, or
  // when the reason's text is one of RazoesComMotivo; else it is hidden.
  bool MotivoAposRazao = false;
  QStringList RazoesComMotivo;
  TRegraCancelamento Regra = nullptr;      // null: "Salvar" sends nothing
  QString Modo;                            // the requests' mode ("MANUAL"; empty: none)
};
