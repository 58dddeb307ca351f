#include "integrations/ifood/IfoodPedido.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Clock.h"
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
#include "integrations/ifood/Ifood.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

namespace {

const QString kIF = TPlataforma::IFood;

using LeituraPedido::Membro;
using LeituraPedido::Num;
using LeituraPedido::CodigoCardapioOuNulo;
using LeituraPedido::Tem;

// A quantity, bounded (TVerificacaoPedido::LerQuantidade) so that products
// of two stay exact; the fraction dropped as the coding asks.
int Inteiro(const QJsonValue& v) { return static_cast<int>(TVerificacaoPedido::LerQuantidade(v, "quantity")); }
double ValorLinha(double q, double preco) { return TVerificacaoPedido::ValorLinha(q, preco); }

// A text column value cut to its width; empty stays empty text.
QVariant Corte(const QString& s, int largura) {
  const QString r = CortarTexto(s, largura);
  return r.isNull() ? QVariant(QStringLiteral("")) : QVariant(r);
}

// Codes of an externalCode as the import looks them up.
QString CodigoExterno(const QJsonObject& o) { return o.contains("externalCode") ? TextoJson(o.value("externalCode")) : "0"; }

// Builds the item rows of one order, following the restaurant's coding of
// marker items ("F") and combos ("COMBO", "COMBO.<mark>").
class TMontadorItens {
public:
  TMontadorItens(const TProdutosIF& produtos, std::vector<TOrderItem>& itens, QStringList& avisos)
      : FProdutos(produtos), FItens(itens), FAvisos(avisos) {}

  void Item(const QJsonObject& item);
  void CalcularPais();

private:
  TOrderItem Linha(const QString& nome, const QVariant& valor, const QVariant& quant, const QString& codigo,
                   const QString& obs, const QString& tipo) const {
    TOrderItem r;
    r.Campos = {{"NOME", Corte(nome, 100)}, {"VALOR", valor},       {"QUANT", quant},
                {"CODCARDAPIO", CodigoCardapioOuNulo(codigo)}, {"OBS", Corte(obs, 255)},
                {"TIPO", tipo},                 {"PLATAFORMA", kIF}};
    return r;
  }
  void Topo(TOrderItem r, bool tornaPai) {
    FItens.push_back(std::move(r));
    if (tornaPai) FPai = int(FItens.size()) - 1;
  }
  void Filho(TOrderItem r) {
    if (FPai < 0) {
      FItens.push_back(std::move(r));
      return;
    }
    FItens[FPai].Filhos.push_back(std::move(r));
  }
  void Combo(const QJsonObject& item, int Q, const QString& obsItem);

