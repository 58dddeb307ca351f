/*
 * Turns one Anota AI order reply into a TPedidoAA: a header column map, a tree of item rows and a
 * list of payment rows. MontarPedidoAA fills the header in a fixed order (service type and dates,
 * totals, customer, address, service kind), then the items through TMontadorItensAA, then the
 * payments; Juntar lets a later step overwrite an earlier column. TMontadorItensAA writes flat
 * rows that point to their parent's index, shares its current parent row across all items of one
 * order, and builds the tree only at the end. TProdutosAA collects every code the reply names so
 * that the builder can look products up by text or by numeric value. A missing key or a malformed
 * value throws, so no partial order is returned.
 */
#include "integrations/anotaai/AnotaAiPedido.h"

#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/ImportHelpers.h"
#include "core/infra/JsonTable.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/Plataformas.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>
#include <cmath>

// The header's column list, given to TEstadoPedido::TextoCabecalho with the platform tag; in this
// file the result is only written to MemoLog, once for each order that is built.
const QString SqlCabecalhoAA = TEstadoPedido::TextoCabecalho(
    {"CODPEDIDOCURTO", "DATAHORAPEDIDO", "DATAHORAENTREGA", "PRODUTOS", "SERVICO", "VALOR", "VALORPAGO", "DESCONTO",
     "OBS", "CODCLIIFOOD", "CLIENTE", "NDOC", "DDD", "FONE", "STATUS", "END", "NUM", "COMPL", "REFERENCIA", "BAIRRO",
     "CIDADE", "UF", "CEP", "ENTREGAR", "TIPOATENDIMENTO", "TIPOPEDIDO"},
    QStringLiteral("AA"));
// Logged for each regular item row and each version 1 sub-item row. The row maps built here never
// set CODITEM, CODMOV or CODPAI; the parent link lives in the item tree instead.
const QString SqlItemAA = QStringLiteral(
    "INSERT INTO IFOODDETMOVIMENTO (CODITEM,CODMOV,NOME,VALOR,QUANT,CODCARDAPIO,CODPAI,OBS,IFOOD,TIPO,PLATAFORMA,"
    "PRODMODO,CALCPRECOPROD) VALUES (:CODITEM,:CODMOV,:NOME,:VALOR,:QUANT,:CODCARDAPIO,:CODPAI,:OBS,:IFOOD,:TIPO,"
    ":PLATAFORMA,:PRODMODO,:CALCPRECOPROD)");
// Logged once for each payment row that MontarPedidoAA returns.
const QString SqlPagamentoAA = QStringLiteral(
    "INSERT INTO IFOODPAGAMENTOS (CODMOV,NOME,CODE,VALOR,VALORPAGO,PREPAGO,CODPAGVORSEL,TROCO,PLATAFORMA,TIPO) "
    "VALUES (:CODMOV,:NOME,:CODE,:VALOR,:VALORPAGO,:PREPAGO,:CODPAGVORSEL,:TROCO,:PLATAFORMA,:TIPO)");

namespace {

// Written into PLATAFORMA on every item row (through Gravar) and on every payment row.
const QString kAA = TPlataforma::AnotaAi;

// ---- reading the reply -------------------------------------------------------

const QJsonValue& Exigir(const QJsonObject& o, const QString& chave, const QString& onde, QJsonValue& guarda) {
  if (!o.contains(chave)) throw TError("chave \"" + onde + chave + "\" ausente");
  guarda = o.value(chave);
  return guarda;
}

// Optional text: an absent key reaches TextoJson as an undefined value and raises nothing.
QString Texto(const QJsonObject& o, const QString& chave) { return TextoJson(o.value(chave)); }

QString TextoExigido(const QJsonObject& o, const QString& chave, const QString& onde = {}) {
  QJsonValue v;
  return TextoJson(Exigir(o, chave, onde, v));
}

// A number from a JSON number or a text with '.' as decimal separator.
double NumeroDe(const QJsonValue& v, const QString& nome) {
  if (v.isDouble()) return v.toDouble();
  if (v.isString()) {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) return d;
  }
  throw TPedidoIncompleto("\"" + nome + "\" não é um número: " + TextoJson(v));
}

// Required number: an absent key throws TError (from Exigir), and a value that is present but not
// a number throws TPedidoIncompleto.
double Numero(const QJsonObject& o, const QString& chave, const QString& onde = {}) {
  QJsonValue v;
  return NumeroDe(Exigir(o, chave, onde, v), onde + chave);
}

// A price key: 0 when the reply leaves it out (or null), an error when it
// holds something that is not a number.
double Preco(const QJsonObject& o, const QString& chave, const QString& onde = {}) {
  const QJsonValue v = o.value(chave);
  // An absent price and an explicit null both count as 0, so an optional price never stops the
  // order.
  if (v.isUndefined() || v.isNull()) return 0;
  return NumeroDe(v, onde + chave);
}

// An integer given as a number or as a text.
qlonglong Inteiro(const QJsonObject& o, const QString& chave, const QString& onde = {}) {
  QJsonValue v;
  Exigir(o, chave, onde, v);
  // "42" and 42 both give 42. A JSON 3.0 gives 3, while 3.5 throws.
  if (v.isString()) {
    bool ok = false;
    const qlonglong i = v.toString().trimmed().toLongLong(&ok);
    if (ok) return i;
  } else if (v.isDouble()) {
    const double d = v.toDouble();
    // Magnitudes of 1e15 and above are refused, so the cast to qlonglong keeps the exact value.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return qlonglong(d);
  }
  throw TPedidoIncompleto("\"" + onde + chave + "\" não é um número inteiro: " + TextoJson(v));
}

