#pragma once
// The pending-orders window's side of the order store: the staged orders that
// stopped before acceptance (STATUS 'P', stage 4 or lower), newest first, as
// their cards show them, and one order's stage message. Each runs on the
// connection it is given (a worker's).
#include "core/app/Platforms.h"
#include "core/infra/Connection.h"

#include <QByteArray>
#include <QString>
#include <vector>

// One card of the list.
struct TPedidoPendente {
  int Cod = 0;
  QString Cliente;
  QString Dados;  // the order's label ("#" + its code, as its platform names it)
  QString Plataforma;
  QString Valor;  // the amount text ('.' decimal)
  QByteArray IconePlataforma, IconeStatus;  // configplataformas pictures (empty: none)
};

// What the window shows of the selected order.
struct TDetalhePendente {
  bool Achou = false;
  QString Mensagem, Identificacao;
  int Etapa = 0;
};

namespace TPedidosPendentes {

// The waiting orders, newest first; each card as its platform declares it
// (its picture or not, its full id or its short one).
std::vector<TPedidoPendente> Listar(TDbConnection& conn, const TDeclaracoesPlataformas& declaracoes);
// The stage message, the stage and the identification of one order (COD).
TDetalhePendente Detalhe(TDbConnection& conn, int codMov);

}  // namespace TPedidosPendentes