  const TProdutosIF& FProdutos;
  std::vector<TOrderItem>& FItens;
  QStringList& FAvisos;
  int FPai = -1;        // index of the top-level row children hang under
  QString FMarca;       // a combo's pricing mark; kept from item to item as the coding asks
};

void TMontadorItens::Item(const QJsonObject& item) {
  const QString ext = CodigoExterno(item);
  bool marcador = false, combo = false;
  QString codigo = ext;
  if (ext == "F") {
    marcador = true;
    codigo = "0";
  } else if (ext == "COMBO") {
    combo = true;
    codigo = "0";
  } else if (ext.contains("COMBO")) {
    combo = true;
    if (ext.count('.') == 1) FMarca = ext.section('.', 1).trimmed();
    codigo = "0";
  } else {
    FMarca.clear();
  }
  codigo = SomenteNumeros(codigo);
  // The product's mode by the number of its code, with or without leading zeros.
  const QString prodModo = FProdutos.ProdModoInteiro(codigo);
  const int Q = Inteiro(item.value("quantity"));
  const double quantidade = TVerificacaoPedido::LerQuantidade(item.value("quantity"), "quantity");
  const QString obsItem = TextoJson(item.value("observations"));
  const QString nomeItem = TextoJson(item.value("name"));

  if (combo) return Combo(item, Q, obsItem);

  double valor;
  if (marcador) valor = 0;
  else if (prodModo == "S") valor = ValorLinha(quantidade, Num(item.value("unitPrice"), "unitPrice"));
  else if (prodModo == "M") valor = ValorLinha(quantidade, Num(item.value("optionsPrice"), "optionsPrice"));
  else valor = ValorLinha(quantidade, Num(item.value("unitPrice"), "unitPrice"));

  TOrderItem principal = Linha(nomeItem, FormatarValor(valor), quantidade, codigo, codigo != "0" ? obsItem : QString(),
                               marcador ? "F" : FProdutos.Tipo(codigo));
  principal.Campos["IFOOD"] = (prodModo == "M" || prodModo == "S") ? "S" : "N";
  if (prodModo == "S") {
    principal.Campos["PRODMODO"] = "S";
    principal.Campos["CALCPRECOPROD"] = "S";
  }
  Topo(std::move(principal), true);

  for (const QJsonValue& ov : item.value("options").toArray()) {
    const QJsonObject o = ov.toObject();
    const QString codOpcao = SomenteNumeros(CodigoExterno(o));
    const QString W = TextoJson(o.value("observations"));
    const int q = Inteiro(o.value("quantity"));
    double v;
    if (marcador) v = ValorLinha(double(q) * Q, Num(o.value("unitPrice"), "unitPrice"));
    else if (prodModo == "S") v = ValorLinha(q, Num(o.value("price"), "price"));
    else if (prodModo == "M") v = ValorLinha(double(q) * Q, Num(o.value("price"), "price"));
    else v = ValorLinha(double(q) * Q, Num(o.value("unitPrice"), "unitPrice"));
    const QString obs = (codigo == "0" && !obsItem.isEmpty() && codOpcao != "0" && W.isEmpty()) ? obsItem : W;
    const QString tipo = FProdutos.Tipo(codOpcao);
    TOrderItem linha = Linha(TextoJson(o.value("name")), v, qint64(q) * Q, codOpcao, obs, tipo);
    // An option that is itself a product starts a new group at the top.
    if (tipo == "P") Topo(std::move(linha), true);
    else Filho(std::move(linha));
  }
}

void TMontadorItens::Combo(const QJsonObject& item, int Q, const QString& obsItem) {
  int G = 1, P = 0;
  const bool marca1 = FMarca == "1";
  for (const QJsonValue& ov : item.value("options").toArray()) {
    const QJsonObject o = ov.toObject();
    const QStringList partes = CodigoExterno(o).split('.');
    const int quantOpcao = Inteiro(o.value("quantity"));
    const QString obsOpcao = TextoJson(o.value("observations"));
    const QString nome = TextoJson(o.value("name"));
    if (partes.size() == 2) {
      const QString B = partes[1];
      const double v = (marca1 && P == 0) ? ValorLinha(Q, Num(item.value("unitPrice"), "unitPrice"))
                                          : ValorLinha(double(quantOpcao) * Q, Num(o.value("unitPrice"), "unitPrice"));
      const QString obs = (marca1 && P == 0 && !obsItem.isEmpty()) ? obsItem : obsOpcao;
      Topo(Linha(nome, v, qint64(quantOpcao) * Q, B, obs, FProdutos.Tipo(B)), false);
    } else if (partes.size() == 3) {
      const QString B = partes[1], C = partes[2];
      bool ok = false;
      const int A = partes[0].trimmed().toInt(&ok);
      // A group that is not a number ends this item's options; the order goes on.
      if (!ok) break;
      if (A == G) {
        const TProdutosIF::TProduto* prod = FProdutos.Vivo(B);
        if (!prod) {
          FAvisos << "Produto " + B + " do combo " + TextoJson(item.value("name")) + " não cadastrado; opção " + nome +
                         " não importada";
        } else {
          const double vp = marca1 ? ValorLinha(Q, Num(item.value("price"), "price")) : ValorLinha(Q, prod->Preco);
          TOrderItem linha = Linha(prod->Nome, vp, qint64(quantOpcao) * Q, B, obsItem, FProdutos.Tipo(B));
          linha.Campos["PRODMODO"] = prod->ProdModo.isEmpty() ? NuloTexto() : QVariant(prod->ProdModo);
          if (prod->ProdModo == "M" || prod->ProdModo == "S") {
            linha.Campos["IFOOD"] = "S";
            linha.Campos["CALCPRECOPROD"] = "S";
          }
          Topo(std::move(linha), true);
          const double vs = marca1 ? ValorLinha(double(quantOpcao) * Q, Num(item.value("price"), "price"))
                                   : ValorLinha(double(quantOpcao) * Q, Num(o.value("unitPrice"), "unitPrice"));
          Filho(Linha(nome, vs, qint64(quantOpcao) * Q, C, obsOpcao, FProdutos.Tipo(C)));
          ++G;
        }
      } else {
        Filho(Linha(nome, ValorLinha(double(quantOpcao) * Q, Num(o.value("unitPrice"), "unitPrice")),
                    qint64(quantOpcao) * Q, C, obsOpcao, FProdutos.Tipo(C)));
      }
    } else {
      continue;
    }
    ++P;
  }
}

// A parent priced by its complements takes the sum of its options (the
// store's rule).
void TMontadorItens::CalcularPais() { TOrderStore::SomarOpcoesNosPais(FItens); }

}  // namespace

