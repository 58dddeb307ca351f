#pragma once
// The server lock of one order's words to its marketplace (GET_LOCK, see
// TTravaNomeada): held while the order's accept, a report, its finish or a
// cancellation request is out, so that two copies of the program on one
// database (two PCs of one restaurant) or two paths of one copy never send
// the order's words at once. Acceptance takes the same lock
// (TAceitePedido::Confirmar), so an accept and a report of one order exclude
// each other too. Whoever holds it checks that its word is still
// open before sending it: the other holder may have sent it meanwhile.
#include "core/infra/Connection.h"

class TTravaPedido {
public:
  // segundos: how long to wait for another holder (0: do not wait).
  TTravaPedido(TDbConnection& conn, int codMov, int segundos = 0);
  bool Obtida() const { return FTrava.Obtida(); }

  // The lock's name parts.
  static const QString kPrefixo;
  static QString Chave(TDbConnection& conn, int codMov);

private:
  TTravaNomeada FTrava;
};
