/*
 * Names an order's server lock by database name and order code, so equal codes in two databases
 * never share a lock.
 */
#include "core/orders/TravaPedido.h"

const QString TTravaPedido::kPrefixo = QStringLiteral("trevalin.aceite.");

QString TTravaPedido::Chave(TDbConnection& conn, int codMov) {
  return conn.Db().databaseName() + '\n' + QString::number(codMov);
}

TTravaPedido::TTravaPedido(TDbConnection& conn, int codMov, int segundos)
    : FTrava(conn, kPrefixo, Chave(conn, codMov), segundos) {}