// ---------------------------------------------------------------------------

QStringList TProdutosIF::Codigos(const QJsonObject& pedido) {
  QSet<QString> codigos;
  for (const QJsonValue& iv : pedido.value("items").toArray()) {
    const QJsonObject item = iv.toObject();
    codigos.insert(SomenteNumeros(CodigoExterno(item)));
    for (const QJsonValue& ov : item.value("options").toArray()) {
      const QString ext = CodigoExterno(ov.toObject());
      codigos.insert(SomenteNumeros(ext));
      for (const QString& parte : ext.split('.')) codigos.insert(parte);
    }
  }
  codigos.insert("0");
  QStringList lista(codigos.begin(), codigos.end());
  lista.removeAll(QString());
  lista.sort();
  return lista;
}

TProdutosIF TProdutosIF::Carregar(TDbConnection& conn, const QJsonObject& pedido) {
  return Ler<TProdutosIF>(conn, CodigosConsulta(conn, Codigos(pedido)));
}

QDateTime DataHoraPedidoIF(const QString& iso) { return AjustarFuso(LerDataIso(iso)); }

namespace {

// Benefits and who pays them: iFood, the restaurant or a third party.
struct TBeneficiosIF {
  double Total = 0, Ifood = 0, Restaurante = 0, Externo = 0;
};

TBeneficiosIF BeneficiosIF(const QJsonObject& pedido) {
  TBeneficiosIF r;
  for (const QJsonValue& bv : pedido.value("benefits").toArray()) {
    const QJsonObject b = bv.toObject();
    for (const QJsonValue& sv : b.value("sponsorshipValues").toArray()) {
      const QJsonObject s = sv.toObject();
      const QString nome = TextoJson(s.value("name"));
      if (nome == "IFOOD") r.Ifood += Num(s.value("value"));
      else if (nome == "MERCHANT") r.Restaurante += Num(s.value("value"));
      else if (nome == "EXTERNAL") r.Externo += Num(s.value("value"));
    }
    r.Total += Num(b.value("value"));
  }
  return r;
}

// The last additional fee that names its type.
double TaxaAdicionalIF(const QJsonObject& pedido) {
  double taxa = 0;
  for (const QJsonValue& fv : pedido.value("additionalFees").toArray())
    if (fv.toObject().contains("type")) taxa = Num(fv.toObject().value("value"));
  return taxa;
}

// Every header column of the update, NULL unless a later step sets it.
QVariantMap CabecalhoNuloIF() {
  QVariantMap h;
  for (const char* c : {"CODPEDIDOCURTO", "PRODUTOS", "SERVICO", "DESCONTO", "TAXAS", "VALOR", "VALORPAGO",
                        "CODCLIIFOOD", "CLIENTE", "NDOC", "FONE", "IDPEDIDOTMP", "END", "NUM", "COMPL", "BAIRRO",
                        "CIDADE", "UF", "CEP", "REFERENCIA", "ENTREGAR", "TIPOATENDIMENTO", "OBS", "TIPOPEDIDO",
                        "DATAHORAENTREGA"})
    h.insert(c, NuloTexto());
  return h;
}

// Short code, amounts and the note (the restaurant's voucher, the pickup code).
void TotaisIF(const QJsonObject& pedido, const TBeneficiosIF& ben, double taxa, QVariantMap& h) {
  QString obs;
  if (ben.Restaurante > 0) obs += "Voucher Restaurante R$" + FormatarValor(ben.Restaurante);
  if (Tem(pedido, "delivery.pickupCode")) obs += "Código de Coleta: " + TextoJson(Membro(pedido, "delivery.pickupCode"));
  const QJsonObject T = pedido.value("total").toObject();
  const double orderAmount = Num(T.value("orderAmount"));
  h["CODPEDIDOCURTO"] = Corte(TextoJson(pedido.value("displayId")), 20);
  h["PRODUTOS"] = FormatarValor(Num(T.value("subTotal")));
  h["SERVICO"] = FormatarValor(Num(T.value("deliveryFee")) + taxa);
  h["DESCONTO"] = FormatarValor(ben.Restaurante);
  h["TAXAS"] = taxa;
  h["VALOR"] = FormatarValor(orderAmount + ben.Total);
  h["VALORPAGO"] = FormatarValor(orderAmount + ben.Total - ben.Restaurante);
  h["OBS"] = Corte(obs, -1);
}

// Now ("E") or scheduled ("A", with its delivery time).
QString AtendimentoIF(const QJsonObject& pedido, QVariantMap& h) {
  QString tipo = "E";
  if (TextoJson(pedido.value("orderTiming")) == "SCHEDULED") {
    tipo = "A";
    const QDateTime entrega = DataHoraPedidoIF(TextoJson(Membro(pedido, "schedule.deliveryDateTimeEnd")));
    h["DATAHORAENTREGA"] = entrega.isValid() ? QVariant(entrega) : NuloTexto();
  }
  h["TIPOATENDIMENTO"] = tipo;
  return tipo;
}

// Delivery, pickup, takeout or eat-in (at the counter or a table).
void TipoPedidoIF(const QJsonObject& pedido, QVariantMap& h) {
  const QString orderType = TextoJson(pedido.value("orderType"));
  if (orderType == "DELIVERY") {
    h["ENTREGAR"] = "S";
    h["TIPOPEDIDO"] = "ENTREGA";
  } else if (orderType == "PICKUP") {
    h["ENTREGAR"] = "N";
    h["TIPOPEDIDO"] = "LOCAL";
  } else if (orderType == "TAKEOUT") {
    h["ENTREGAR"] = "N";
    h["TIPOPEDIDO"] = "RETIRAR";
  } else if (orderType == "INDOOR") {
    h["ENTREGAR"] = "N";
    const QString modo = TextoJson(Membro(pedido, "indoor.mode"));
    if (modo == "DEFAULT") h["TIPOPEDIDO"] = "BALCAO";
    else if (modo == "TABLE") h["TIPOPEDIDO"] = Corte(TextoJson(Membro(pedido, "indoor.table")).toUpper(), 100);
  }
}

// The customer's columns; returns the whole name (the list card).
QString ClienteIF(const QJsonObject& pedido, QVariantMap& h) {
  const QJsonObject cli = pedido.value("customer").toObject();
  const QString nome = TextoJson(cli.value("name"));
  h["CODCLIIFOOD"] = Corte(TextoJson(cli.value("id")), 50);
  h["CLIENTE"] = NomeCliente(nome);
  h["NDOC"] = Corte(TextoJson(cli.value("documentNumber")), 20);
  QString fone = TextoJson(Membro(cli, "phone.number"));
  fone.remove(' ');
  h["FONE"] = Corte(fone.left(11).trimmed(), -1);  // empty text without a phone
  const QString localizador = TextoJson(Membro(cli, "phone.localizer"));
  if (!localizador.isEmpty()) {
    bool ok = false;
    const int v = localizador.trimmed().toInt(&ok);
    if (ok) h["IDPEDIDOTMP"] = v;
  }
  return nome;
}

void EnderecoIF(const QJsonObject& pedido, QVariantMap& h) {
  if (!pedido.value("delivery").isObject()) return;
  const QJsonObject e = Membro(pedido, "delivery.deliveryAddress").toObject();
  h["END"] = Corte(TextoJson(e.value("streetName")), 254);
  h["NUM"] = Corte(TextoJson(e.value("streetNumber")), 30);
  h["COMPL"] = Corte(TextoJson(e.value("complement")), 255);
  h["BAIRRO"] = Corte(TextoJson(e.value("neighborhood")), 60);
  h["CIDADE"] = Corte(TextoJson(e.value("city")), 50);
  h["UF"] = Corte(TextoJson(e.value("state")), 20);
  h["CEP"] = Corte(TextoJson(e.value("postalCode")), 9);
  h["REFERENCIA"] = Corte(TextoJson(e.value("reference")), -1);
}

// The payment rows of the methods, and what was paid without change (NC)
// and what the customer hands over for change (CF).
struct TPagamentosIF {
  std::vector<QVariantMap> Linhas;
  double NC = 0, CF = 0;
};

// The code of a method: method and type, and the card's brand.
QString CodigoMetodoIF(const QJsonObject& M, const QString& anterior) {
  if (!M.contains("method")) return anterior;
  const QString metodo = TextoJson(M.value("method"));
  const QString tipo = TextoJson(M.value("type"));
  if (metodo == "CASH") return metodo.left(3) + tipo.left(3);
  if (!M.value("card").isObject()) return (metodo.left(3) + tipo.left(3)).toUpper();
  return metodo.left(3) + tipo.left(3) + TextoJson(Membro(M, "card.brand")).remove(' ');
}

// Whether a method was paid already: by its own type ("ONLINE" / "OFFLINE")
// or prepaid flag; without either, by the order's prepaid text being "1".
bool MetodoPrepagoIF(const QJsonObject& M, bool prepagoPedido) {
  const QString tipo = TextoJson(M.value("type")).toUpper();
  const QJsonValue prepaid = M.value("prepaid");
  if (tipo == "ONLINE" || (prepaid.isBool() && prepaid.toBool())) return true;
  if (tipo == "OFFLINE" || prepaid.isBool()) return false;
  return prepagoPedido;
}

TPagamentosIF PagamentosIF(const QJsonObject& pedido) {
  TPagamentosIF r;
  QString code;
  const bool prepagoPedido = TextoJson(Membro(pedido, "payments.prepaid")) == "1";
  for (const QJsonValue& mv : Membro(pedido, "payments.methods").toArray()) {
    const QJsonObject M = mv.toObject();
    const bool prepago = MetodoPrepagoIF(M, prepagoPedido);
    const QString bandeira = TextoJson(Membro(M, "card.brand"));
    code = CodigoMetodoIF(M, code);
    const double valor = Num(M.value("value"));
    double C = 0;
    if (M.contains("cash")) {
      C = Num(Membro(M, "cash.changeFor"));
      r.CF += C;
    } else {
      r.NC += valor;
    }
    QVariantMap pg{{"NOME", Corte(TextoJson(M.value("method")), 150)},
                   {"CODE", Corte(code, 100)},
                   {"VALOR", FormatarValor(valor)},
                   {"VALORPAGO", C != 0 ? FormatarValor(C) : FormatarValor(valor)},
                   {"PREPAGO", prepago ? "S" : "N"},
                   {"CODPAGVORSEL", "1"},
                   {"TROCO", C},
                   {"PLATAFORMA", kIF}};
    if (M.value("card").isObject() && !bandeira.isEmpty()) pg["BANDEIRA"] = Corte(bandeira, 100);
    r.Linhas.push_back(pg);
  }
  return r;
}

// A voucher paid by iFood or a third party, as a prepaid payment row.
QVariantMap VoucherIF(const QString& nome, double valor) {
  return {{"NOME", nome},       {"CODE", nome},          {"VALOR", FormatarValor(valor)},
          {"VALORPAGO", FormatarValor(valor)}, {"PREPAGO", "S"}, {"CODPAGVORSEL", "1"},
          {"TROCO", 0},         {"PLATAFORMA", kIF},     {"TIPO", "D"}};
}

// Why an order cannot be built at all, or empty.
QString ErroPedidoIF(const QJsonObject& pedido) {
  if (!pedido.value("total").isObject()) return "Pedido sem o total no JSON";
  if (!Tem(pedido, "customer.id")) return "Não foi possivel importar o pedido, ID do cliente não localizado no JSON.";
  if (!pedido.value("items").isArray()) return "Pedido sem itens no JSON";
  return {};
}

}  // namespace

