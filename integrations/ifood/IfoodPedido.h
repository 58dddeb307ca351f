#pragma once
// Turning one iFood order JSON into the rows of the order store: header,
// items with their options and combos, payments and voucher rows. Building
// is separate from writing so that it needs only the product lookups; the
// writer stores the result in one transaction.
#include "core/orders/OrderStore.h"
#include "integrations/LeituraPedido.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class TDbConnection;

// The products an order names, read in one query.
class TProdutosIF : public LeituraPedido::TProdutosPedido {
public:
  // Every produtos row whose CODPERS is one of the codes the order uses.
  static TProdutosIF Carregar(TDbConnection& conn, const QJsonObject& pedido);

  // Codes an order's items and options refer to (digits as the import reads them).
  static QStringList Codigos(const QJsonObject& pedido);
};

struct TPedidoIF {
  TOrderData Dados;              // header columns, items, payments
  QString TipoAtendimento;       // "E" or "A"
  QString Cliente;               // whole customer name (the list card)
  QString Erro;                  // not empty: the order cannot be imported
  QStringList Avisos;            // log lines about parts that were left out
};

// Builds the rows of an order. Never touches the database.
TPedidoIF MontarPedidoIF(const QJsonObject& pedido, const TProdutosIF& produtos);

// The order time of an iFood date text (UTC) as the restaurant's wall clock
// (shifted by Setup.ini CONFIG/FUSO hours); invalid for a bad text.
QDateTime DataHoraPedidoIF(const QString& iso);
