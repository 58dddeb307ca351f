#pragma once
// The operator's cancellation and refusal of an order, and the order-list
// menu's local actions (mark integrated, delete). No widgets: the cancellation
// window shows the reasons and messages this decides, and sends the request
// through the platform entry points on a worker.
#include "core/app/Platforms.h"

#include <QString>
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
  bool MarcarCancelado = false;  // on success the order becomes 'R' / "CANCELLED" here too
};

struct TDecisaoCancelamento {
  QString Mensagem;                            // a refusal to show; nothing is sent
  std::optional<TChamadaCancelamento> Chamada; // the request to send
};

namespace TCancelamento {

// The reasons of a list ("MOTIVOS", "TIPOSCANCELAMENTO", "CANCELAMENTOIF",
// "CANCELAMENTOOD"); any other name gives none.
std::vector<TOpcaoCancelamento> CarregarListaOpcoes(const QString& tipoLista);
// The list a platform's orders are cancelled with.
QString ListaDaPlataforma(const QString& plataforma);
// Whether the free-text reason is shown after a reason was picked.
bool MotivoVisivel(const QString& plataforma, const QString& razao);

// Decides what "Salvar" does: a message, a request, or nothing at all.
TDecisaoCancelamento Decidir(const TPedidoCancelamento& p);

// Sends the request (worker thread). When it was taken and the decision asks
// for it, the order is marked cancelled in the order store.
TResultadoAcao Executar(IPlatformEntryPoints& plataformas, const TChamadaCancelamento& c, int codMov);
// Executar's Mensagem when the marketplace took the cancellation (Ok) but the
// order could not be marked cancelled in the order store.
extern const QString CanceladoSemMarcar;

// The order store's side of the menu actions; each on its own connection.
bool AtualizarStatusPedidoBanco(int codIfoodMovimento, const QString& statusSigla, const QString& statusNome);
// Header, items and payments of the order, in one transaction.
void DeletarPedido(int codMov);
// "Marcar como Integrado ao Vorsel".
void MarcarIntegrado(int codMov);

}  // namespace TCancelamento
