#pragma once
// Turning one Delivery Much order (an element of the order list's "docs") into
// the rows of the order store: header, products with their chosen options, and
// the payment. Building needs only the product lookups; the order writer
// stores the result in one transaction.
#include "core/orders/OrderStore.h"
#include "integrations/LeituraPedido.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class TDbConnection;

// The products an order names, read in one query: each code as its id_erp
// gives it and the texts its number may be written with, so a TIPO look-up
// compares the code's text (TipoProduto) and a PRODMODO look-up its number,
// leading zeros or not (ProdModoInteiro: "12" finds "0012", "007" finds "7").
class TProdutosDM : public LeituraPedido::TProdutosPedido {
public:
  static TProdutosDM Carregar(TDbConnection& conn, const QStringList& codigos);
};

// The code an id_erp stands for: id_erp itself in production, its three
// characters from the fifth in the test environment, "0" when empty; read
// as a whole number, in its decimal text (CODCARDAPIO and the PRODMODO
// look-up). A code that is not a whole number gives an empty text (an
// unknown product).
QString CodigoProdutoDM(const QString& idErp, bool producao);
// The same code as text, blanks around it removed, as the TIPO look-up
// compares it ("0012" stays "0012"); empty when it is not a whole number.
QString CodigoTextoDM(const QString& idErp, bool producao);

// Every product code an order uses (whole numbers only, as text), for TProdutosDM.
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
