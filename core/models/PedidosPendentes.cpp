/*
 * Lists pending orders for their window and reads one order's stage details, each on the
 * connection given. Listar loads configplataformas row COD=1 once into a map keyed by upper-case
 * column name. It then builds one card per ifoodmovimento row with STATUS 'P' and ETAPA up to 4,
 * caching each platform's declaration.
 */
#include "core/models/PedidosPendentes.h"

#include "core/models/OrderList.h"
#include "core/orders/OrderStore.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>
#include <map>

namespace {

// How a platform's cards here look, as it declares: whether they show its
// configplataformas picture, and whether they name the order by its full id.
struct TCartaoDeclarado {
  bool Icone = false;
  bool CodigoCompleto = false;
};

// Any letter not listed, 'P' and empty included, gives the pending picture.
QString ColunaStatus(const QString& status) {
  if (status == "A") return "IMAGESTATUSAPROVADO";
  if (status == "R") return "IMAGESTATUSREJEITADO";
  if (status == "C") return "IMAGESTATUSPROCESSO";
  if (status == "T") return "IMAGESTATUSTRANSITO";
  if (status == "V") return "IMAGESTATUSPRONTO";
  return "IMAGESTATUSPENDENTE";
}

}  // namespace

namespace TPedidosPendentes {

std::vector<TPedidoPendente> Listar(TDbConnection& conn, const TDeclaracoesPlataformas& declaracoes) {
  std::vector<TPedidoPendente> lista;
  std::map<QString, TCartaoDeclarado> cartoes;  // by platform code
  QVariantMap icones;
  {
    QSqlQuery q = conn.Exec("select * from configplataformas where COD=1;");
    if (q.next())
      for (int i = 0; i < q.record().count(); ++i) icones[q.record().fieldName(i).toUpper()] = q.value(i);
  }
  // Values are read by position, so the select list must keep this column order.
  QSqlQuery q = conn.Exec(
      "select COD, CODPEDIDO, CODPEDIDOCURTO, PLATAFORMA, CLIENTE, VALOR, STATUS from ifoodmovimento "
      "where STATUS='P' and ETAPA <= 4 order by COD desc;");
  while (q.next()) {
    TPedidoPendente p;
    p.Cod = q.value(0).toInt();
    p.Plataforma = q.value(3).toString();
    auto cartao = cartoes.find(p.Plataforma);
    if (cartao == cartoes.end()) {
      TCartaoDeclarado c;
      if (declaracoes) {
        const TAcoesPlataforma a = declaracoes(p.Plataforma);
        // The picture shows only when the platform has one and does not keep it off this list.
        // Without declarations, cards get no picture and the short code.
        c = {a.TemIcone && !a.IconeForaDosPendentes, a.RotuloPedidoCompleto};
      }
      cartao = cartoes.emplace(p.Plataforma, c).first;
    }
    p.Dados = RotuloPedido(cartao->second.CodigoCompleto, q.value(1).toString(), q.value(2).toString());
    p.Cliente = q.value(4).toString();
    // The amount is the column's text as read, unformatted.
    p.Valor = q.value(5).toString();
    // A missing column reads as an invalid value and gives an empty picture.
    if (cartao->second.Icone) p.IconePlataforma = icones.value("IMAGEICON" + p.Plataforma).toByteArray();
    p.IconeStatus = icones.value(ColunaStatus(q.value(6).toString())).toByteArray();
    lista.push_back(p);
  }
  return lista;
}

TDetalhePendente Detalhe(TDbConnection& conn, int codMov) {
  TDetalhePendente d;
  QSqlQuery q = conn.Exec("select MSGETAPA, ETAPA, CODPEDIDOCURTO, CODPEDIDO, CLIENTE from ifoodmovimento where COD=:cod",
                          {{":cod", codMov}});
  // With no row, Achou stays false and the other fields keep their defaults.
  if (q.next()) {
    d.Achou = true;
    d.Mensagem = q.value(0).toString();
    d.Etapa = q.value(1).toInt();
    d.Identificacao = IdentificacaoPedido(q.value(2).toString(), q.value(3).toString(), q.value(4).toString());
  }
  return d;
}

}  // namespace TPedidosPendentes
