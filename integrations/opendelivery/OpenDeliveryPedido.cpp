// Open Delivery order download (stage 1 -> 2) and import (stage 2 -> 3/4).
#include "integrations/opendelivery/OpenDelivery.h"
#include "integrations/CanaisCompartilhados.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/orders/Acceptance.h"
#include "core/infra/Clock.h"
#include "core/infra/SetupIni.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "core/infra/IniFile.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/Plataformas.h"

#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

using LeituraPedido::Exigir;
using LeituraPedido::Membro;
using LeituraPedido::Num;

namespace {

// A member present and not null.
bool Tem(const QJsonObject& o, const QString& caminho) {
  const QJsonValue v = Membro(o, caminho);
  return !v.isUndefined() && !v.isNull();
}

// An order's date-time in the restaurant's time. The standard sends every
// date-time in UTC ("Z"): a text that carries its zone is that moment moved
// to Setup.ini FUSO, as the other marketplaces' times are; one without a zone
// (or with a tail that is no zone) is taken as written, to the second.
QDateTime DataHora(const QJsonValue& v) {
  const QString t = TextoJson(v).trimmed();
  const QDateTime escrita = QDateTime::fromString(t.left(19), "yyyy-MM-ddTHH:mm:ss");
  if (!escrita.isValid()) throw TError("Data inválida no pedido: " + t);
  const QDateTime lida = LerDataIso(t);
  return lida.isValid() ? HoraNoFuso(lida) : escrita;
}

// An item or option code: the text (without quotes) when it is a whole
// number, else empty (the product is then not registered).
QString CodigoInteiro(const QString& codigo) {
  bool ok = false;
  codigo.toLongLong(&ok);
  return ok ? codigo : QString();
}

// The item and option codes of an order as the import reads them, for the
// one product query of the order.
QStringList CodigosPedido(const QJsonObject& o) {
  QStringList codigos;
  for (const QJsonValue& vi : Membro(o, "items").toArray()) {
    const QJsonObject item = vi.toObject();
    const QString codigoTexto = TextoJson(item.value("externalCode")).trimmed();
    codigos << CodigoInteiro(codigoTexto.isEmpty() ? QString("0") : codigoTexto);
    for (const QJsonValue& vo : item.value("options").toArray()) {
      QString codOp = TextoJson(vo.toObject().value("externalCode")).remove('\'').trimmed();
      codigos << CodigoInteiro(codOp.isEmpty() ? QString("0") : codOp);
    }
  }
  codigos.removeAll(QString());
  return codigos;
}

}  // namespace

// ---------------------------------------------------------------------------
// Download