TPedidoIF MontarPedidoIF(const QJsonObject& pedido, const TProdutosIF& produtos) {
  TPedidoIF r;
  r.Erro = ErroPedidoIF(pedido);
  if (!r.Erro.isEmpty()) return r;
  const TBeneficiosIF ben = BeneficiosIF(pedido);
  const double taxa = TaxaAdicionalIF(pedido);
  QVariantMap& h = r.Dados.Cabecalho;
  h = CabecalhoNuloIF();
  TotaisIF(pedido, ben, taxa, h);
  r.TipoAtendimento = AtendimentoIF(pedido, h);
  TipoPedidoIF(pedido, h);
  r.Cliente = ClienteIF(pedido, h);
  EnderecoIF(pedido, h);

  r.Dados.ItensRecebidos = int(pedido.value("items").toArray().size());
  TMontadorItens montador(produtos, r.Dados.Itens, r.Avisos);
  for (const QJsonValue& iv : pedido.value("items").toArray()) montador.Item(iv.toObject());
  montador.CalcularPais();

  const TPagamentosIF pags = PagamentosIF(pedido);
  r.Dados.Pagamentos = pags.Linhas;
  if (ben.Ifood > 0) r.Dados.Pagamentos.push_back(VoucherIF("VOUCHER_IFOOD", ben.Ifood));
  if (ben.Externo > 0) r.Dados.Pagamentos.push_back(VoucherIF("VOUCHER_EXTERNAL", ben.Externo));

  // Change: what the customer hands over and what goes back.
  if (pags.CF > 0) {
    const double orderAmount = Num(pedido.value("total").toObject().value("orderAmount"));
    const double K = pags.NC + pags.CF;
    h["VALORPAGO"] = FormatarValor(ben.Total == 0 ? K : K + ben.Total - ben.Restaurante);
    h["TROCO"] = orderAmount < K ? QVariant(FormatarValor(K - orderAmount)) : NuloTexto();
  }
  return r;
}

