#pragma once
// Turning one Anota AI order ("info" of the order reply) into the rows of the
// order store: header, items in their five layouts (regular items with their
// flavours, edges and extras, marker items, COMBO, PROMO and FLEX bundles),
// payments and change. Building needs only the product and payment lookups;
// the order writer stores the result in one transaction.
#include "core/orders/OrderStore.h"
#include "integrations/LeituraPedido.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

class TDbConnection;

// The products an order names, read in one query.
class TProdutosAA : public LeituraPedido::TProdutosPedido {
public:
  // Every produtos row whose CODPERS is one of the codes.
  static TProdutosAA Carregar(TDbConnection& conn, const QStringList& codigos);
  // The codes an order's items and sub-items refer to (whole codes and the
  // parts of the bundle codes).
  static QStringList Codigos(const QJsonObject& info);
  void Adicionar(const QString& codPers, const TProduto& produto);  // tests

  // PRODMODO of the live product with this code, else "".
  QString ProdModoVivo(const QString& codigo) const;
  // PRODMODO of the first product (live or not) whose code is the number
  // codigo; "" when there is none or codigo is no integer.
  QString ProdModoNumero(const QString& codigo) const;

private:
  QHash<qlonglong, QString> FProdModoNumero;
};

struct TPedidoAA {
  TOrderData Dados;            // header columns, items, payments
  QString Id;                  // "_id"
  QString TipoAtendimento;     // "E" or "A"
  QString Cliente;             // whole customer name
  QStringList Avisos;          // log lines about sub-items that were left out
  QStringList MemoLog;         // lines for MemoLogAA (statements)
  QStringList MemoJson;        // lines for MemoJSonPedidoAA (sub-items)
  QStringList Memo1;           // bundle code lines for the hidden memo
};

// The payment type of an Anota AI payment code ("" when not mapped).
using TTipoPagamentoAA = std::function<QString(const QString& code)>;

// Builds the rows of an order. Never touches the database. Throws TError when
// the order cannot be stored: a required key is missing, or a text that must
// be a number or a date is not one.
TPedidoAA MontarPedidoAA(const QJsonObject& info, const TProdutosAA& produtos, const TTipoPagamentoAA& tipoPagamento);

// The statement texts the logs window shows for the rows of an order.
extern const QString SqlCabecalhoAA;
extern const QString SqlItemAA;
extern const QString SqlPagamentoAA;
