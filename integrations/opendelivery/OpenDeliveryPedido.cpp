// Open Delivery order download (stage 1 -> 2) and import (stage 2 -> 3/4).
#include "integrations/opendelivery/OpenDelivery.h"

#include "core/Acceptance.h"
#include "core/Clock.h"
#include "core/Connection.h"
#include "core/Errors.h"
#include "core/HttpClient.h"
#include "core/ImportHelpers.h"
#include "core/IniFile.h"
#include "core/JsonTable.h"
#include "core/Log.h"
#include "core/OrderStore.h"
#include "core/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"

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

// The date and time as written in the platform's ISO text (no zone shift).
QDateTime DataHora(const QJsonValue& v) {
  const QString t = TextoJson(v).trimmed();
  const QDateTime dt = QDateTime::fromString(t.left(19), "yyyy-MM-ddTHH:mm:ss");
  if (!dt.isValid()) throw TError("Data inválida no pedido: " + t);
  return dt;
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

struct TImportado {
  QString Id, DisplayId, Tipo, TipoAtendimento, Cliente;
  double Total = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Download

bool TOpenDelivery::GetPedidoCompletoOD(const QString& plataforma, const QString& codPedido) {
  if (FContext.Estado.lsToken.Value(ChaveToken(plataforma)).isEmpty()) return false;
  const TParametrosOD p = Parametros(plataforma);
  if (!p.TemPedido) return false;
  THttpResponse resp;
  try {
    resp = THttpClient::Send(Requisicao("GET", Url(p.UrlBase, p.PrefixoPedido, {"orders", codPedido}), plataforma));
  } catch (const std::exception& e) {
    resp.Error = QString::fromUtf8(e.what());
  }
  if (resp.StatusCode == 0) {
    GravarLogSeguro(codPedido, "Download do JSON completo | erro: " + resp.Error, "", plataforma);
    FContext.Janela.MemoAdd("MemoLogAF", TClock::TextoMemo() + " - (" + plataforma + ") - Erro: " + resp.Error);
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
  try {
    GravarJsonArquivo(formatado, codPedido, plataforma);
    const QString armazenar = LerIni("GERAL", "ARMAZENARJSONLOGBANCO");
    if (armazenar.isEmpty() || armazenar == "S") GravarJsonPedido(formatado, codPedido, plataforma);
    GravarLogSeguro(codPedido, "Request de pedido completo JSON | \r" + formatado, "200", plataforma);
    // Only over stage 1: a late reply never puts an imported order back.
    AtualizarEtapa(codPedido, TEtapa::JsonGravado, "Pegou o JSON e armazenou", formatado, plataforma,
                   TEtapa::Placeholder);
    return true;
  } catch (const std::exception& e) {
    GravarLogSeguro(codPedido, QString("Download do JSON completo | erro: ") + e.what(), "", plataforma);
    return false;
  }
}

// ---------------------------------------------------------------------------
// Import

bool TOpenDelivery::GetPedidoOD(const QString& plataforma, const QString& json, const QString& jsonTeste) {
  const bool teste = json == "TESTE1" || json == "TESTE2";
  QString codPedido;
  try {
    const QJsonDocument doc = QJsonDocument::fromJson((teste ? jsonTeste : json).toUtf8());
    if (!doc.isObject()) throw TError("JSON do pedido inválido");
    codPedido = TextoJson(doc.object().value("id"));
    auto conn = TConnection::CreateConnection(IPServer());
    return ImportarPedido(*conn, plataforma, teste ? jsonTeste : json, teste);
  } catch (const TPedidoIncompleto& e) {
    TVerificacaoPedido::RelatarPedidoRecusado(&FContext.Janela, plataforma, codPedido, e, "Erro (GetPedidoOD): ");
  } catch (const TDatabaseError& e) {
    GravarLogSeguro(codPedido, "Erro (GetPedidoOD): " + e.Message(), e.Code(), plataforma);
  } catch (const std::exception& e) {
    GravarLogSeguro(codPedido, QString("Erro (GetPedidoOD): ") + e.what(), "", plataforma);
  }
  return false;
}

bool TOpenDelivery::ImportarPedido(TDbConnection& conn, const QString& P, const QString& json, bool teste) {
  const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
  TImportado imp;
  imp.Id = TextoJson(Exigir(o, "id"));
  if (imp.Id.trimmed().isEmpty()) throw TError("Pedido sem id");
  imp.DisplayId = TextoJson(Exigir(o, "displayId"));
  imp.Tipo = TextoJson(Exigir(o, "type"));
  const QDateTime dataPedido = DataHora(Exigir(o, "createdAt"));

  QVariantMap h;
  h["CODPEDIDOCURTO"] = imp.DisplayId;
  h["STATUS"] = TStatusPedido::Pendente;
  h["DATAHORAPEDIDO"] = dataPedido;
  if (Tem(o, "customer.name"))
    imp.Cliente = CortarTexto(TextoJson(Membro(o, "customer.name")), 44), h["CLIENTE"] = imp.Cliente;
  if (Tem(o, "customer.documentNumber")) h["NDOC"] = TextoJson(Membro(o, "customer.documentNumber"));
  if (Tem(o, "customer.id")) h["CODCLIIFOOD"] = TextoJson(Membro(o, "customer.id"));
  if (Tem(o, "customer.phone.number")) {
    const QString fone = RemoverCaracteresEspeciais(TextoJson(Membro(o, "customer.phone.number"))).trimmed();
    h["DDD"] = fone.mid(2, 2);
    h["FONE"] = fone.mid(4, 5) + "-" + fone.mid(9, 5);
  }
  if (Tem(o, "extraInfo")) h["OBS"] = TextoJson(Membro(o, "extraInfo"));

  // Service type.
  QVariant entrega = QVariant(QMetaType(QMetaType::QDateTime));
  if (imp.Tipo == "DELIVERY") {
    const QString timing = Tem(o, "orderTiming") ? TextoJson(Membro(o, "orderTiming")) : QString();
    if (timing == "INSTANT" || timing == "SCHEDULED") {
      imp.TipoAtendimento = timing == "INSTANT" ? TTipoAtendimento::Imediato : TTipoAtendimento::Agendado;
      h["ENTREGAR"] = "S";
      h["TIPOPEDIDO"] = TTipoPedido::Entregar;
      entrega = DataHora(Exigir(o, "delivery.estimatedDeliveryDateTime"));
    }
  } else if (imp.Tipo == "TAKEOUT") {
    imp.TipoAtendimento = TTipoAtendimento::Imediato;
    h["ENTREGAR"] = "N";
    h["TIPOPEDIDO"] = TTipoPedido::Retirar;
    entrega = DataHora(Exigir(o, "takeout.takeoutDateTime"));
  } else if (imp.Tipo == "INDOOR") {
    const QString comanda = TextoJson(Exigir(o, "comanda"));
    const QString mesa = TextoJson(Exigir(o, "mesa"));
    h["ENTREGAR"] = "N";
    h["TIPOPEDIDO"] = TTipoPedido::Local;
    if (!comanda.isEmpty() && !mesa.isEmpty()) {
      imp.TipoAtendimento = TTipoAtendimento::ComandaMesa;
      h["MESA"] = mesa;
      h["COMANDA"] = comanda;
    } else if (!mesa.isEmpty()) {
      imp.TipoAtendimento = TTipoAtendimento::Mesa;
      h["MESA"] = mesa;
    } else {
      imp.TipoAtendimento = TTipoAtendimento::Comanda;
      h["COMANDA"] = comanda;
    }
  }
  h["DATAHORAENTREGA"] = entrega;
  if (!imp.TipoAtendimento.isEmpty()) h["TIPOATENDIMENTO"] = imp.TipoAtendimento;

  // Amounts.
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
  const QJsonObject metodo = Membro(o, "payments.methods").toArray().first().toObject();
  const bool temTroco = metodo.contains("changeFor") && !TextoJson(metodo.value("changeFor")).isEmpty();
  const double trocoPara = temTroco ? Num(metodo.value("changeFor")) : 0;
  if (imp.Tipo != "INDOOR" && temTroco && trocoPara > 0)
    h["TROCO"] = trocoPara - Num(metodo.value("value"));

  // Address.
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

  TOrderData data;
  data.Modo = teste ? TModoGravacao::Reimportar : TModoGravacao::Entrada;
  data.Cabecalho = h;

  // Items and options, in JSON order. An option of a product (TIPO "P") is a
  // row of its own that the next flavours and additionals hang under. The
  // products of every code come in one query.
  const auto produtos = LeituraPedido::TProdutosPedido::Carregar(conn, CodigosPedido(o));
  for (const QJsonValue& vi : Membro(o, "items").toArray()) {
    const QJsonObject item = vi.toObject();
    const QString codigoTexto = TextoJson(item.value("externalCode")).trimmed();
    const QString codigo = CodigoInteiro(codigoTexto.isEmpty() ? QString("0") : codigoTexto);
    const QString prodModo = codigo.isEmpty() ? QString() : produtos.ProdModoInteiro(codigo);
    const double quant = TVerificacaoPedido::LerQuantidade(item.value("quantity"), "quantity");
    TOrderItem linha;
    QVariantMap& c = linha.Campos;
    c["NOME"] = TextoJson(item.value("name"));
    c["QUANT"] = quant;
    c["CODCARDAPIO"] = codigo.isEmpty() ? 0 : codigo.toLongLong();
    c["TIPO"] = codigo.isEmpty() ? TTipoItem::SemProduto : produtos.TipoProduto(codigo);
    c["PLATAFORMA"] = P;
    c["IDITEMPLATAFORMA"] = TextoJson(item.value("id"));
    if (item.contains("specialInstructions")) c["OBS"] = TextoJson(item.value("specialInstructions"));
    if (QStringList{"M", "S", "N", "T"}.contains(prodModo))
      c["VALOR"] = FormatarValor(TVerificacaoPedido::ValorLinha(quant, Num(Membro(item, "unitPrice.value"))));
    if (prodModo == "N" || prodModo == "T") c["IFOOD"] = "N";
    if (prodModo == "M" || prodModo == "S") {
      c["IFOOD"] = "S";
      c["PRODMODO"] = prodModo;
      c["CALCPRECOPROD"] = "S";
    }
    data.Itens.push_back(linha);
    size_t pai = data.Itens.size() - 1;

    const QJsonArray opcoes = item.value("options").toArray();
    bool comNome = false;
    for (const QJsonValue& v : opcoes) comNome = comNome || v.toObject().contains("name");
    if (!comNome) continue;
    for (const QJsonValue& vo : opcoes) {
      const QJsonObject op = vo.toObject();
      QString codOp = TextoJson(Exigir(op, "externalCode")).remove('\'').trimmed();
      if (codOp.isEmpty()) codOp = "0";
      const QString codOpInt = CodigoInteiro(codOp);
      const double quantOp = TVerificacaoPedido::LerQuantidade(Exigir(op, "quantity"), "quantity");
      const double unit = Num(Exigir(op, "unitPrice.value"));
      TOrderItem ol;
      QVariantMap& oc = ol.Campos;
      const QString tipo = codOpInt.isEmpty() ? TTipoItem::SemProduto : produtos.TipoProduto(codOpInt);
      oc["NOME"] = TextoJson(Exigir(op, "name"));
      oc["VALOR"] = FormatarValor(TVerificacaoPedido::ValorLinha(P == TPlataforma::MisterCheff ? quantOp : quant, unit));
      oc["QUANT"] = quantOp;
      oc["CODCARDAPIO"] = codOpInt.isEmpty() ? 0 : codOpInt.toLongLong();
      oc["TIPO"] = tipo;
      oc["PLATAFORMA"] = P;
      oc["IDITEMPLATAFORMA"] = TextoJson(Exigir(op, "id"));
      if (tipo == TTipoItem::Produto) {
        if (prodModo == "S") oc["CALCPRECOPROD"] = "S";
        data.Itens.push_back(ol);
        pai = data.Itens.size() - 1;
      } else if (tipo == TTipoItem::Complemento || tipo == TTipoItem::Adicional) {
        data.Itens[pai].Filhos.push_back(ol);
      } else {
        data.Itens.push_back(ol);
      }
    }
  }

  // Payment (none for eat-in orders).
  if (imp.Tipo != "INDOOR") {
    imp.Total = Num(Exigir(o, "total.orderAmount.value"));
    QVariantMap pag;
    const QString info = TextoJson(metodo.value("methodInfo"));
    if (!info.isEmpty()) {
      const QString maiusculo = info.toUpper();
      const int barra = maiusculo.indexOf('|');
      const QString code = barra >= 0 ? maiusculo.left(barra) : QString();
      pag["NOME"] = CortarTexto(barra >= 0 ? maiusculo.mid(barra + 1) : maiusculo, 20);
      pag["CODE"] = code;
      pag["TIPO"] = GetTipoPagamento(conn, code, P);
    }
    pag["VALORPAGO"] = temTroco && trocoPara > 0 ? trocoPara : FormatarValor(Num(Exigir(metodo, "value"))).toDouble();
    const QJsonObject pagamentos = Membro(o, "payments").toObject();
    if (pagamentos.contains("prepaid") && Num(pagamentos.value("prepaid")) > 0) pag["PREPAGO"] = "S";
    else if (pagamentos.contains("pending") && Num(pagamentos.value("pending")) > 0) pag["PREPAGO"] = "N";
    pag["VALOR"] = FormatarValor(imp.Total).toDouble();
    pag["CODPAGVORSEL"] = "1";
    pag["TROCO"] = temTroco ? trocoPara : 0.0;
    pag["PLATAFORMA"] = P;
    data.Pagamentos.push_back(pag);
  } else if (Tem(o, "total.orderAmount.value")) {
    imp.Total = Num(Membro(o, "total.orderAmount.value"));
  }

  // One transaction: header (at stage 3), items, payment, print server and
  // flavour pricing. A failure leaves the placeholder as it was. Pricing
  // needs every row to name a product of the restaurant.
  bool semProduto = false;
  for (const TOrderItem& i : data.Itens) {
    semProduto = semProduto || i.Campos.value("TIPO").toString().compare(TTipoItem::SemProduto, Qt::CaseInsensitive) == 0;
    for (const TOrderItem& f : i.Filhos)
      semProduto = semProduto || f.Campos.value("TIPO").toString().compare(TTipoItem::SemProduto, Qt::CaseInsensitive) == 0;
  }
  data.Cabecalho["ETAPA"] = TEtapa::Importado;
  data.Cabecalho["MSGETAPA"] = "Armazenou o pedido";
  TOrderWriter writer(conn);
  // Items and payment are checked by the stage validation below; amounts and
  // quantities here.
  data.ValidacaoPropria = true;
  TVerificacaoPedido::Exigir(data);
  const TGravacaoResultado r = writer.GravarPedido(imp.Id, P, data, [&](TDbConnection& c, int codMov) {
    DefinirServidorPedido(c, codMov);
    if (P != TPlataforma::MisterCheff && P != TPlataforma::DeliveryInBox && !semProduto) CalcularValorSabores(c, codMov);
  });
  if (!r.Novo && !teste) {
    // Stored before (or archived): nothing is written again. A row left at
    // stage 2 rests at 3 so the pipeline stops importing it.
    if (r.CodMov > 0) AtualizarEtapa(imp.Id, TEtapa::Importado, "Armazenou o pedido", "", P, TEtapa::JsonGravado, &conn);
    return true;
  }

  // The list, then the check, the alert and the acknowledgement.
  if (!imp.TipoAtendimento.isEmpty() && imp.TipoAtendimento != TTipoAtendimento::Mesa)
    FContext.Janela.MostrarPedidoNovo(r.CodMov, imp.TipoAtendimento);
  QString idEvento;
  {
    QSqlQuery q = conn.Exec("select IDEVENTOPLATAFORMA from ifoodmovimento where COD=:cod;", {{":cod", r.CodMov}});
    if (q.next()) idEvento = q.value(0).toString();
  }
  const QString validacao = ValidarPedido(conn, imp.Id, P);
  if (validacao == "OK" || validacao == QString::fromUtf8("Itens não reconhecidos no pedido") || imp.Tipo == "INDOOR") {
    AtualizarEtapa(imp.Id, TEtapa::Validado, "Pedido validado com sucesso!", "", P, 0, &conn);
    AlertaPedidoNovo(FContext.Janela, r.CodMov, AnuncioEtapa(P));
    if (!idEvento.isEmpty()) AckOD(P, idEvento, imp.Id, "CREATED");
  } else {
    AtualizarEtapa(imp.Id, TEtapa::Importado, validacao, "", P, 0, &conn);
    FContext.Janela.ListarPedidosPendentes(true);
  }
  return true;
}
