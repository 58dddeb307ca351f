/*
 * Builds the order details panel from one order read through TOrderStore: header fields,
 * delivery-type text, formatted totals, one grid row per item and one memo line per payment.
 * Product and payment names are looked up on the same connection. The order's platform declaration
 * is asked once and decides two things: whether the short number is shown, and whether the
 * platform's own items show zero values. ConsultarJsonPedido stands apart and only forwards to the
 * registry's look-up capability.
 */
#include "core/models/OrderDetails.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/Log.h"
#include "core/models/OrderList.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/OrderStore.h"
#include "core/app/Platforms.h"

namespace {

// Up to 15 significant digits, with '.' as the decimal point and no trailing zeros, so a quantity
// of 2 shows "2" and 1.5 shows "1.5".
QString Quantidade(double q) { return QString::number(q, 'g', 15); }

QString ValorItem(double v) { return FormatarMilhares(v, 3); }

// The name of the first product (by COD) whose CODPERS is the item's code as
// a number, written with leading zeros or not (11 finds "0011"); null when
// there is none. The texts are bound, so the CODPERS index serves the look-up.
QVariant NomeProduto(TDbConnection& conn, int codCardapio) {
  const TListaCodigos lista = ListaCodigoInteiro(conn, codCardapio, "pcodpers");
  return conn.Scalar("select NOME from produtos where CODPERS in " + lista.Lista + " order by COD limit 1",
                     lista.Valores);
}

}  // namespace


QString TipoEntregaTexto(const QString& entregar, const QString& tipoPedido, const QString& tipo) {
  // ENTREGAR "S" is a delivery. Only the service type picks its text, and TIPOPEDIDO is not looked
  // at.
  if (entregar == "S") {
    if (tipo == TTipoAtendimento::Imediato) return "ENTREGAR IMED.";
    if (tipo == TTipoAtendimento::Agendado) return "ENTREGAR AGEND.";
    return {};
  }
  if (entregar == "N") {
    // An empty TIPOPEDIDO counts as pickup, so ENTREGAR "N", TIPOPEDIDO "" and Imediato give "VEM
    // BUSCAR IMED.".
    if (tipoPedido == TTipoPedido::Retirar || tipoPedido.isEmpty()) {
      if (tipo == TTipoAtendimento::Imediato) return "VEM BUSCAR IMED.";
      if (tipo == TTipoAtendimento::Agendado) return "VEM BUSCAR AGEND.";
      return {};
    }
    // Local orders have four texts. A Local order with any other service type falls through to
    // empty, as does any ENTREGAR other than "S" or "N".
    if (tipoPedido == TTipoPedido::Local) {
      if (tipo == TTipoAtendimento::Imediato) return "CONSUMO LOCAL IMDED.";
      if (tipo == TTipoAtendimento::Agendado) return "CONSUMO LOCAL AGEND.";
      if (tipo == TTipoAtendimento::ComandaMesa) return "COMANDA NA MESA.";
      if (tipo == TTipoAtendimento::Comanda) return "COMANDA";
    }
  }
  return {};
}

bool ClienteExiste(TDbConnection& conn, const QString& email) {
  // Only existence matters, so the query selects the constant 1 with limit 1. The e-mail is
  // lowered before it is bound, while EMAIL is compared as stored.
  return conn
      .Scalar("Select 1 from clientes where (EMAIL=:email) and (TIPOATENDIMENTO='E') and (DEL='N') limit 1",
              {{":email", email.toLower()}})
      .isValid();
}

QString GetNomeTipoPagamento(TDbConnection& conn, const QString& codigo) {
  // When several rows carry the same payment code, the one with the lowest COD names it.
  const QVariant v =
      conn.Scalar("Select NOME from integracaotipospag where CODEPAGAMENTO=:codigo order by COD limit 1",
                  {{":codigo", codigo}});
  return v.isNull() ? QString() : v.toString();
}

