/*
 * Turns a marketplace's cancellation declaration into what the cancellation window shows and
 * sends, sends the request through the platform entry points, and records the outcome in the order
 * store. Decidir fills in the call that Executar later passes to Cancelar. Executar marks the
 * order through TEstadoPedido. When the database refuses the mark, the cancellation is kept in the
 * pending words instead.
 */
#include "core/orders/Cancelamento.h"

#include "core/infra/Connection.h"
#include "core/infra/Log.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/OrderStore.h"
#include "core/orders/PalavrasPendentes.h"

namespace TCancelamento {

std::vector<TOpcaoCancelamento> CarregarListaOpcoes(const TCancelamentoPlataforma& declaracao,
                                                    const QString& tipoLista) {
  // An empty tipoLista yields no reasons, even when the declaration's own list name is empty too.
  if (tipoLista.isEmpty() || tipoLista != declaracao.Lista) return {};
  return declaracao.Motivos;
}

bool MotivoVisivel(const TCancelamentoPlataforma& declaracao, const QString& razao) {
  // With MotivoAposRazao every reason shows the free text; otherwise only the reasons listed in
  // RazoesComMotivo show it.
  return declaracao.MotivoAposRazao || declaracao.RazoesComMotivo.contains(razao);
}

TDecisaoCancelamento Decidir(const TCancelamentoPlataforma& declaracao, const TPedidoCancelamento& p) {
  if (!declaracao.Regra) return {};
  // Razao is an index into Motivos. With 3 reasons, a Razao of -1 or 3 hands the rule a null
  // reason.
  const bool escolhida = p.Razao >= 0 && p.Razao < int(declaracao.Motivos.size());
  TDecisaoCancelamento d = declaracao.Regra(p, escolhida ? &declaracao.Motivos[size_t(p.Razao)] : nullptr);
  // The order's identity, the declaration's mode and the operator's action overwrite whatever the
  // rule put in these fields; the rule's other fields are kept.
  if (d.Chamada) {
    d.Chamada->Plataforma = p.Plataforma;
    d.Chamada->CodPedido = p.CodPedido;
    d.Chamada->Modo = declaracao.Modo;
    d.Chamada->Acao = p.Acao;
  }
  return d;
}

TResultadoAcao Executar(IPlatformEntryPoints& plataformas, IConnectionFactory& banco, TPalavrasPendentes& palavras,
                        const TChamadaCancelamento& c, int codMov) {
  TResultadoAcao r = plataformas.Cancelar(c.Plataforma, c.CodPedido, c.Motivo, c.Codigo, c.Modo);
  // A refusal is logged with at most 300 characters of the message ("sem resposta" when it is
  // empty) and no status code when it is 0.
  if (!r.Ok) {
    GravarLogSeguro(c.CodPedido,
                    "Cancelamento de Pedido | Não realizado: " + (r.Mensagem.isEmpty() ? QString("sem resposta") : r.Mensagem.left(300)),
                    r.StatusCode ? QString::number(r.StatusCode) : QString(), c.Plataforma);
    return r;
  }
  // With no stored order (0 or less) the marketplace's success is returned as it is.
  if (codMov > 0) {
    const QString texto = c.Acao == "DENY" ? QStringLiteral("REJECTED") : QStringLiteral("CANCELLED");
    try {
      auto conn = banco.Conexao();
      TEstadoPedido::CanceladoPeloRestaurante(*conn, palavras, codMov, texto);
    } catch (const std::exception& e) {
      // Kept until the database takes it: no accept goes out meanwhile.
      palavras.GuardarCancelamento(codMov, texto);
      // The marketplace took it: that is not a failed cancellation.
      GravarLogSeguro(c.CodPedido, "Cancelamento de Pedido | Cancelado na plataforma, não marcado no banco: " +
                                       QString::fromUtf8(e.what()),
                      QString::number(r.StatusCode), c.Plataforma);
      // Ok stays true; the caller tells this case apart only by the message.
      r.Mensagem = CanceladoSemMarcar;
    }
  }
  return r;
}

const QString CanceladoSemMarcar = QString::fromUtf8(
    "O pedido foi cancelado na plataforma, mas não foi marcado como cancelado no banco de dados.");

QString NadaEnviado(const QString& nome, const QString& acao) {
  // With nome "X" and "DENY", the text reads "...a recusa de pedidos do X não é feita pelo
  // Trevalin. Recuse o pedido no portal do X.".
  const QString de = nome.isEmpty() ? QString::fromUtf8("da plataforma") : "do " + nome;
  const bool recusa = acao == "DENY";
  return QString::fromUtf8("Nada foi enviado à plataforma: %1 de pedidos %2 não é %3 pelo Trevalin. %4 o pedido no "
                           "portal %2.")
      .arg(recusa ? "a recusa" : "o cancelamento", de, recusa ? "feita" : "feito", recusa ? "Recuse" : "Cancele");
}

void DeletarPedido(IConnectionFactory& banco, int codMov) {
  auto conn = banco.Conexao();
  // Header, items, payments and the program's row go together: any failure rolls all of them back
  // and rethrows.
  conn->BeginTransaction();
  try {
    conn->Exec("delete from ifoodmovimento where COD=:c", {{":c", codMov}});
    conn->Exec("delete from ifooddetmovimento where CODMOV=:c", {{":c", codMov}});
    conn->Exec("delete from ifoodpagamentos where CODMOV=:c", {{":c", codMov}});
    TEstadoPedido::Removido(*conn, codMov);
    conn->Commit();
  } catch (...) {
    conn->Rollback();
    throw;
  }
}

void MarcarIntegrado(IConnectionFactory& banco, int codMov) {
  auto conn = banco.Conexao();
  TEstadoPedido::MarcadoIntegrado(*conn, codMov);
}

}  // namespace TCancelamento
