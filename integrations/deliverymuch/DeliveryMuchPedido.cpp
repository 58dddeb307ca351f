/*
 * Builds the order store's rows from one Delivery Much order object and extracts the product codes
 * needed to look up menu data beforehand. CodigosPedidoDM lists the codes, TProdutosDM::Carregar
 * reads them, and MontarPedidoDM then fills the header through ClienteDM, EnderecoDM and TotaisDM,
 * adds one item per product with its options as children, and adds one payment. TotaisDM returns
 * the change that PagamentoDM needs, so the totals must be computed before the payment. Building
 * reads no database; only Carregar and CalcularPrecoPaisDM use a connection.
 */
#include "integrations/deliverymuch/DeliveryMuchPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/orders/ImportHelpers.h"
#include "core/infra/JsonTable.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <climits>
#include <cmath>

namespace {

const QString kDM = TPlataforma::DeliveryMuch;

using LeituraPedido::Membro;
using LeituraPedido::Num;
using LeituraPedido::Tem;
QString Texto(const QJsonObject& o, const QString& caminho) { return TextoJson(Membro(o, caminho)); }
double Numero(const QJsonObject& o, const QString& caminho) { return Num(Membro(o, caminho)); }

// The column's text when the order has the member, else NULL.
QVariant TextoOuNulo(const QJsonObject& o, const QString& caminho) {
  if (!Tem(o, caminho)) return NuloTexto();
  const QString t = Texto(o, caminho);
  return t.isNull() ? QVariant(QStringLiteral("")) : QVariant(t);
}

// Rounds half away from zero at the fourth decimal, e.g. 1.23456 becomes 1.2346.
double Arredondar4(double v) { return std::round(v * 10000.0) / 10000.0; }

}  // namespace

// ---------------------------------------------------------------------------

QString CodigoTextoDM(const QString& idErp, bool producao) {
  // An empty id_erp stands for code "0", so it is still looked up and listed rather than dropped.
  if (idErp.isEmpty()) return QStringLiteral("0");
  // In the test environment only three characters from the fifth are kept, e.g. "ABCD012XYZ" gives
  // "012".
  const QString codigo = (producao ? idErp : idErp.mid(4, 3)).trimmed();
  bool ok = false;
  const qlonglong n = codigo.toLongLong(&ok);
  // A text that is not a whole number, or that falls outside the int range, gives an empty code,
  // which callers treat as an unknown product.
  if (!ok || n < INT_MIN || n > INT_MAX) return {};
  return codigo;
}

QString CodigoProdutoDM(const QString& idErp, bool producao) {
  const QString codigo = CodigoTextoDM(idErp, producao);
  // Normalises the code to its number's text, e.g. "012" becomes "12", so CODCARDAPIO and the
  // PRODMODO look-up ignore leading zeros.
  return codigo.isEmpty() ? codigo : QString::number(codigo.toLongLong());
}

QStringList CodigosPedidoDM(const QJsonObject& pedido, bool producao) {
  // The set removes codes repeated across products and options, and the result is sorted so the
  // same order always gives the same list.
  QSet<QString> codigos;
  for (const QJsonValue& pv : pedido.value("products").toArray()) {
    const QJsonObject p = pv.toObject();
    codigos.insert(CodigoTextoDM(TextoJson(p.value("id_erp")), producao));
    for (const QJsonValue& gv : p.value("groups").toArray())
      for (const QJsonValue& sv : gv.toObject().value("subgroups").toArray())
        for (const QJsonValue& iv : sv.toObject().value("items").toArray())
          codigos.insert(CodigoTextoDM(TextoJson(iv.toObject().value("id_erp")), producao));
  }
  // Removes the empty text that every non-numeric id_erp produced, leaving only whole-number
  // codes.
  codigos.remove(QString());
  QStringList lista(codigos.begin(), codigos.end());
  lista.sort();
  return lista;
}

TProdutosDM TProdutosDM::Carregar(TDbConnection& conn, const QStringList& codigos) {
  return Ler<TProdutosDM>(conn, CodigosConsulta(conn, codigos));
}

