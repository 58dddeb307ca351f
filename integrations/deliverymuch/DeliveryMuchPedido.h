#pragma once
// Turning one Delivery Much order (an element of the order list's "docs") into
// the rows of the order store: header, products with their chosen options, and
// the payment. Building needs only the product lookups; the order writer
// stores the result in one transaction.
#include "core/orders/OrderStore.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class TDbConnection;

// The products an order names, read in one query.
class TProdutosDM {
public:
  struct TProduto {
    QString Tipo, ProdModo, Del;
  };
  // Every produtos row whose CODPERS is one of the given codes.
  static TProdutosDM Carregar(TDbConnection& conn, const QStringList& codigos);
  void Adicionar(const QString& codPers, const TProduto& produto);

  // TIPO of the live product with this code, else "X".
  QString Tipo(const QString& codigo) const;
  // PRODMODO of the first product with this code (live or not), else "".
  QString ProdModo(const QString& codigo) const;

private:
  QHash<QString, QList<TProduto>> FProdutos;
};

// The code an id_erp stands for: id_erp itself in production, its three
// characters from the fifth in the test environment, "0" when empty. A code
// that is not a whole number gives an empty text (an unknown product).
QString CodigoProdutoDM(const QString& idErp, bool producao);

// Every product code an order uses (whole numbers only), for TProdutosDM.
QStringList CodigosPedidoDM(const QJsonObject& pedido, bool producao);

struct TPedidoDM {
  TOrderData Dados;        // header columns, items, payment
  QString Cliente;         // whole customer name
  QString Erro;            // not empty: the order cannot be imported
  QStringList LinhasMemo;  // product, group and subgroup names for the logs window
};

// Builds the rows of one order. Never touches the database.
TPedidoDM MontarPedidoDM(const QJsonObject& pedido, const TProdutosDM& produtos, bool producao);

// The order as its JSON file and row keep it: {"total":1,"docs":[pedido]}.
QString JsonPedidoDM(const QJsonObject& pedido);

// A product priced by its complements (item PRODMODO "M" or "S" with
// CALCPRECOPROD "S") takes the sum of its TIPO 'C' children. One statement
// for the whole order; rows without such children keep their value.
void CalcularPrecoPaisDM(TDbConnection& conn, int codMov);
