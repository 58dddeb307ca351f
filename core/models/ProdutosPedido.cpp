/*
 * Queries behind the item check window: the items of an order with type 'X', products matched by
 * name, and the product code assigned to an item.
 */
#include "core/models/ProdutosPedido.h"

#include <QSqlQuery>

namespace {

QString EscaparLike(QString t) {
  // The backslash is escaped first, so the backslashes added before '%' and '_' are not doubled:
  // "50%_off" becomes "50\%\_off".
  t.replace("\\", "\\\\");
  t.replace("%", "\\%");
  t.replace("_", "\\_");
  return t;
}

}  // namespace

namespace TProdutosPedido {

std::vector<TItemSemProduto> ItensSemProduto(TDbConnection& conn, int codMov) {
  std::vector<TItemSemProduto> itens;
  QSqlQuery q = conn.Exec("select COD, CODCARDAPIO, IDITEMPLATAFORMA, NOME from ifooddetmovimento "
                          "where (CODMOV=:codmov) and (TIPO=:tipo) order by COD",
                          {{":codmov", codMov}, {":tipo", "X"}});
  while (q.next()) itens.push_back({q.value(0).toInt(), q.value(1), q.value(2).toString(), q.value(3).toString()});
  return itens;
}

std::vector<TProdutoCardapio> BuscarProdutos(TDbConnection& conn, const QString& busca) {
  std::vector<TProdutoCardapio> produtos;
  // The search is wrapped in '%' to match anywhere. The ESCAPE clause names the backslash that
  // EscaparLike puts before each literal wildcard.
  QSqlQuery q = conn.Exec("select CODPERS, NOME, IMAGE from produtos where NOME LIKE :b ESCAPE '\\\\' order by NOME",
                          {{":b", "%" + EscaparLike(busca) + "%"}});
  while (q.next())
    produtos.push_back({q.value(0), q.value(1).toString(), q.value(2).isNull() ? QByteArray() : q.value(2).toByteArray()});
  return produtos;
}

void DefinirProduto(TDbConnection& conn, int cod, int codCardapio) {
  // Updates by item COD alone, and an unknown COD changes no row.
  conn.Exec("update ifooddetmovimento set CODCARDAPIO=:p where COD=:c", {{":p", codCardapio}, {":c", cod}});
}

}  // namespace TProdutosPedido