bool TOpenDelivery::GetPedidoCompletoOD(const QString& plataforma, const QString& codPedido) {
  if (TokenAtual(plataforma).isEmpty()) return false;
  const TParametrosOD p = Parametros(plataforma);
  if (!p.TemPedido) return false;
  THttpResponse resp;
  try {
    resp = FContext.Http.Send(Requisicao("GET", Url(p.UrlBase, p.PrefixoPedido, {"orders", codPedido}), plataforma));
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  if (resp.StatusCode == 0) {
    GravarLogSeguro(codPedido, "Download do JSON completo | erro: " + resp.Error, "", plataforma);
    FContext.Log.Linha(MemoLogAF, TClock::TextoMemo() + " - (" + plataforma + ") - Erro: " + resp.Error);
    return false;
  }
  if (resp.StatusCode == 401) TokenRecusado(plataforma);
  const QString formatado = FormatarJSON(resp.Text());
  if (resp.StatusCode != 200) {
    GravarLogSeguro(codPedido, "Request de pedido completo JSON | \r" + formatado, QString::number(resp.StatusCode),
                    plataforma);
    return false;
  }
  const QJsonObject o = QJsonDocument::fromJson(resp.Body).object();
  if (!o.contains("id") || TextoJson(o.value("id")) != codPedido) {
    // Not this order: nothing is kept under its name.
    GravarLogSeguro(codPedido, "Request de pedido completo JSON | resposta de outro pedido (id " +
                                   TextoJson(o.value("id")) + ") \r" + formatado,
                    "200", plataforma);
    return false;
  }
  // The file and the row are archive copies: the order moves on without them.
  GuardarJsonArquivo(formatado, codPedido, plataforma, QStringLiteral("Download do JSON completo | erro: "));
  if (SetupIni::ArmazenarJsonNoBanco()) {
    try {
      auto conn = FContext.Banco.Conexao();
      GuardarJsonPedido(formatado, codPedido, plataforma, *conn);
    } catch (const std::exception& e) {
      GravarLogSeguro(codPedido, QString("Download do JSON completo | erro: ") + e.what(), "", plataforma);
    }
  }
  try {
    GravarLogSeguro(codPedido, "Request de pedido completo JSON | \r" + formatado, "200", plataforma);
    auto conn = FContext.Banco.Conexao();
    if (CortarTexto(formatado, LimiteJsonNoBanco(*conn)).size() != formatado.size()) {
      // More than the row can carry to this server in one statement: the
      // order is imported now from the reply at hand (the placeholder is
      // completed whole, or stays at stage 1 and is fetched again later).
      conn.reset();
      return GetPedidoOD(plataforma, resp.Text());
    }
    // Only over stage 1: a late reply never puts an imported order back.
    AtualizarEtapa(*conn, codPedido, TEtapa::JsonGravado, "Pegou o JSON e armazenou", formatado, plataforma,
                   TEtapa::Placeholder);
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro(codPedido, QString("Download do JSON completo | erro: ") + e.what(), "", plataforma);
    return false;
  }
}

// ---------------------------------------------------------------------------
// Import

namespace {

// The order's own columns: short code, status and time, then the customer.
QVariantMap ColunasCliente(const QJsonObject& o, const QString& displayId) {
  QVariantMap h;
  h["CODPEDIDOCURTO"] = displayId;
  h["STATUS"] = TStatusPedido::Pendente;
  h["DATAHORAPEDIDO"] = DataHora(Exigir(o, "createdAt"));
  if (Tem(o, "customer.name")) h["CLIENTE"] = NomeCliente(TextoJson(Membro(o, "customer.name")));
  if (Tem(o, "customer.documentNumber")) h["NDOC"] = TextoJson(Membro(o, "customer.documentNumber"));
  if (Tem(o, "customer.id")) h["CODCLIIFOOD"] = TextoJson(Membro(o, "customer.id"));
  if (Tem(o, "customer.phone.number")) {
    const QString recebido = TextoJson(Membro(o, "customer.phone.number"));
    QString ddd, numero;
    if (SepararTelefoneNacional(recebido, ddd, numero)) {
      h["DDD"] = ddd;
      h["FONE"] = numero;
    } else if (recebido.contains(QRegularExpression("[0-9]"))) {
      // Not a Brazilian number by its digits: taken as it is written with 55.
      const QString fone = RemoverCaracteresEspeciais(recebido).trimmed();
      h["DDD"] = fone.mid(2, 2);
      h["FONE"] = fone.mid(4, 5) + "-" + fone.mid(9, 5);
    }
    // A number without a single digit is no phone: nothing is stored.
  }
  if (Tem(o, "extraInfo")) h["OBS"] = TextoJson(Membro(o, "extraInfo"));
  return h;
}

// The eat-in service type by what the order names: comanda, table or both.
QString AtendimentoLocal(const QJsonObject& o, QVariantMap& h) {
  const QString comanda = TextoJson(Exigir(o, "comanda"));
  const QString mesa = TextoJson(Exigir(o, "mesa"));
  h["ENTREGAR"] = "N";
  h["TIPOPEDIDO"] = TTipoPedido::Local;
  if (!mesa.isEmpty()) h["MESA"] = mesa;
  if (!comanda.isEmpty() && !mesa.isEmpty()) {
    h["COMANDA"] = comanda;
    return TTipoAtendimento::ComandaMesa;
  }
  if (!mesa.isEmpty()) return TTipoAtendimento::Mesa;
  h["COMANDA"] = comanda;
  return TTipoAtendimento::Comanda;
}

// Delivery, takeout or eat-in: the service type (empty for a delivery of
// another timing) and its columns, the delivery time among them.
QString Atendimento(const QJsonObject& o, const QString& tipo, QVariantMap& h) {
  QString atendimento;
  QVariant entrega = QVariant(QMetaType(QMetaType::QDateTime));
  if (tipo == "DELIVERY") {
    const QString timing = Tem(o, "orderTiming") ? TextoJson(Membro(o, "orderTiming")) : QString();
    if (timing == "INSTANT" || timing == "SCHEDULED") {
      atendimento = timing == "INSTANT" ? TTipoAtendimento::Imediato : TTipoAtendimento::Agendado;
      h["ENTREGAR"] = "S";
      h["TIPOPEDIDO"] = TTipoPedido::Entregar;
      entrega = DataHora(Exigir(o, "delivery.estimatedDeliveryDateTime"));
    }
  } else if (tipo == "TAKEOUT") {
    atendimento = TTipoAtendimento::Imediato;
    h["ENTREGAR"] = "N";
    h["TIPOPEDIDO"] = TTipoPedido::Retirar;
    entrega = DataHora(Exigir(o, "takeout.takeoutDateTime"));
  } else if (tipo == "INDOOR") {
    atendimento = AtendimentoLocal(o, h);
  }
  h["DATAHORAENTREGA"] = entrega;
  if (!atendimento.isEmpty()) h["TIPOATENDIMENTO"] = atendimento;
  return atendimento;
}

// The first payment method and the change it asks for.
struct TMetodoOD {
  QJsonObject Metodo;
  bool TemTroco = false;
  double TrocoPara = 0;
};

struct TTotaisOD {
  QVariantMap Colunas;
  TMetodoOD Metodo;
};

// Products, delivery fee, discount, value and amount paid; then the payment
// method and the change it gives.
TTotaisOD Totais(const QJsonObject& o, const QString& tipo) {
  TTotaisOD t;
  QVariantMap& h = t.Colunas;
  const bool temItens = Tem(o, "total.itemsPrice.value");
  const bool temTaxas = Tem(o, "total.otherFees.value");
  if (temItens) h["PRODUTOS"] = Num(Membro(o, "total.itemsPrice.value"));
  const QJsonArray taxas = Membro(o, "otherFees").toArray();
  if (!taxas.isEmpty() && TextoJson(taxas.first().toObject().value("type")) == "DELIVERY_FEE")
    h["SERVICO"] = Num(Membro(taxas.first().toObject(), "price.value"));
  h["DESCONTO"] = Num(Exigir(o, "total.discount.value"));
  if (temItens)
    h["VALOR"] = Num(Membro(o, "total.itemsPrice.value")) + (temTaxas ? Num(Membro(o, "total.otherFees.value")) : 0.0);
  if (Tem(o, "total.orderAmount.value")) h["VALORPAGO"] = Num(Membro(o, "total.orderAmount.value"));
  TMetodoOD& m = t.Metodo;
  m.Metodo = Membro(o, "payments.methods").toArray().first().toObject();
  m.TemTroco = m.Metodo.contains("changeFor") && !TextoJson(m.Metodo.value("changeFor")).isEmpty();
  m.TrocoPara = m.TemTroco ? Num(m.Metodo.value("changeFor")) : 0;
  if (tipo != "INDOOR" && m.TemTroco && m.TrocoPara > 0) h["TROCO"] = m.TrocoPara - Num(m.Metodo.value("value"));
  return t;
}

// The delivery address; Mister Cheff and Rappi name its parts at length.
QVariantMap ColunasEndereco(const QJsonObject& o, const QString& P) {
  QVariantMap h;
  const bool nomesLongos = P == TPlataforma::MisterCheff || P == TPlataforma::Rappi;
  const QString end = "delivery.deliveryAddress.";
  auto endereco = [&](const QString& campo, const QString& coluna, int limite) {
    if (Tem(o, end + campo))
      h[coluna] = limite > 0 ? CortarTexto(TextoJson(Membro(o, end + campo)), limite) : TextoJson(Membro(o, end + campo));
  };
  endereco(nomesLongos ? "streetName" : "street", "END", 254);
  endereco(nomesLongos ? "streetNumber" : "number", "NUM", 29);
  endereco(nomesLongos ? "neighborhood" : "district", "BAIRRO", 59);
  endereco("city", "CIDADE", 0);
  endereco("reference", "REFERENCIA", 0);
  endereco("complement", "COMPL", 254);
  endereco("postalCode", "CEP", 0);
  if (Tem(o, end + "state")) h["UF"] = SiglaEstado(TextoJson(Membro(o, end + "state")));
  return h;
}

// One item's row, priced by its product's mode.
TOrderItem LinhaItem(const QJsonObject& item, const LeituraPedido::TProdutosPedido& produtos, const QString& P,
                     QString& prodModo, double& quant) {
  const QString codigoTexto = TextoJson(item.value("externalCode")).trimmed();
  const QString codigo = CodigoInteiro(codigoTexto.isEmpty() ? QString("0") : codigoTexto);
  prodModo = codigo.isEmpty() ? QString() : produtos.ProdModoInteiro(codigo);
  quant = TVerificacaoPedido::LerQuantidade(item.value("quantity"), "quantity");
  TOrderItem linha;
  QVariantMap& c = linha.Campos;
  c["NOME"] = TextoJson(item.value("name"));
  c["QUANT"] = quant;
  c["CODCARDAPIO"] = codigo.isEmpty() ? 0 : codigo.toLongLong();
  c["TIPO"] = codigo.isEmpty() ? TTipoItem::SemProduto : produtos.TipoProduto(codigo);
  c["PLATAFORMA"] = P;
  c["IDITEMPLATAFORMA"] = TextoJson(item.value("id"));
  if (item.contains("specialInstructions")) c["OBS"] = TextoJson(item.value("specialInstructions"));
  LeituraPedido::ColunasModoProduto(c, prodModo, [&] {
    return FormatarValor(TVerificacaoPedido::ValorLinha(quant, Num(Membro(item, "unitPrice.value"))));
  });
  return linha;
}

// One option's row; Mister Cheff prices it by its own quantity, the others
// by the item's.
TOrderItem LinhaOpcao(const QJsonObject& op, const LeituraPedido::TProdutosPedido& produtos, const QString& P,
                      double quantItem) {
  QString codOp = TextoJson(Exigir(op, "externalCode")).remove('\'').trimmed();
  if (codOp.isEmpty()) codOp = "0";
  const QString codOpInt = CodigoInteiro(codOp);
  const double quantOp = TVerificacaoPedido::LerQuantidade(Exigir(op, "quantity"), "quantity");
  const double unit = Num(Exigir(op, "unitPrice.value"));
  TOrderItem ol;
  QVariantMap& oc = ol.Campos;
  oc["NOME"] = TextoJson(Exigir(op, "name"));
  oc["VALOR"] = FormatarValor(TVerificacaoPedido::ValorLinha(P == TPlataforma::MisterCheff ? quantOp : quantItem, unit));
  oc["QUANT"] = quantOp;
  oc["CODCARDAPIO"] = codOpInt.isEmpty() ? 0 : codOpInt.toLongLong();
  oc["TIPO"] = codOpInt.isEmpty() ? TTipoItem::SemProduto : produtos.TipoProduto(codOpInt);
  oc["PLATAFORMA"] = P;
  oc["IDITEMPLATAFORMA"] = TextoJson(Exigir(op, "id"));
  return ol;
}

// Items and options, in JSON order. An option of a product (TIPO "P") is a
// row of its own that the next flavours and additionals hang under.
std::vector<TOrderItem> Itens(const QJsonObject& o, const LeituraPedido::TProdutosPedido& produtos, const QString& P) {
  std::vector<TOrderItem> itens;
  for (const QJsonValue& vi : Membro(o, "items").toArray()) {
    const QJsonObject item = vi.toObject();
    QString prodModo;
    double quant = 0;
    itens.push_back(LinhaItem(item, produtos, P, prodModo, quant));
    size_t pai = itens.size() - 1;
    const QJsonArray opcoes = item.value("options").toArray();
    bool comNome = false;
    for (const QJsonValue& v : opcoes) comNome = comNome || v.toObject().contains("name");
    if (!comNome) continue;
    for (const QJsonValue& vo : opcoes) {
      TOrderItem ol = LinhaOpcao(vo.toObject(), produtos, P, quant);
      const QString tipo = ol.Campos.value("TIPO").toString();
      if (tipo == TTipoItem::Produto) {
        if (prodModo == "S") ol.Campos["CALCPRECOPROD"] = "S";
        itens.push_back(ol);
        pai = itens.size() - 1;
      } else if (tipo == TTipoItem::Complemento || tipo == TTipoItem::Adicional) {
        itens[pai].Filhos.push_back(ol);
      } else {
        itens.push_back(ol);
      }
    }
  }
  return itens;
}

// The payment row (none for eat-in orders, whose amount is still read).
std::vector<QVariantMap> Pagamentos(TDbConnection& conn, const QJsonObject& o, const QString& tipo,
                                    const TMetodoOD& m, const QString& P) {
  if (tipo == "INDOOR") {
    if (Tem(o, "total.orderAmount.value")) Num(Membro(o, "total.orderAmount.value"));
    return {};
  }
  const double total = Num(Exigir(o, "total.orderAmount.value"));
  QVariantMap pag;
  const QString info = TextoJson(m.Metodo.value("methodInfo"));
  if (!info.isEmpty()) {
    const QString maiusculo = info.toUpper();
    const int barra = maiusculo.indexOf('|');
    const QString code = barra >= 0 ? maiusculo.left(barra) : QStringLiteral("");
    pag["NOME"] = CortarTexto(barra >= 0 ? maiusculo.mid(barra + 1) : maiusculo, 20);
    pag["CODE"] = code;
    pag["TIPO"] = GetTipoPagamento(conn, code, P);
  }
  pag["VALORPAGO"] =
      m.TemTroco && m.TrocoPara > 0 ? m.TrocoPara : FormatarValor(Num(Exigir(m.Metodo, "value"))).toDouble();
  const QJsonObject pagamentos = Membro(o, "payments").toObject();
  if (pagamentos.contains("prepaid") && Num(pagamentos.value("prepaid")) > 0) pag["PREPAGO"] = "S";
  else if (pagamentos.contains("pending") && Num(pagamentos.value("pending")) > 0) pag["PREPAGO"] = "N";
  // Neither amount says it: the method's own type does (PREPAID or PENDING).
  else if (TextoJson(m.Metodo.value("type")).compare("PREPAID", Qt::CaseInsensitive) == 0) pag["PREPAGO"] = "S";
  else if (TextoJson(m.Metodo.value("type")).compare("PENDING", Qt::CaseInsensitive) == 0) pag["PREPAGO"] = "N";
  pag["VALOR"] = FormatarValor(total).toDouble();
  pag["CODPAGVORSEL"] = "1";
  pag["TROCO"] = m.TemTroco ? m.TrocoPara : 0.0;
  pag["PLATAFORMA"] = P;
  return {pag};
}

// Whether any row (options included) names no product of the restaurant.
bool TemSemProduto(const std::vector<TOrderItem>& itens) {
  for (const TOrderItem& i : itens) {
    if (i.Campos.value("TIPO").toString().compare(TTipoItem::SemProduto, Qt::CaseInsensitive) == 0) return true;
    for (const TOrderItem& f : i.Filhos)
      if (f.Campos.value("TIPO").toString().compare(TTipoItem::SemProduto, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

TOpenDelivery::TPedidoMontadoOD TOpenDelivery::MontarPedidoOD(TDbConnection& conn, const QString& P,
                                                              const QJsonObject& o, bool teste) {
  TPedidoMontadoOD p;
  p.Id = TextoJson(Exigir(o, "id"));
  if (p.Id.trimmed().isEmpty()) throw TError("Pedido sem id");
  const QString displayId = TextoJson(Exigir(o, "displayId"));
  p.Tipo = TextoJson(Exigir(o, "type"));
  QVariantMap h = ColunasCliente(o, displayId);
  p.TipoAtendimento = Atendimento(o, p.Tipo, h);
  const TTotaisOD totais = Totais(o, p.Tipo);
  h.insert(totais.Colunas);
  h.insert(ColunasEndereco(o, P));
  p.Dados.Modo = teste ? TModoGravacao::Reimportar : TModoGravacao::Entrada;
  p.Dados.Cabecalho = h;
  // The products of every code come in one query.
  const auto produtos = LeituraPedido::TProdutosPedido::Carregar(conn, CodigosPedido(o));
  p.Dados.Itens = Itens(o, produtos, P);
  // The pricing reads no product again.
  p.Dados.SaboresQueContam = produtos.SaboresQueContam();
  p.Dados.Pagamentos = Pagamentos(conn, o, p.Tipo, totais.Metodo, P);
  return p;
}

class TOpenDelivery::TEntrada final : public TPassosEntrada {
public:
  TEntrada(TOpenDelivery& od, const QString& plataforma, bool teste) : F(od), P(plataforma), Teste(teste) {
    Plataforma = P;
    NomeRecusa = AcoesDe(P).Nome;
    MemoNaoImportado = false;
    ConexaoAposId = true;
  }
  QString Id(const QJsonObject& o) const override { return TextoJson(o.value("id")); }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& o) const override {
    TPedidoMontadoOD od = MontarPedidoOD(conn, P, o, Teste);
    TPedidoMontado p;
    p.Id = od.Id;
    p.Dados = std::move(od.Dados);
    p.Dados.Cabecalho["ETAPA"] = TEtapa::Importado;
    p.Dados.Cabecalho["MSGETAPA"] = "Armazenou o pedido";
    // Items and payment are checked by the stage validation after the
    // commit; amounts and quantities by the intake's order check.
    p.Dados.ValidacaoPropria = true;
    return p;
  }
  // The road writes no memo line for it.
  void AntesDeGravar(TAppContext*, const TPedidoMontado&, TModoEntrada) const override {}
  // One transaction: header (at stage 3), items, payment, print server and
  // flavour pricing. A failure leaves the placeholder as it was. Pricing
  // needs every row to name a product of the restaurant.
  void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada,
                      const QByteArray&) const override {
    TEstadoPedido::DefinirServidor(c, codMov);
    if (P != TPlataforma::MisterCheff && P != TPlataforma::DeliveryInBox && !TemSemProduto(p.Dados.Itens))
      CalcularValorSabores(c, codMov, p.Dados.SaboresQueContam ? &*p.Dados.SaboresQueContam : nullptr);
  }
  void Concluir(TAppContext*, TDbConnection& conn, const QJsonObject& o, const TPedidoMontado& p,
                const TResultadoEntrada& r, TModoEntrada) const override {
    if (!r.Novo() && !Teste) {
      // Stored before (or archived): nothing is written again. A row left at
      // stage 2 rests at 3 so the pipeline stops importing it.
      if (r.CodMov > 0) AtualizarEtapa(conn, p.Id, TEtapa::Importado, "Armazenou o pedido", "", P, TEtapa::JsonGravado);
      return;
    }
    TPedidoMontadoOD od;
    od.Id = p.Id;
    od.Tipo = TextoJson(o.value("type"));
    od.TipoAtendimento = p.Dados.Cabecalho.value("TIPOATENDIMENTO").toString();
    F.ValidarEAnunciar(conn, P, od, r.CodMov);
  }
  QString ErroPrefixo(const QString&) const override { return QStringLiteral("Erro (GetPedidoOD): "); }

private:
  TOpenDelivery& F;
  const QString P;
  const bool Teste;
};

bool TOpenDelivery::GetPedidoOD(const QString& plataforma, const QString& json, const QString& jsonTeste) {
  const bool teste = json == "TESTE1" || json == "TESTE2";
  return EntrarPedido(FContext, TEntrada(*this, plataforma, teste), (teste ? jsonTeste : json).toUtf8(),
                      teste ? TModoEntrada::Teste : TModoEntrada::Listagem)
      .Ok();
}

void TOpenDelivery::ValidarEAnunciar(TDbConnection& conn, const QString& P, const TPedidoMontadoOD& p, int codMov) {
  // The list, then the check, the alert and the acknowledgement.
  if (!p.TipoAtendimento.isEmpty() && p.TipoAtendimento != TTipoAtendimento::Mesa)
    FContext.Notificador.MostrarPedidoNovo(codMov, p.TipoAtendimento);
  QString idEvento;
  {
    QSqlQuery q = conn.Exec("select IDEVENTOPLATAFORMA from ifoodmovimento where COD=:cod;", {{":cod", codMov}});
    if (q.next()) idEvento = q.value(0).toString();
  }
  const QString validacao = ValidarPedido(conn, p.Id, P);
  if (validacao == "OK" || validacao == QString::fromUtf8("Itens não reconhecidos no pedido") || p.Tipo == "INDOOR") {
    AtualizarEtapa(conn, p.Id, TEtapa::Validado, "Pedido validado com sucesso!", "", P);
    AlertaPedidoNovo(FContext, codMov, AnuncioEtapa(P), &conn);
    if (!idEvento.isEmpty()) AckOD(P, idEvento, p.Id, "CREATED");
  } else {
    AtualizarEtapa(conn, p.Id, TEtapa::Importado, validacao, "", P);
    FContext.Pendentes.ListarPedidosPendentes(true);
  }
}