// ---------------------------------------------------------------------------
// The import

class TIfood::TEntrada final : public TPassosEntrada {
public:
  TEntrada(TIfood& ifood, const QString& idPedido, const TEventoIF& evento, TPedidoIF& estado)
      : F(ifood), IdPedido(idPedido), Evento(evento), Estado(estado), Teste(idPedido == "TESTE") {
    Plataforma = kIF;
    Rotina = "GetPedidoIF30";
    IdAntesDeLer = IdPedido;
    MemoNaoImportado = false;
    DefinitivoDescartado = true;
  }

  QJsonObject Ler(TDbConnection* conn, const QByteArray& carregado, TModoEntrada) const override {
    QByteArray texto = carregado;
    if (!Teste) {
      // An id that cannot be stored is refused before its download.
      TOrderStore::ExigirCodigoPedido(*conn, IdPedido);
      const THttpResponse resp = F.FContext.Http.Send(
          F.RequisicaoJson("GET", MontarUrl(F.UrlBase(), {"order", "v1.0", "orders", IdPedido})));
      if (!resp.Ok()) {
        F.FEsperaDownload.Falhou(IdPedido);
        const QString erro = resp.DescricaoErro();
        F.Memo(MemoLogIF, TClock::TextoMemo() + " - Atenção ocorreu um erro no polling: " + erro);
        throw THttpError("Pedido " + IdPedido + " não obtido: " + erro, resp.StatusCode);
      }
      texto = resp.Body;
      const QString formatado = FormatarJSON(QString::fromUtf8(texto));
      F.FContext.Log.Limpar(MemoJSonPedidoIF);
      F.FContext.Log.Linha(MemoJSonPedidoIF, formatado);
      GuardarJsonArquivo(formatado, IdPedido, kIF, QStringLiteral("Erro (GetPedidoIF30): arquivo JSON não gravado: "));
      GuardarJsonPedido(formatado, IdPedido, kIF, *conn);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(texto);
    if (!doc.isObject()) {
      if (!Teste) F.FEsperaDownload.Falhou(IdPedido);
      throw TError("JSON do pedido " + IdPedido + " inválido");
    }
    if (!Teste) F.FEsperaDownload.Conseguiu(IdPedido);
    return doc.object();
  }
  // The JSON test window's order names itself (a blank id is refused under its own name).
  QString Id(const QJsonObject& pedido) const override { return TextoJson(pedido.value("id")); }
  TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& pedido) const override {
    const QString idPedido = Teste ? TextoJson(pedido.value("id")) : IdPedido;
    if (Teste && idPedido.trimmed().isEmpty()) throw TError("JSON do pedido sem id");
    const TProdutosIF produtos = TProdutosIF::Carregar(conn, pedido);
    Estado = MontarPedidoIF(pedido, produtos);
    for (const QString& aviso : Estado.Avisos)
      GravarLogSeguro(idPedido, "Importar pedido IFood | Pedido " + idPedido + ": " + aviso, "", kIF);
    if (!Estado.Erro.isEmpty()) {
      // An order without its customer's id is told once, naming it, as
      // any order that came in broken (it is fetched again later).
      if (!Tem(pedido, "customer.id")) throw TPedidoIncompleto(Estado.Erro);
      // Items that are not a list: a broken order, reported as the order check does.
      if (pedido.value("total").isObject() && Tem(pedido, "customer.id") && !pedido.value("items").isArray())
        throw TPedidoIncompleto("\"items\" não é uma lista");
      throw TError(Estado.Erro);
    }

    // The columns of the order's first sight.
    TPedidoMontado p;
    p.Id = idPedido;
    p.Dados = std::move(Estado.Dados);
    QVariantMap& h = p.Dados.Cabecalho;
    const QString dataTexto =
        Teste || Evento.CreatedAt.isEmpty() ? TextoJson(pedido.value("createdAt")) : Evento.CreatedAt;
    const QDateTime data = DataHoraPedidoIF(dataTexto);
    h["DATAHORAPEDIDO"] = data.isValid() ? QVariant(data) : NuloTexto();
    h["STATUSIFOOD"] = Teste || Evento.FullCode.isEmpty() ? QStringLiteral("PLACED") : Evento.FullCode;
    h["IDPEDIDO"] = Corte(Teste ? TextoJson(pedido.value("displayId")) : Evento.Id, 150);
    return p;
  }
  void AntesDeGravar(TAppContext*, const TPedidoMontado&, TModoEntrada) const override {}
  void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada,
                      const QByteArray&) const override {
    TEstadoPedido::DefinirServidor(c, codMov);
    // Rows priced from their complements only where a row asks for it.
    if (TemPrecoCalculado(p.Dados.Itens)) CalcularValorComposicao(c, codMov);
  }
  void AposCommit(TResultadoEntrada& res, const TPedidoMontado&, TModoEntrada) const override {
    res.TipoAtendimento = Estado.TipoAtendimento;
  }
  // An order stored before (another copy of the program took it in, or an
  // event came back) is neither announced nor accepted again.
  void JaGravadoNoTeste(TAppContext&, const TResultadoEntrada&) const override {}
  TAnuncio AnuncioDe(const TResultadoEntrada& res, TModoEntrada) const override {
    TAnuncio anuncio;
    anuncio.Titulo = "IFood";
    anuncio.TipoAtendimento = res.TipoAtendimento;
    // The list goes to (or stays on) deliveries, also for a scheduled order.
    anuncio.ListaSeNaoImediato = anuncio.AvisoAgendamento = true;
    // The poll shows one balloon for all its new orders.
    anuncio.Balao = false;
    anuncio.Som = !Teste;
    // A test import is the operator's to accept.
    anuncio.Aceitar = AceitarAoAnunciar && !Teste;
    return anuncio;
  }

  // The announcement starts the automatic accept (false: the caller does).
  bool AceitarAoAnunciar = true;

private:
  TIfood& F;
  const QString IdPedido;
  const TEventoIF Evento;
  TPedidoIF& Estado;
  const bool Teste;
};

TResultadoEntrada TIfood::GetPedidoIF30(const QString& IdPedido, const TEventoIF& evento, const QString& jsonCarregado,
                                        TDbConnection* conexao, bool aceitarAoAnunciar) {
  const bool teste = IdPedido == "TESTE";
  TPedidoIF estado;
  TEntrada entrada(*this, IdPedido, evento, estado);
  entrada.AceitarAoAnunciar = aceitarAoAnunciar;
  return EntrarPedido(FContext, entrada, jsonCarregado.toUtf8(),
                      teste ? TModoEntrada::Teste : TModoEntrada::Listagem, teste ? QString() : IdPedido, conexao);
}