QString JsonPedidoDM(const QJsonObject& pedido) {
  const QJsonObject o{{"total", 1}, {"docs", QJsonArray{pedido}}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// ---------------------------------------------------------------------------

namespace {

// The customer, the order's time and delivery or pickup.
void ClienteDM(const QJsonObject& pedido, QVariantMap& h) {
  if (Tem(pedido, "consumer.name")) h["CLIENTE"] = NomeCliente(Texto(pedido, "consumer.name"));
  h["FONE"] = TextoOuNulo(pedido, "consumer.phone");
  h["CODCLIIFOOD"] = TextoOuNulo(pedido, "consumer.id");
  // An unreadable created_at leaves DATAHORAPEDIDO at the NULL that MontarPedidoDM preset.
  const QDateTime data = AjustarFuso(LerDataIso(Texto(pedido, "created_at")));
  if (data.isValid()) h["DATAHORAPEDIDO"] = data;
  // The delivery time is always set to one hour after the import, whatever the order says.
  h["DATAHORAENTREGA"] = TClock::Now().addSecs(60 * 60);
  const QString metodoEntrega = Texto(pedido, "delivery_form.method");
  // Any method other than DELIVERY or PICKUP leaves ENTREGAR NULL.
  if (metodoEntrega == "DELIVERY") h["ENTREGAR"] = "S";
  else if (metodoEntrega == "PICKUP") h["ENTREGAR"] = "N";
}

void EnderecoDM(const QJsonObject& pedido, QVariantMap& h) {
  const QString e = QStringLiteral("delivery_form.address.");
  h["END"] = TextoOuNulo(pedido, e + "street");
  h["NUM"] = TextoOuNulo(pedido, e + "number");
  h["CIDADE"] = TextoOuNulo(pedido, e + "city");
  if (Tem(pedido, e + "state_acronym")) h["UF"] = SiglaEstado(Texto(pedido, e + "state_acronym"));
  h["BAIRRO"] = TextoOuNulo(pedido, e + "district");
  h["REFERENCIA"] = TextoOuNulo(pedido, e + "reference");
  h["COMPL"] = TextoOuNulo(pedido, e + "complement");
  h["CEP"] = TextoOuNulo(pedido, e + "postal_code");
}

struct TTrocoDM {
  bool Tem = false;
  double Valor = 0;
};

// Fees, products, discount, value, amount paid and change. The service fee
// travels with 4 decimals between the sums.
TTrocoDM TotaisDM(const QJsonObject& pedido, QVariantMap& h) {
  // The service fee moves from the products to the service, e.g. delivery 5, subtotal 50 and fee
  // 1.5 give SERVICO 6.5, PRODUTOS 48.5 and VALOR 55.
  const double taxa = Arredondar4(Numero(pedido, "fees.service_fee"));
  if (Tem(pedido, "fees.service_fee")) h["TAXAS"] = taxa;
  double servico = 0, produtosValor = 0;
  if (Tem(pedido, "payment.delivery")) {
    servico = Numero(pedido, "payment.delivery") + taxa;
    h["SERVICO"] = FormatarValor(servico);
  }
  if (Tem(pedido, "payment.subtotal")) {
    produtosValor = Numero(pedido, "payment.subtotal") - taxa;
    h["PRODUTOS"] = FormatarValor(produtosValor);
  }
  if (Tem(pedido, "payment.coupon") && Tem(pedido, "payment.coupon.discount") &&
      !Texto(pedido, "payment.coupon.discount").isEmpty())
    h["DESCONTO"] = FormatarValor(Numero(pedido, "payment.coupon.discount"));
  // When vlrDesconto is present, it overwrites the coupon's discount because it is assigned later.
  if (Tem(pedido, "vlrDesconto")) h["DESCONTO"] = FormatarValor(Numero(pedido, "vlrDesconto"));
  // VALOR is the sum of the service and product values; the discount is not subtracted here.
  h["VALOR"] = FormatarValor(servico + produtosValor);
  h["VALORPAGO"] = h["VALOR"];
  TTrocoDM troco;
  // Change counts only when the member exists and has non-empty text; PagamentoDM relies on this
  // flag.
  troco.Tem = Tem(pedido, "payment.change") && !Texto(pedido, "payment.change").isEmpty();
  troco.Valor = Numero(pedido, "payment.change");
  if (troco.Tem) h["TROCO"] = FormatarValor(troco.Valor);
  return troco;
}

// A product's chosen options; its groups and subgroups are not rows, their
// names go to the memo lines.
std::vector<TOrderItem> OpcoesDM(const QJsonObject& p, const TProdutosDM& produtos, bool producao, int quant,
                                 QStringList& memo) {
  std::vector<TOrderItem> opcoes;
  for (const QJsonValue& gv : p.value("groups").toArray()) {
    const QJsonObject g = gv.toObject();
    // Each group's name and then each of its subgroups' names are appended to the memo lines, in
    // the reply's order.
    memo << TextoJson(g.value("name"));
    for (const QJsonValue& sv : g.value("subgroups").toArray()) {
      const QJsonObject s = sv.toObject();
      memo << TextoJson(s.value("name"));
      for (const QJsonValue& iv : s.value("items").toArray()) {
        const QJsonObject o = iv.toObject();
        const QString idErp = TextoJson(o.value("id_erp"));
        const QString codOpcao = CodigoProdutoDM(idErp, producao);
        TOrderItem opcao;
        // Each option is priced with the parent product's quantity, so two products with a 3.00
        // option give an option VALOR based on quantity 2.
        opcao.Campos = {{"NOME", TextoJson(o.value("name"))},
                        {"VALOR", FormatarValor(TVerificacaoPedido::ValorLinha(quant, Num(o.value("price"), "price")))},
                        {"QUANT", quant},
                        {"CODCARDAPIO", codOpcao.isEmpty() ? 0 : codOpcao.toInt()},
                        {"TIPO", codOpcao.isEmpty() ? TTipoItem::SemProduto
                                                   : produtos.TipoProduto(CodigoTextoDM(idErp, producao))},
                        {"PLATAFORMA", kDM}};
        opcoes.push_back(std::move(opcao));
      }
    }
  }
  return opcoes;
}

// One product's row, priced whole when it is composed (mode S or M).
TOrderItem ProdutoDM(const QJsonObject& p, const TProdutosDM& produtos, bool producao, int& quant) {
  const QString idErp = TextoJson(p.value("id_erp"));
  const QString codigo = CodigoProdutoDM(idErp, producao);
  // The mode by the code's number, the type by its text.
  const QString prodModo = codigo.isEmpty() ? QString() : produtos.ProdModoInteiro(codigo);
  // A composed product takes total_price as it stands, because its options are already in that
  // price. Other products are priced from the size's unit price times the quantity.
  const bool composto = prodModo == "S" || prodModo == "M";
  // The quantity is handed back through quant because OpcoesDM prices the options with it.
  quant = static_cast<int>(TVerificacaoPedido::LerQuantidade(p.value("quantity"), "quantity"));
  const double valor = composto ? Num(p.value("total_price"))
                                : TVerificacaoPedido::ValorLinha(quant, Numero(p, "size_options.size.price"));
  TOrderItem item;
  item.Campos = {{"NOME", TextoJson(p.value("name"))},
                 {"VALOR", FormatarValor(valor)},
                 {"QUANT", quant},
                 {"CODCARDAPIO", codigo.isEmpty() ? 0 : codigo.toInt()},
                 {"OBS", TextoJson(p.value("comment"))},
                 {"TIPO", codigo.isEmpty() ? TTipoItem::SemProduto : produtos.TipoProduto(CodigoTextoDM(idErp, producao))},
                 {"PLATAFORMA", kDM}};
  // IFOOD "S" marks the composed rows.
  if (composto) item.Campos["IFOOD"] = "S";
  return item;
}

QVariantMap PagamentoDM(const QJsonObject& pedido, const TTrocoDM& troco) {
  const QString metodo = Texto(pedido, "payment.payment_form.method");
  const double total = Numero(pedido, "payment.total");
  QVariant valorPago = FormatarValor(total);
  // For cash with change, VALORPAGO becomes the amount the customer hands over, or NULL when that
  // amount is zero or less.
  if (metodo == "MONEY" && Tem(pedido, "payment.payment_form.change") && troco.Tem) {
    const double paraTroco = Numero(pedido, "payment.payment_form.change");
    valorPago = paraTroco > 0 ? QVariant(FormatarValor(paraTroco)) : NuloTexto();
  }
  return {{"NOME", metodo},
          {"CODE", metodo},
          {"VALOR", FormatarValor(total)},
          {"VALORPAGO", valorPago},
          {"PREPAGO", "N"},
          {"CODPAGVORSEL", "1"},
          {"TROCO", troco.Tem ? FormatarValor(total + troco.Valor) : QStringLiteral("0")},
          {"PLATAFORMA", kDM}};
}

}  // namespace

TPedidoDM MontarPedidoDM(const QJsonObject& pedido, const TProdutosDM& produtos, bool producao) {
  TPedidoDM r;
  const QString id = TextoJson(pedido.value("id"));
  // Without a total or a payment method the order is refused before anything is built, and only
  // Erro is set.
  if (!Tem(pedido, "payment.total")) {
    r.Erro = "Pedido " + id + " sem payment.total";
    return r;
  }
  if (!Tem(pedido, "payment.payment_form.method")) {
    r.Erro = "Pedido " + id + " sem payment.payment_form.method";
    return r;
  }

  // Header: every column of the update, NULL unless set below.
  QVariantMap& h = r.Dados.Cabecalho;
  // Every header column starts as NULL, so a column the order lacks is still written and
  // overwrites an older value.
  for (const char* c : {"CLIENTE", "NDOC", "EMAIL", "DDD", "FONE", "OBS", "CLIENTENOVO", "CODCLIIFOOD",
                        "DATAHORAPEDIDO", "DATAHORAENTREGA", "ENTREGAR", "PRODUTOS", "SERVICO", "DESCONTO", "TAXAS",
                        "VALOR", "VALORPAGO", "TROCO", "END", "NUM", "CIDADE", "UF", "BAIRRO", "REFERENCIA", "COMPL",
                        "CEP"})
    h.insert(c, NuloTexto());
  h["CODPEDIDOCURTO"] = TextoOuNulo(pedido, "code");
  h["STATUS"] = TStatusPedido::Pendente;
  h["TIPOATENDIMENTO"] = TTipoAtendimento::Imediato;
  // Cliente keeps the raw name; the CLIENTE column goes through NomeCliente.
  r.Cliente = Texto(pedido, "consumer.name");
  ClienteDM(pedido, h);
  EnderecoDM(pedido, h);
  // TotaisDM runs before the payment so that the change it reads reaches PagamentoDM.
  const TTrocoDM troco = TotaisDM(pedido, h);

  // Products and their chosen options; the first product's name heads the memo lines.
  const QJsonArray listaProdutos = pedido.value("products").toArray();
  for (int ip = 0; ip < listaProdutos.size(); ++ip) {
    const QJsonObject p = listaProdutos[ip].toObject();
    if (ip == 0) r.LinhasMemo << TextoJson(p.value("name"));
    int quant = 0;
    TOrderItem item = ProdutoDM(p, produtos, producao, quant);
    // ProdutoDM must run first because it sets the quant that the options use.
    item.Filhos = OpcoesDM(p, produtos, producao, quant, r.LinhasMemo);
    r.Dados.Itens.push_back(std::move(item));
  }
  r.Dados.Pagamentos.push_back(PagamentoDM(pedido, troco));
  return r;
}

// The complement sums are written into the parent rows only after the order's items are stored
// under codMov.
void CalcularPrecoPaisDM(TDbConnection& conn, int codMov) {
  // Read, summed here and written by primary key: a joined UPDATE would scan
  // the item table and lock the rows of orders being written meanwhile.
  TOrderStore::SomarOpcoesNosPais(conn, codMov);
}