// A quantity: an integer bounded by TVerificacaoPedido::QuantidadeMaxima, so
// that products of two stay exact.
qlonglong Quantidade(const QJsonObject& o, const QString& chave, const QString& onde = {}) {
  const qlonglong q = Inteiro(o, chave, onde);
  // The bound applies to both signs. A negative quantity within the bound is accepted and passed
  // on unchanged.
  if (q > TVerificacaoPedido::QuantidadeMaxima || q < -TVerificacaoPedido::QuantidadeMaxima)
    throw TPedidoIncompleto("quantidade \"" + onde + chave + "\" " + QString::number(q) + " acima de " +
                            QString::number(TVerificacaoPedido::QuantidadeMaxima));
  return q;
}

// A text column value; empty stays empty text.
QVariant TextoColuna(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// CODCARDAPIO is an integer column: a code that is not an integer of its
// width is stored as NULL.
using LeituraPedido::CodigoCardapioOuNulo;

// The wall-clock time of an ISO text, moved by the installation's time zone.
QDateTime DataHoraAA(const QString& iso, const QString& nome) {
  // Text that LerDataIso cannot read gives an invalid QDateTime, which throws TError with the
  // key's name.
  const QDateTime dt = AjustarFuso(LerDataIso(iso));
  if (!dt.isValid()) throw TError("\"" + nome + "\" não é uma data: " + iso);
  return dt;
}

// "hh:mm" on a date.
QDateTime NaHora(const QDate& dia, const QString& hhmm, const QString& nome) {
  // Takes the first two characters as hours and characters 3–4 as minutes, without checking the
  // separator. "19:30" gives 19:30, and "19h30" passes too. "7:30" throws because "7:" is not a
  // number.
  bool okH = false, okM = false;
  const int h = hhmm.mid(0, 2).toInt(&okH);
  const int m = hhmm.mid(3, 2).toInt(&okM);
  const QTime hora(h, m, 0);
  if (!okH || !okM || !hora.isValid()) throw TError("\"" + nome + "\" não é uma hora: " + hhmm);
  return QDateTime(dia, hora);
}

// Only a JSON true or the text "true" (any case, trimmed) counts; the number 1 counts as false.
bool Verdadeiro(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  return v.isString() && v.toString().trimmed().compare("true", Qt::CaseInsensitive) == 0;
}

// ---- items -----------------------------------------------------------------------

// The item rows as they are written: each with the index of its parent row
// (-1: a top row). The tree for the writer is built at the end.
struct TLinhaAA {
  QVariantMap Campos;
  // An index into FLinhas. A parent is always written before its children, because Gravar only
  // ever receives an index it has already returned.
  int Pai = -1;
};

// Called once for each item of one order, in reply order. FLinhas and FPai persist across items,
// so rows from a bundle or a product sub-item can set the parent row that later rows hang under.
class TMontadorItensAA {
public:
  TMontadorItensAA(const TProdutosAA& produtos, int versao, const QString& idPedido, TPedidoAA& pedido)
      : FProdutos(produtos), FVersao(versao), FId(idPedido), FPedido(pedido) {}

  void Item(const QJsonObject& item);
  std::vector<TOrderItem> Arvore() const;

private:
  enum class TLayout { Regular, Combo, Promo, Flex };
  // Adds PLATAFORMA and returns the new row's index, which callers use as the parent for the rows
  // that follow.
  int Gravar(QVariantMap campos, int pai) {
    campos.insert("PLATAFORMA", kAA);
    FLinhas.push_back({std::move(campos), pai});
    return int(FLinhas.size()) - 1;
  }
  void SubitensV1(const QJsonObject& item, const QString& codigo, const QString& obsItem, const QString& prodModo, qlonglong Q);
  void SubitensV2(const QJsonObject& item, const QString& codigo, const QString& obsItem, const QString& prodModo, qlonglong Q);
  void Pacote(const QJsonObject& item, TLayout layout, const QString& obsItem, qlonglong Q);
  void Flex(const QJsonObject& item, const QString& obsItem, qlonglong Q);
  QVariant ValorPacote(const QJsonObject& sub, qlonglong Q) const;
  // Only collects a warning in FPedido.Avisos; the item goes on being imported.
  void Aviso(const QJsonObject& item, const QString& texto) {
    FPedido.Avisos << "Pedido " + FId + ", item " + Texto(item, "name") + ": " + texto;
  }

  const TProdutosAA& FProdutos;
  const int FVersao;
  const QString FId;
  TPedidoAA& FPedido;
  std::vector<TLinhaAA> FLinhas;
  int FPai = -1;  // the row new children hang under; none at the start of the order
};

// The externalId picks the layout: "F" (any case) is a marker row with code "0", value "0" and
// TIPO "F"; COMBO, PROMO and FLEX are bundles whose own code is "0"; any other id is a regular
// item. A missing externalId counts as "0".
void TMontadorItensAA::Item(const QJsonObject& item) {
  const QString ext = item.contains("externalId") ? Texto(item, "externalId") : QStringLiteral("0");
  const QString obsItem = Texto(item, "observation");
  const QString maiusculo = ext.toUpper();
  QString codigo = ext;
  bool marcador = false;
  TLayout layout = TLayout::Regular;
  if (maiusculo == "F") {
    marcador = true;
    codigo = "0";
  } else if (maiusculo == "COMBO" || maiusculo == "PROMO" || maiusculo == "FLEX") {
    layout = maiusculo == "COMBO" ? TLayout::Combo : maiusculo == "PROMO" ? TLayout::Promo : TLayout::Flex;
    codigo = "0";
  }
  // Empty when no live product has this code; the empty value falls into the non-M/S branches
  // below.
  const QString prodModo = FProdutos.ProdModoVivo(codigo);
  // Read before the layout branches, so a bad quantity fails bundles as well as regular items.
  const qlonglong Q = Quantidade(item, "quantity", "items.");

  if (layout == TLayout::Flex) return Flex(item, obsItem, Q);
  if (layout != TLayout::Regular) return Pacote(item, layout, obsItem, Q);

  // The regular row: an error here fails the whole order.
  QVariant valor = NuloTexto();
  if (marcador) valor = QStringLiteral("0");
  else if (prodModo == "M" || prodModo == "S") {
    if (FVersao == 1) valor = FormatarValor(Preco(item, "totalPrice", "items."));
    else if (FVersao == 2) valor = FormatarValor(Preco(item, "total", "items."));
  } else {
    if (FVersao == 1) valor = FormatarValor(Preco(item, "new_unitPrice", "items.") * double(Q));
    else if (FVersao == 2) valor = FormatarValor(Preco(item, "price", "items.") * double(Q));
  }
  // An item without a code keeps its note off its own row; SubitensV1 and SubitensV2 hand that
  // note down to coded sub-items that have none of their own.
  QVariantMap c{{"NOME", TextoColuna(TextoExigido(item, "name", "items."))},
                {"VALOR", valor},
                {"QUANT", Q},
                {"CODCARDAPIO", CodigoCardapioOuNulo(codigo)},
                {"OBS", TextoColuna(codigo != "0" ? obsItem : QString())},
                {"TIPO", marcador ? QStringLiteral("F") : FProdutos.Tipo(codigo)},
                {"CALCPRECOPROD", NuloTexto()}};
  // M and S are flagged as priced by the platform, and only M also sets CALCPRECOPROD.
  if (prodModo == "M") {
    c["IFOOD"] = "S";
    c["PRODMODO"] = "M";
    c["CALCPRECOPROD"] = "S";
  } else if (prodModo == "S") {
    c["IFOOD"] = "S";
    c["PRODMODO"] = "S";
  } else {
    c["IFOOD"] = "N";
    c["PRODMODO"] = "N";
  }
  FPedido.MemoLog << SqlItemAA;
  // Written as a top row and made the current parent, so the sub-items below attach to it.
  FPai = Gravar(std::move(c), -1);

  // For any other version the item gets no sub-item rows.
  if (FVersao == 1) SubitensV1(item, codigo, obsItem, prodModo, Q);
  else if (FVersao == 2) SubitensV2(item, codigo, obsItem, prodModo, Q);
}

// Flags of a priced sub-item row by price model and product type.
void Marcas(QVariantMap& c, const QString& modelo, const QString& tipo) {
  c["CALCPRECOPROD"] = NuloTexto();
  if (modelo == "M" && tipo == "P") {
    c["IFOOD"] = "S";
    c["PRODMODO"] = "M";
    c["CALCPRECOPROD"] = "S";
  } else if (modelo == "S" && tipo == "P") {
    c["IFOOD"] = "S";
    c["PRODMODO"] = "S";
  } else {
    c["IFOOD"] = "N";
    c["PRODMODO"] = "N";
  }
}

void TMontadorItensAA::SubitensV1(const QJsonObject& item, const QString& codigo, const QString& obsItem,
                                  const QString& prodModo, qlonglong Q) {
  const QJsonArray subs = item.value("subItems").toArray();
  // Counted before the loop so a flavour's share can be computed. Under model M a total of 30
  // split over 2 flavours gives 15 each. Every flavour row counts itself, so sabores is at least 1
  // whenever it divides.
  int sabores = 0;
  for (const QJsonValue& sv : subs)
    if (Texto(sv.toObject(), "externalCode") == "flavor") ++sabores;
  QString modelo = prodModo;
  int n = 0;
  try {
    for (const QJsonValue& sv : subs) {
      ++n;
      const QJsonObject s = sv.toObject();
      FPedido.MemoJson << " - " + Texto(s, "name") + " - " + Texto(s, "totalPrice");
      const QString cod = s.contains("externalId") ? Texto(s, "externalId") : QStringLiteral("0");
      const QString obs = Texto(s, "observation");
      const QString externo = Texto(s, "externalCode");
      // An item-level priceModel overrides the product's mode for every sub-item of that item.
      if (item.contains("priceModel")) modelo = Texto(item, "priceModel");
      const QString tipo = FProdutos.Tipo(cod);

      // The price depends on model and externalCode. Under S, flavours are free, extras take their
      // unit price and edges their total. Under M, edges and extras take the unit price. Any other
      // case takes new_totalPrice × Q.
      double valor;
      if (modelo == "M" && externo == "flavor") valor = Preco(s, "totalPrice", "subItems.") / sabores;
      else if (modelo == "M" && (externo == "edge" || externo == "extra")) valor = Preco(s, "new_unitPrice", "subItems.");
      else if (modelo == "S" && externo == "flavor") valor = 0;
      else if (modelo == "S" && externo == "extra") valor = Preco(s, "new_unitPrice", "subItems.");
      else if (modelo == "S" && externo == "edge") valor = Preco(s, "totalPrice", "subItems.");
      else valor = Preco(s, "new_totalPrice", "subItems.") * double(Q);

      QVariantMap c{{"NOME", TextoColuna(TextoExigido(s, "name", "subItems."))},
                    {"VALOR", FormatarValor(valor)},
                    {"QUANT", QString::number(Quantidade(s, "quantity", "subItems.") * Q)},
                    {"CODCARDAPIO", CodigoCardapioOuNulo(cod)},
                    {"TIPO", tipo}};
      Marcas(c, modelo, tipo);
      // A codeless item's note is handed to a coded sub-item only when that sub-item has no note
      // of its own.
      const bool herda = codigo == "0" && !obsItem.isEmpty() && cod != "0" && obs.isEmpty();
      c["OBS"] = TextoColuna(herda ? obsItem : obs);
      FPedido.MemoLog << SqlItemAA;
      Gravar(std::move(c), FPai);
    }
  } catch (const std::exception& e) {
    // A broken sub-item fails the whole order: nothing partial is stored or confirmed.
    throw TPedidoIncompleto(QString("item %1: subitem %2 inválido: %3").arg(Texto(item, "name")).arg(n).arg(e.what()));
  }
}

// Differs from version 1 in three ways: a product sub-item takes its mode from the numeric code
// lookup, the price is price × Q × the sub-item's quantity, and a product sub-item becomes the
// parent of the sub-items after it. No SQL line is logged here.
void TMontadorItensAA::SubitensV2(const QJsonObject& item, const QString& codigo, const QString& obsItem,
                                  const QString& prodModo, qlonglong Q) {
  QString modelo = prodModo;
  int n = 0;
  try {
    for (const QJsonValue& sv : item.value("subItems").toArray()) {
      ++n;
      const QJsonObject s = sv.toObject();
      FPedido.MemoJson << " - " + Texto(s, "name") + " - " + Texto(s, "total");
      const QString cod = s.contains("externalId") ? Texto(s, "externalId") : QStringLiteral("0");
      const QString obs = Texto(s, "observation");
      const QString externo = Texto(s, "externalCode");
      if (item.contains("priceModel")) modelo = Texto(item, "priceModel");
      const QString tipo = FProdutos.Tipo(cod);
      // Without an item-level priceModel, the mode set by a product sub-item carries over to the
      // sub-items after it.
      if (tipo == "P") modelo = FProdutos.ProdModoNumero(cod);

      const qlonglong quant = Quantidade(s, "quantity", "subItems.");
      double valor;
      // Extras use the unit price under S and the total under M. Otherwise price 2 with Q 2 and
      // quantity 3 gives 12.
      if (modelo == "S" && externo == "extra") valor = Preco(s, "price", "subItems.");
      else if (modelo == "M" && externo == "extra") valor = Preco(s, "total", "subItems.");
      else valor = Preco(s, "price", "subItems.") * double(Q) * double(quant);

      QVariantMap c{{"NOME", TextoColuna(TextoExigido(s, "name", "subItems."))},
                    {"VALOR", FormatarValor(valor)},
                    {"QUANT", QString::number(quant * Q)},
                    {"CODCARDAPIO", CodigoCardapioOuNulo(cod)},
                    {"TIPO", tipo}};
      Marcas(c, modelo, tipo);
      const bool herda = codigo == "0" && !obsItem.isEmpty() && cod != "0" && obs.isEmpty();
      c["OBS"] = TextoColuna(herda ? obsItem : obs);
      const int linha = Gravar(std::move(c), FPai);
      // A sub-item that is a product takes the following sub-items under it.
      if (tipo == "P") FPai = linha;
    }
  } catch (const std::exception& e) {
    // A broken sub-item fails the whole order: nothing partial is stored or confirmed.
    throw TPedidoIncompleto(QString("item %1: subitem %2 inválido: %3").arg(Texto(item, "name")).arg(n).arg(e.what()));
  }
}

// Sub-item quantity × item quantity × the sub-item's total: 2 × 1 × 5.0 gives 10. The result is an
// unformatted double, or NuloTexto for an unknown menu version.
QVariant TMontadorItensAA::ValorPacote(const QJsonObject& s, qlonglong Q) const {
  const double quant = double(Quantidade(s, "quantity", "subItems."));
  if (FVersao == 1) return quant * double(Q) * Preco(s, "totalPrice", "subItems.");
  if (FVersao == 2) return quant * double(Q) * Preco(s, "total", "subItems.");
  return NuloTexto();
}

// Reads each externalId as dotted parts. "A.B" writes a top row for code B. "G.P.S" belongs to
// group G: the first sub-item of the expected group writes the catalogue row for product P as a
// parent, with sub-item S under it. A code with any other number of parts writes nothing.
void TMontadorItensAA::Pacote(const QJsonObject& item, TLayout layout, const QString& obsItem, qlonglong Q) {
  (void)layout;  // COMBO and PROMO write the same rows
  int grupo = 1;
  int n = 0;
  try {
    for (const QJsonValue& sv : item.value("subItems").toArray()) {
      ++n;
      const QJsonObject s = sv.toObject();
      const QString cod = s.contains("externalId") ? Texto(s, "externalId") : QStringLiteral("0");
      const QStringList partes = cod.split('.');
      const qlonglong quant = Quantidade(s, "quantity", "subItems.") * Q;
      auto linhaSub = [&](const QString& codigo, int pai) {
        return Gravar({{"NOME", TextoColuna(TextoExigido(s, "name", "subItems."))},
                       {"VALOR", ValorPacote(s, Q)},
                       {"QUANT", quant},
                       {"CODCARDAPIO", CodigoCardapioOuNulo(codigo)},
                       {"OBS", TextoColuna(obsItem)},
                       {"TIPO", FProdutos.Tipo(codigo)}},
                      pai);
      };
      // Two parts: a top row with the second part's code; no parent is set.
      if (partes.size() == 2) {
        linhaSub(partes[1], -1);
        FPedido.Memo1 << partes[0] + "-" + partes[1];
      } else if (partes.size() == 3) {
        bool ok = false;
        const int A = partes[0].trimmed().toInt(&ok);
        // Any failure here is turned into TPedidoIncompleto by the catch below, so the whole order
        // stops.
        if (!ok) throw TError("grupo \"" + partes[0] + "\" não é um número");
        // Groups are expected in order from 1. For "1.10.55", "1.10.56", "2.20.57": the first
        // writes product 10 with 55 under it and moves grupo to 2; the second (1 ≠ 2) puts 56
        // under product 10; the third writes product 20 with 57 under it.
        if (A == grupo) {
          const TProdutosAA::TProduto* prod = FProdutos.Vivo(partes[1]);
          // An unknown product only warns. grupo does not advance, so the next sub-item with the
          // same group number tries the header row again.
          if (!prod) {
            Aviso(item, "produto do grupo " + partes[1] + " não cadastrado; subitem " + cod + " não importado");
          } else {
            // The header row's name, price and mode come from the catalogue, not the reply. An
            // empty mode is stored as null, and IFOOD and CALCPRECOPROD are left unset.
            FPai = Gravar({{"NOME", TextoColuna(prod->Nome)},
                           {"VALOR", prod->Preco},
                           {"QUANT", quant},
                           {"CODCARDAPIO", CodigoCardapioOuNulo(partes[1])},
                           {"PRODMODO", prod->ProdModo.isEmpty() ? NuloTexto() : QVariant(prod->ProdModo)},
                           {"OBS", TextoColuna(obsItem)},
                           {"TIPO", FProdutos.Tipo(partes[1])}},
                          -1);
            linhaSub(partes[2], FPai);
            ++grupo;
          }
        } else {
          // A group number other than the expected one attaches the sub-item to the current parent
          // row.
          linhaSub(partes[2], FPai);
        }
        // Memo1 receives the code parts of each two- or three-part sub-item.
        FPedido.Memo1 << partes[0] + "-" + partes[1] + "-" + partes[2];
      }
    }
  } catch (const std::exception& e) {
    // A broken sub-item fails the whole order: nothing partial is stored or confirmed.
    throw TPedidoIncompleto(QString("item %1: subitem %2 inválido: %3").arg(Texto(item, "name")).arg(n).arg(e.what()));
  }
}

// "P.n" writes a top product row and makes it the parent; "C.n" writes a row under the current
// parent; any other prefix is skipped. A third part "S" ("P.12.S") forces CALCPRECOPROD to S.
void TMontadorItensAA::Flex(const QJsonObject& item, const QString& obsItem, qlonglong Q) {
  int n = 0;
  try {
    for (const QJsonValue& sv : item.value("subItems").toArray()) {
      ++n;
      const QJsonObject s = sv.toObject();
      const QString cod = s.contains("externalId") ? Texto(s, "externalId") : QStringLiteral("0");
      const QStringList partes = cod.split('.');
      // split always returns at least one part, so partes[0] exists even for the code "0", which
      // is skipped here.
      if (partes[0] != "P" && partes[0] != "C") continue;
      if (partes.size() < 2) throw TError("código \"" + cod + "\" sem produto");
      QVariantMap c{{"NOME", TextoColuna(TextoExigido(s, "name", "subItems."))},
                    {"VALOR", ValorPacote(s, Q)},
                    {"QUANT", Quantidade(s, "quantity", "subItems.") * Q},
                    {"CODCARDAPIO", CodigoCardapioOuNulo(partes[1])},
                    {"OBS", TextoColuna(obsItem)},
                    {"TIPO", FProdutos.Tipo(partes[1])}};
      if (partes[0] == "P") {
        bool ok = false;
        // Only the product code of a "P" entry must be an integer; the codes of "C" entries are
        // not checked.
        partes[1].trimmed().toLongLong(&ok);
        if (!ok) throw TError("produto \"" + partes[1] + "\" não é um número");
        const QString pm = FProdutos.ProdModoNumero(partes[1]);
        if (pm == "M" || pm == "S") {
          c["IFOOD"] = "S";
          c["CALCPRECOPROD"] = "S";
        } else {
          c["IFOOD"] = "N";
        }
        // Sets the flag even when the product's mode is neither M nor S.
        if (partes.size() == 3 && partes[2] == "S") c["CALCPRECOPROD"] = "S";
        FPai = Gravar(std::move(c), -1);
      } else {
        Gravar(std::move(c), FPai);
      }
    }
  } catch (const std::exception& e) {
    // A broken sub-item fails the whole order: nothing partial is stored or confirmed.
    throw TPedidoIncompleto(QString("item %1: subitem %2 inválido: %3").arg(Texto(item, "name")).arg(n).arg(e.what()));
  }
}

// Groups child indices under each parent, then builds recursively from the top rows. Both top rows
// and children keep their write order, because the indices are visited in ascending order.
std::vector<TOrderItem> TMontadorItensAA::Arvore() const {
  std::vector<std::vector<int>> filhos(FLinhas.size());
  std::vector<int> topo;
  for (int i = 0; i < int(FLinhas.size()); ++i) {
    if (FLinhas[i].Pai < 0) topo.push_back(i);
    else filhos[FLinhas[i].Pai].push_back(i);
  }
  std::function<TOrderItem(int)> montar = [&](int i) {
    TOrderItem r;
    r.Campos = FLinhas[i].Campos;
    for (int f : filhos[i]) r.Filhos.push_back(montar(f));
    return r;
  };
  std::vector<TOrderItem> itens;
  for (int i : topo) itens.push_back(montar(i));
  return itens;
}

}  // namespace

