#pragma once
// The item check window's side of the order store: an order's items the
// marketplace sent with no product of the restaurant (TIPO 'X'), the
// restaurant's products found by name, and the product given to an item.
// Each runs on the connection it is given (a worker's).
#include "core/infra/Connection.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

// An item of ifooddetmovimento without a product.
struct TItemSemProduto {
  int Cod = 0;           // ifooddetmovimento.COD
  QVariant CodCardapio;  // the product given so far (CODCARDAPIO)
  QString IdItem;        // the marketplace's own item id (IDITEMPLATAFORMA)
  QString Nome;
};

// A product of the restaurant's menu.
struct TProdutoCardapio {
  QVariant CodPers;
  QString Nome;
  QByteArray Imagem;  // empty: no picture
};

namespace TProdutosPedido {

// The order's items of TIPO 'X', in their order.
std::vector<TItemSemProduto> ItensSemProduto(TDbConnection& conn, int codMov);
// The products whose name holds busca anywhere (every product for an empty
// text; '%', '_' and '\' are taken as typed), by name.
std::vector<TProdutoCardapio> BuscarProdutos(TDbConnection& conn, const QString& busca);
// Gives the item (ifooddetmovimento.COD) the product codCardapio.
void DefinirProduto(TDbConnection& conn, int cod, int codCardapio);

}  // namespace TProdutosPedido
