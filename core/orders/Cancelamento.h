#pragma once
// The operator's cancellation and refusal of an order, and the order-list
// menu's local actions (mark integrated, delete). No widgets: the cancellation
// window shows the reasons and messages this decides from the declaration of
// the order's marketplace (TAcoesPlataforma::Cancelamento), and sends the
// request through the platform entry points on a worker.
#include "core/app/Platforms.h"
#include "core/infra/Connection.h"

#include <QString>
#include <optional>

class TPalavrasPendentes;
#include <vector>

namespace TCancelamento {

// The reasons of the list named tipoLista as the platform declares them
// (TAcoesPlataforma::Cancelamento); none when the platform's list has
// another name.
std::vector<TOpcaoCancelamento> CarregarListaOpcoes(const TCancelamentoPlataforma& declaracao,
                                                    const QString& tipoLista);
// Whether the free-text reason is shown after the reason razao was picked.
bool MotivoVisivel(const TCancelamentoPlataforma& declaracao, const QString& razao);

// Decides what "Salvar" does under the platform's declaration: a message, a
// request, or nothing at all.
TDecisaoCancelamento Decidir(const TCancelamentoPlataforma& declaracao, const TPedidoCancelamento& p);

// Sends the request (worker thread). Once the marketplace took it the order
// is marked cancelled in the order store and its kept words close
// (TEstadoPedido::CanceladoPeloRestaurante): no road sends it an accept.
TResultadoAcao Executar(IPlatformEntryPoints& plataformas, IConnectionFactory& banco, TPalavrasPendentes& palavras,
                        const TChamadaCancelamento& c, int codMov);

// What the window says when "Salvar" sends nothing for the marketplace
// (nome) and action ("CANCEL" or "DENY"): nothing went to the marketplace,
// and where the order is refused or cancelled instead.
QString NadaEnviado(const QString& nome, const QString& acao);
// Executar's Mensagem when the marketplace took the cancellation (Ok) but the
// order could not be marked cancelled in the order store.
extern const QString CanceladoSemMarcar;

// The order store's side of the menu actions; each on its own connection.
// Header, items and payments of the order, in one transaction.
void DeletarPedido(IConnectionFactory& banco, int codMov);
// "Marcar como Integrado ao Vorsel".
void MarcarIntegrado(IConnectionFactory& banco, int codMov);

}  // namespace TCancelamento