// ---------------------------------------------------------------------------

QStringList TProdutosAA::Codigos(const QJsonObject& info) {
  QSet<QString> codigos;
  auto codigo = [](const QJsonObject& o) { return o.contains("externalId") ? TextoJson(o.value("externalId")) : "0"; };
  for (const QJsonValue& iv : info.value("items").toArray()) {
    const QJsonObject item = iv.toObject();
    codigos.insert(codigo(item));
    for (const QJsonValue& sv : item.value("subItems").toArray()) {
      const QString c = codigo(sv.toObject());
      codigos.insert(c);
      for (const QString& parte : c.split('.')) codigos.insert(parte);
    }
  }
  // Always present, because items without an externalId and all bundles look up "0".
  codigos.insert("0");
  // Numbers are also looked up in their plain form ("007" as "7").
  for (const QString& c : QStringList(codigos.begin(), codigos.end())) {
    bool ok = false;
    const qlonglong n = c.trimmed().toLongLong(&ok);
    if (ok) codigos.insert(QString::number(n));
  }
  QStringList lista(codigos.begin(), codigos.end());
  // Drops the empty code; QString() compares equal to "", so both null and empty entries go.
  lista.removeAll(QString());
  lista.sort();
  return lista;
}

// Queries only the codes gathered by Codigos, through CodigosConsulta and Ler.
TProdutosAA TProdutosAA::Carregar(TDbConnection& conn, const QStringList& codigos) {
  return Ler<TProdutosAA>(conn, CodigosConsulta(conn, codigos));
}