std::optional<TDetalhesPedido> DetalhesPedido(TDbConnection& conn, int codMov,
                                              const TDeclaracoesPlataformas& declaracoes) {
  const auto pedido = TOrderStore::LerPedido(conn, codMov);
  // An order that LerPedido does not find gives no details, and nothing else is read.
  if (!pedido) return std::nullopt;
  const TPedidoCabecalho& p = *pedido;
  // An empty declaration function leaves a default-constructed TAcoesPlataforma, whose flags then
  // decide the number and the item values.
  const TAcoesPlataforma plataforma = declaracoes ? declaracoes(p.Plataforma) : TAcoesPlataforma{};
  TDetalhesPedido d;
  d.CodMov = codMov;
  d.CodPedido = p.CodPedido;
  d.Plataforma = p.Plataforma;
  d.TipoCliente = ClienteExiste(conn, p.Email) ? "ANTIGO" : "NOVO";
  d.NumPedido = plataforma.NumeroPedidoCurto ? p.CodPedidoCurto : p.CodPedido;
  d.Identificacao = IdentificacaoPedido(p.CodPedidoCurto, p.CodPedido, p.Cliente);
  d.Status = p.Status;
  d.Cancelado = TOrderStore::StatusCancelado(p.Status);
  d.DataHoraPedido = p.DataHoraPedido.isValid() ? p.DataHoraPedido.toString("dd/MM/yyyy HH:mm:ss") : QString();
  d.Nome = p.Cliente;
  d.Telefone = p.Fone;
  d.End = p.End;
  d.Num = p.Num;
  d.Compl = p.Compl;
  d.Bairro = p.Bairro;
  d.Cidade = p.Cidade;
  d.Cep = p.Cep;
  d.Referencia = p.Referencia;
  // The memo keeps a fixed order: reference, CPF request, change, notes.
  if (!p.Referencia.isEmpty()) d.MemoReferencia << p.Referencia;
  d.TipoEntrega = TipoEntregaTexto(p.Entregar, p.TipoPedido, p.TipoAtendimento);
  if (!p.NDoc.isEmpty()) d.MemoReferencia << "Cliente solicita CPF na NFCe: " + p.NDoc;

  d.SubTotal = FormatarReais(p.Produtos);
  d.TaxaEntrega = FormatarReais(p.Servico);
  // The amount due is VALOR minus DESCONTO, so an order of 50 with 5 off shows 45.
  d.TotalPagar = FormatarReais(p.Valor - p.Desconto);
  d.Troco = FormatarReais(p.Troco);
  d.Descontos = FormatarReais(p.Desconto);

  const bool valoresDaPlataforma = plataforma.ValoresItemPlataformaOcultos;
  for (const TPedidoItem& item : TOrderStore::LerItens(conn, codMov)) {
    TLinhaItemDetalhe linha;
    linha[0] = Quantidade(item.Quant);
    // Items with a parent (CODPAI above 0) are marked as sub-items by a leading " - ".
    linha[1] = item.CodPai > 0 ? " - " + item.Nome : item.Nome;
    linha[2] = item.Obs;
    // When the platform hides item values, only its own items (IFOOD "S") show zero unit and
    // total. Other items keep their values.
    if (valoresDaPlataforma && item.Ifood == "S") {
      linha[3] = linha[4] = "0,000";
    } else {
      // A quantity of 0 shows a unit value of 0.
      linha[3] = ValorItem(item.Quant != 0 ? item.Valor / item.Quant : 0);
      // VALOR is the line's total, so the unit column divides it by the quantity (30 for 2 shows
      // 15), while this column shows it whole.
      linha[4] = ValorItem(item.Valor);
    }
    // Items without a product show "Sem Código!" and a blank product name, whatever the look-up
    // returns.
    linha[5] = item.Tipo == TTipoItem::SemProduto ? "Sem Código!" : QString::number(item.CodCardapio);
    const QVariant nome = NomeProduto(conn, item.CodCardapio);
    // A code with no matching product gives null, which leaves the name cell blank.
    linha[6] = item.Tipo == TTipoItem::SemProduto || nome.isNull() ? QString() : nome.toString();
    d.Itens.push_back(linha);
  }

  const auto pagamentos = TOrderStore::LerPagamentos(conn, codMov);
  for (const TPedidoPagamento& g : pagamentos) {
    // One line per payment: " - " and the payment name, " - " and the card brand when there is
    // one, then two spaces, "R$ " and the amount with 2 decimals.
    QString linha = " - " + GetNomeTipoPagamento(conn, g.Code);
    if (!g.Bandeira.isEmpty()) linha += " - " + g.Bandeira;
    linha += "  R$ " + FormatarMilhares(g.Valor, 2);
    d.MemoFormasPagamento << linha;
  }
  // The change comes with the cash payment (the row that carries TROCO),
  // wherever it stands among the order's payments.
  for (auto it = pagamentos.crbegin(); it != pagamentos.crend(); ++it) {
    // Walking backwards picks the last payment with a positive TROCO. The change shown is TROCO
    // minus that payment's value, so TROCO 100 on an 80 payment shows 20.
    if (it->Troco <= 0) continue;
    d.MemoReferencia << "Troco de: " + FormatarReais(it->Troco - it->Valor);
    break;
  }
  if (!p.Obs.isEmpty()) d.MemoReferencia << p.Obs;
  return d;
}

// ---------------------------------------------------------------------------

TConsultaJsonResultado ConsultarJsonPedido(const TPlatformRegistry& plataformas, const QString& codPedido,
                                           const QString& plataforma) {
  // Capacidade gives null for a platform without the look-up. A default-constructed result is then
  // returned and no marketplace is asked.
  auto* consulta = plataformas.Capacidade<IConsultaJsonPedido>(plataforma);
  return consulta ? consulta->ConsultarJsonPedido(codPedido) : TConsultaJsonResultado{};
}
