#include "integrations/opendelivery/Rappi.h"
#include "integrations/opendelivery/OpenDelivery.h"

#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/EntradaPedido.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

using LeituraPedido::Num;

namespace {

const QString RP = TPlataforma::Rappi;

QJsonValue Em(const QJsonObject& o, const QString& caminho) { return TJsonTable::Caminho(o, caminho); }

QString Texto(const QJsonObject& o, const QString& caminho) { return TextoJson(Em(o, caminho)); }

// A whole number the order cannot do without (order id, item id, sku).
qint64 Inteiro(const QJsonValue& v, const QString& campo) {
  bool ok = false;
  qint64 n = 0;
  if (v.isDouble()) {
    const double d = v.toDouble();
    ok = d == std::trunc(d) && std::abs(d) < 9.0e15;
    n = qint64(d);
  } else if (v.isString()) {
    n = v.toString().trimmed().toLongLong(&ok);
  }
  if (!ok) throw TError(QString::fromUtf8("Campo não é um número inteiro no pedido: ") + campo);
  return n;
}

// The order's moment in the restaurant's time: a text with its zone ("Z" or
// an offset) moves to FUSO, one without a zone is taken as written.
QDateTime MomentoNoFuso(const QString& iso) {
  const QDateTime dt = HoraNoFuso(LerDataIso(iso));
  if (!dt.isValid()) throw TError(QString::fromUtf8("Data inválida no pedido: ") + iso);
  return dt;
}

// The header row of an order whose id is read already.
QVariantMap Cabecalho(const QJsonObject& o, const QString& codPedido) {
  const QString metodo = Texto(o, "order_detail.delivery_method");
  const double produtos = Num(Em(o, "order_detail.totals.total_products"));
  const double descontos = Num(Em(o, "order_detail.totals.total_discounts"));
  const double total = Num(Em(o, "order_detail.totals.total_order"));
  const QDateTime criado = MomentoNoFuso(Texto(o, "order_detail.created_at"));
  const QString end = "order_detail.delivery_information.";
  return QVariantMap{
      {"CODPEDIDOCURTO", codPedido},
      {"CLIENTE", Texto(o, "customer.first_name") + " " + Texto(o, "customer.last_name")},
      {"NDOC", Texto(o, "customer.document_number")},
      {"FONE", Texto(o, "customer.phone_number")},
      {"EMAIL", ""},
      {"DDD", ""},
      {"OBS", ""},
      {"CLIENTENOVO", ""},
      {"CODCLIIFOOD", ""},
      {"REFERENCIA", ""},
      {"STATUS", TStatusPedido::Pendente},
      {"DATAHORAPEDIDO", criado},
      {"DATAHORAENTREGA", criado},
      {"ENTREGAR", metodo == "pickup" ? "N" : "S"},
      {"PRODUTOS", produtos},
      {"DESCONTO", descontos},
      {"VALOR", total},
      {"VALORPAGO", Num(Em(o, "order_detail.totals.total_to_pay"))},
      {"TROCO", 0},
      // What the customer pays beyond the products once the discounts are
      // given back: the delivery and service fees.
      {"SERVICO", std::max(0.0, total - produtos + descontos)},
      {"END", Texto(o, end + "street_name")},
      {"NUM", Texto(o, end + "street_number")},
      {"CIDADE", Texto(o, end + "city")},
      {"UF", Texto(o, end + "federal_unit")},
      {"BAIRRO", Texto(o, end + "neighborhood")},
      {"COMPL", Texto(o, end + "complement")},
      {"CEP", Texto(o, end + "postal_code")},
      {"TIPOATENDIMENTO", TipoEntregaSigla(metodo)},
      {"TIPOPEDIDO", TipoEntregaDescricao(metodo)},
      {"MESA", 0},
      {"COMANDA", 0}};
}

// The item rows: the item codes, then their products in one query.
std::vector<TOrderItem> Itens(TDbConnection& conn, const QJsonObject& o) {
  QStringList codigos;
  for (const QJsonValue& vi : Em(o, "order_detail.items").toArray()) {
    const QJsonObject item = vi.toObject();
    const QString skuTexto = TextoJson(item.value("sku")).trimmed();
    codigos << QString::number(skuTexto.isEmpty() ? 0 : Inteiro(item.value("sku"), "sku"));
  }
  const auto cardapio = LeituraPedido::TProdutosPedido::Carregar(conn, codigos);
  std::vector<TOrderItem> itens;
  int n = 0;
  for (const QJsonValue& vi : Em(o, "order_detail.items").toArray()) {
    const QJsonObject item = vi.toObject();
    const QString codigo = codigos[n++];
    TOrderItem linha;
    QVariantMap& c = linha.Campos;
    c["NOME"] = TextoJson(item.value("name"));
    c["VALOR"] = Num(item.value("unit_price_with_discount"));
    c["QUANT"] = TVerificacaoPedido::LerQuantidade(item.value("quantity"), "quantity");
    c["CODCARDAPIO"] = codigo;
    c["OBS"] = TextoJson(item.value("comments"));
    c["TIPO"] = cardapio.TipoProduto(codigo);
    c["PLATAFORMA"] = RP;
    c["IDITEMPLATAFORMA"] = QString::number(Inteiro(item.value("id"), "id"));
    const QString modo = cardapio.ProdModoInteiro(codigo);
    if (modo == "N" || modo == "T") {
      c["IFOOD"] = "N";
    } else if (modo == "M" || modo == "S") {
      c["IFOOD"] = "S";
      c["PRODMODO"] = modo;
      c["CALCPRECOPROD"] = "S";
    }
    itens.push_back(linha);
  }
  return itens;
}

}  // namespace

namespace {

QString IdPedido(const QJsonObject& o) {
  return QString::number(Inteiro(Em(o, "order_detail.order_id"), "order_detail.order_id"));
}

// Rappi's part of the road: its own rows, only the print server after them,
// nothing told to a window.
class TEntradaRP final : public TPassosEntrada {
public:
  TEntradaRP() {
    Plataforma = RP;
    NomeRecusa = TOpenDelivery::AcoesDe(RP).Nome;
    ConexaoAposId = true;
  }
  QJsonObject Pedido(const QJsonObject& raiz) const override {
    if (!raiz.value("order_detail").isObject()) throw TError(QString::fromUtf8("Pedido sem order_detail"));
    return raiz;
  }
  // The header is read before the database is reached: an order it cannot
  // read is refused without a connection.
  QString Id(const QJsonObject& o) const override {
    const QString id = IdPedido(o);
    Cabecalho(o, id);
    return id;
  }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& o) const override {
    TPedidoMontado p;
    p.Id = IdPedido(o);
    p.Dados.Modo = TModoGravacao::Reimportar;  // any stored row of the order is updated
    p.Dados.Cabecalho = Cabecalho(o, p.Id);
    p.Dados.Itens = Itens(conn, o);
    p.Dados.SemPagamentos = true;  // Rappi orders keep their amounts in the header
    return p;
  }
  void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado&, TModoEntrada,
                      const QByteArray&) const override {
    TEstadoPedido::DefinirServidor(c, codMov);
  }
  QString ErroPrefixo(const QString&) const override { return QStringLiteral("Erro (GetOrderFromJson): "); }
};

}  // namespace

bool Rappi::GetOrderFromJson(const QString& jsonOrder, IConnectionFactory& banco) {
  return EntrarPedidoSemJanela(banco, TEntradaRP(), jsonOrder.toUtf8(), TModoEntrada::Teste).Ok();
}