// Also indexes the mode by numeric value. When two codes share a value (such as "007" and "7"),
// the first one added keeps the entry.
void TProdutosAA::Adicionar(const QString& codPers, const TProduto& produto) {
  TProdutosPedido::Adicionar(codPers, produto);
  bool ok = false;
  const qlonglong n = codPers.trimmed().toLongLong(&ok);
  if (ok && !FProdModoNumero.contains(n)) FProdModoNumero.insert(n, produto.ProdModo);
}

// Empty when no live product has the code.
QString TProdutosAA::ProdModoVivo(const QString& codigo) const {
  const TProduto* p = Vivo(codigo);
  return p ? p->ProdModo : QString();
}

// A non-numeric code, or one not indexed, gives an empty mode.
QString TProdutosAA::ProdModoNumero(const QString& codigo) const {
  bool ok = false;
  const qlonglong n = codigo.trimmed().toLongLong(&ok);
  return ok ? FProdModoNumero.value(n) : QString();
}

// ---------------------------------------------------------------------------

namespace {

// Moves a step's columns into the header (a later step's value wins).
void Juntar(QVariantMap& cabecalho, const QVariantMap& colunas) {
  for (auto it = colunas.cbegin(); it != colunas.cend(); ++it) cabecalho.insert(it.key(), it.value());
}

struct TAtendimentoAA {
  QVariantMap Colunas;
  QString Tipo;  // "A" scheduled, "E" delivered now
};

// Dates and service type: the schedule's window, or the order's time and limit.
TAtendimentoAA AtendimentoAA(const QJsonObject& info) {
  TAtendimentoAA a;
  const QJsonObject agenda = info.value("schedule_order").toObject();
  if (agenda.contains("start")) {
    const QString dataTexto = Texto(agenda, "date");
    // The zero date of the restaurant system when the schedule has no date.
    const QDate dia = agenda.contains("date") ? DataHoraAA(dataTexto, "schedule_order.date").date() : QDate(1899, 12, 30);
    a.Colunas["DATAHORAPEDIDO"] = NaHora(dia, Texto(agenda, "start"), "schedule_order.start");
    a.Colunas["DATAHORAENTREGA"] = NaHora(dia, TextoExigido(agenda, "end", "schedule_order."), "schedule_order.end");
    a.Tipo = "A";
  } else {
    a.Colunas["DATAHORAPEDIDO"] = DataHoraAA(TextoExigido(info, "createdAt"), "createdAt");
    a.Colunas["DATAHORAENTREGA"] = DataHoraAA(TextoExigido(info, "time_max"), "time_max");
    a.Tipo = "E";
  }
  a.Colunas["TIPOATENDIMENTO"] = a.Tipo;
  // Every built order starts with STATUS "P".
  a.Colunas["STATUS"] = "P";
  return a;
}

struct TTotaisAA {
  QVariantMap Colunas;
  double Total = 0;  // what the customer pays ("total")
};

// Amounts: products, fee, discounts, what is paid; and the order's note.
TTotaisAA TotaisAA(const QJsonObject& info) {
  TTotaisAA t;
  QJsonValue guarda;
  double descontos = 0;
  // A "discounts" value that is not an array reads as empty, so the discount is 0; entries without
  // "amount" are skipped.
  for (const QJsonValue& dv : Exigir(info, "discounts", {}, guarda).toArray()) {
    const QJsonObject d = dv.toObject();
    if (d.contains("amount")) descontos += Numero(d, "amount", "discounts.");
  }
  t.Total = Numero(info, "total");
  const double taxa = Numero(info, "deliveryFee");
  QVariantMap& h = t.Colunas;
  h["PRODUTOS"] = FormatarValor(t.Total + descontos - taxa);
  h["SERVICO"] = FormatarValor(taxa);
  h["VALOR"] = FormatarValor(t.Total + descontos);
  h["VALORPAGO"] = FormatarValor(t.Total);
  // A total discount of zero or less is stored as null.
  h["DESCONTO"] = descontos > 0 ? QVariant(descontos) : NuloTexto();
  // A payment with change can overwrite TROCO later, since PagamentosAA's columns are joined after
  // these.
  h["TROCO"] = NuloTexto();
  h["OBS"] = TextoColuna(Texto(info, "observation"));
  return t;
}

struct TClienteAA {
  QVariantMap Colunas;
  QString Nome;  // whole name
};

TClienteAA ClienteAA(const QJsonObject& info) {
  // "customer" must be an object; its "id" and "name" are required, while the tax number and the
  // phone are optional.
  if (!info.value("customer").isObject()) throw TError("chave \"customer\" ausente");
  const QJsonObject cli = info.value("customer").toObject();
  TClienteAA c;
  c.Colunas["CODCLIIFOOD"] = TextoColuna(TextoExigido(cli, "id", "customer."));
  c.Nome = TextoExigido(cli, "name", "customer.");
  c.Colunas["CLIENTE"] = TextoColuna(NomeCliente(c.Nome));
  c.Colunas["NDOC"] = TextoColuna(Texto(cli, "taxPayerIdentificationNumber"));
  QString ddd, fone;
  SepararTelefone(Texto(cli, "phone"), ddd, fone);
  c.Colunas["DDD"] = TextoColuna(ddd);
  c.Colunas["FONE"] = TextoColuna(fone);
  return c;
}

// The delivery address (null columns for an order without one).
QVariantMap EnderecoAA(const QJsonObject& info) {
  QVariantMap h;
  // All eight columns are set to null first, so an order without an address still carries every
  // key.
  for (const char* c : {"END", "NUM", "COMPL", "REFERENCIA", "BAIRRO", "CIDADE", "UF", "CEP"}) h[c] = NuloTexto();
  if (!info.value("deliveryAddress").isObject()) return h;
  const QJsonObject e = info.value("deliveryAddress").toObject();
  const QString onde = "deliveryAddress.";
  // Street, number and neighbourhood are cut to 254, 9 and 59 characters.
  h["END"] = TextoColuna(CortarTexto(TextoExigido(e, "streetName", onde), 254));
  h["NUM"] = TextoColuna(CortarTexto(TextoExigido(e, "streetNumber", onde), 9));
  h["COMPL"] = TextoColuna(Texto(e, "complement"));
  h["REFERENCIA"] = TextoColuna(Texto(e, "reference"));
  // An absent neighbourhood becomes "SEM BAIRRO", while a present but empty one stays as empty
  // text.
  h["BAIRRO"] = e.contains("neighborhood") ? TextoColuna(CortarTexto(Texto(e, "neighborhood"), 59)) : QVariant("SEM BAIRRO");
  h["CIDADE"] = TextoColuna(TextoExigido(e, "city", onde));
  h["UF"] = TextoColuna(TextoExigido(e, "state", onde));
  h["CEP"] = e.contains("postalCode") ? TextoColuna(Texto(e, "postalCode")) : NuloTexto();
  return h;
}

// Delivered or taken away; the table of an order eaten in.
QVariantMap ServicoAA(const QJsonObject& info) {
  QVariantMap h;
  // DELIVERY gives "S"; PICKUP, TAKE and LOCAL give "N"; any other type leaves ENTREGAR null.
  const QString tipo = Texto(info, "type");
  h["ENTREGAR"] = tipo == "DELIVERY" ? QVariant("S")
                  : (tipo == "PICKUP" || tipo == "TAKE" || tipo == "LOCAL") ? QVariant("N")
                                                                            : NuloTexto();
  h["TIPOPEDIDO"] = NuloTexto();
  if (tipo == "LOCAL") {
    const QString mesa = Texto(info, "qr_description");
    // A LOCAL order's table is its upper-cased qr_description ("mesa 4" becomes "MESA 4"), or
    // "LOCAL" when that is empty.
    h["TIPOPEDIDO"] = mesa.isEmpty() ? QStringLiteral("LOCAL") : mesa.toUpper();
  }
  return h;
}

std::vector<TOrderItem> ItensAA(const QJsonObject& info, const TProdutosAA& produtos, int versao, TPedidoAA& r) {
  QJsonValue itensValor;
  Exigir(info, "items", {}, itensValor);
  if (!itensValor.isArray()) throw TPedidoIncompleto("\"items\" não é uma lista");
  // One builder serves the whole order, so rows and the current parent are shared across items.
  TMontadorItensAA montador(produtos, versao, r.Id, r);
  for (const QJsonValue& iv : itensValor.toArray()) montador.Item(iv.toObject());
  return montador.Arvore();
}

struct TPagamentoAA {
  QVariantMap Linha;
  double Base = 0;       // the amount the change is made for ("changeFor"; 0 without one)
  bool TemTroco = false; // the customer pays more than the total
};

// One payment's row.
TPagamentoAA PagamentoAA(const QJsonObject& pg, double total, const TTipoPagamentoAA& tipoPagamento) {
  QJsonValue guarda;
  // An absent changeFor, an empty one, "null" or "nao precisa" count as 0, and a comma becomes
  // '.'. So "100,00" against a total of 62.5 gives Base 100 and change.
  QString troco = pg.contains("changeFor") ? Texto(pg, "changeFor") : QString();
  if (troco.isEmpty() || troco == "null" || troco.toLower() == "nao precisa") troco = "0";
  troco.replace(',', '.');
  TPagamentoAA r;
  // A changeFor that is still not a number throws TPedidoIncompleto.
  r.Base = NumeroDe(QJsonValue(troco), "payments.changeFor");
  // Strictly greater: a changeFor equal to the total means no change.
  r.TemTroco = r.Base > total;
  // VALOR is the whole order total on every payment row. With change, VALORPAGO and TROCO both
  // hold the base amount (100.00 in the example), not the difference.
  r.Linha = QVariantMap{{"NOME", TextoColuna(TextoExigido(pg, "name", "payments."))},
                        {"CODE", NuloTexto()},
                        {"TIPO", NuloTexto()},
                        {"VALOR", FormatarValor(total)},
                        {"VALORPAGO", FormatarValor(r.TemTroco ? r.Base : total)},
                        {"PREPAGO", Verdadeiro(Exigir(pg, "prepaid", "payments.", guarda)) ? "S" : "N"},
                        {"CODPAGVORSEL", "1"},
                        {"TROCO", r.TemTroco ? FormatarValor(r.Base) : QStringLiteral("0.00")},
                        {"PLATAFORMA", kAA}};
  // Card details only when "cardSelected" is present; then "code" is required. CODE prefers the
  // selected card and falls back to code, and TIPO comes from the callback when one is set.
  if (pg.contains("cardSelected")) {
    const QString code = TextoExigido(pg, "code", "payments.");
    const QString cartao = Texto(pg, "cardSelected");
    r.Linha["CODE"] = TextoColuna(cartao.isEmpty() ? code : cartao);
    r.Linha["TIPO"] = TextoColuna(tipoPagamento ? tipoPagamento(code) : QString());
  }
  return r;
}

struct TPagamentosAA {
  std::vector<QVariantMap> Linhas;
  QVariantMap Colunas;  // the header's change when the last payment brings it
};

// Only the last payment's change reaches the header: TROCO becomes Base − total (100 − 62.5 =
// 37.5) and VALORPAGO becomes Base. An empty payments array yields no rows and changes no column.
TPagamentosAA PagamentosAA(const QJsonObject& info, double total, const TTipoPagamentoAA& tipoPagamento) {
  QJsonValue pagamentosValor;
  Exigir(info, "payments", {}, pagamentosValor);
  if (!pagamentosValor.isArray()) throw TPedidoIncompleto("\"payments\" não é uma lista");
  TPagamentosAA r;
  TPagamentoAA ultimo;
  for (const QJsonValue& pv : pagamentosValor.toArray()) {
    ultimo = PagamentoAA(pv.toObject(), total, tipoPagamento);
    r.Linhas.push_back(ultimo.Linha);
  }
  if (ultimo.TemTroco) {
    r.Colunas["TROCO"] = FormatarValor(ultimo.Base - total);
    r.Colunas["VALORPAGO"] = FormatarValor(ultimo.Base);
  }
  return r;
}

}  // namespace

// A non-blank _id and a shortReference are required, and menu_version defaults to 1. Items are
// built before payments, so an item error stops the order before the payments are read.
TPedidoAA MontarPedidoAA(const QJsonObject& info, const TProdutosAA& produtos, const TTipoPagamentoAA& tipoPagamento) {
  TPedidoAA r;
  r.Id = TextoExigido(info, "_id");
  if (r.Id.trimmed().isEmpty()) throw TError("pedido sem \"_id\"");
  QVariantMap& h = r.Dados.Cabecalho;
  h["CODPEDIDOCURTO"] = TextoColuna(TextoExigido(info, "shortReference"));
  const int versao = info.contains("menu_version") ? int(Inteiro(info, "menu_version")) : 1;
  const TAtendimentoAA atendimento = AtendimentoAA(info);
  r.TipoAtendimento = atendimento.Tipo;
  Juntar(h, atendimento.Colunas);
  const TTotaisAA totais = TotaisAA(info);
  Juntar(h, totais.Colunas);
  const TClienteAA cliente = ClienteAA(info);
  r.Cliente = cliente.Nome;
  Juntar(h, cliente.Colunas);
  Juntar(h, EnderecoAA(info));
  Juntar(h, ServicoAA(info));
  r.MemoLog << SqlCabecalhoAA;
  r.Dados.Itens = ItensAA(info, produtos, versao, r);
  const TPagamentosAA pagamentos = PagamentosAA(info, totais.Total, tipoPagamento);
  for (std::size_t i = 0; i < pagamentos.Linhas.size(); ++i) r.MemoLog << SqlPagamentoAA;
  r.Dados.Pagamentos = pagamentos.Linhas;
  // Joined last, so the payment's TROCO and VALORPAGO replace the values TotaisAA set.
  Juntar(h, pagamentos.Colunas);
  return r;
}
