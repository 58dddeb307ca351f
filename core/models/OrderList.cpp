/*
 * Builds the order list's cards from ifoodmovimento rows. ListaPedidos and CartaoPedido select
 * only the card columns, and CartaoDe turns each row into a TCartaoPedido. Pictures come from a
 * single TFotosPlataformas read of configplataformas row COD=1, found through the column-name
 * helpers. Each platform's declaration is asked at most once per list through the
 * TRotulosDeclarados cache; it decides the label and whether a platform picture is looked up. The
 * remaining helpers turn labels, amounts and service types into display text.
 */
#include "core/models/OrderList.h"

#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <map>

namespace {

// Up to 15 significant digits with '.' as the decimal point, the form TextoCartao parses back:
// 1234.5 gives "1234.5".
QString ValorTexto(const QVariant& v) { return QString::number(v.toDouble(), 'g', 15); }

// Whether a platform's cards show the order id and whether it has a
// picture, asked of its declaration once per list.
class TRotulosDeclarados {
public:
  // Holds a reference to the declarations, so it must not outlive them. Each list builds its own
  // on the stack.
  explicit TRotulosDeclarados(const TDeclaracoesPlataformas& declaracoes) : FDeclaracoes(declaracoes) {}
  bool CodigoCompleto(const QString& plataforma) { return Declarado(plataforma).first; }
  bool TemIcone(const QString& plataforma) { return Declarado(plataforma).second; }

private:
  // Fills the cache the first time a platform is seen. Without a declaration function both flags
  // stay false: short code and no platform picture. std::map keeps the returned reference valid
  // when later platforms are added.
  const std::pair<bool, bool>& Declarado(const QString& plataforma) {
    auto it = FDeclarado.find(plataforma);
    if (it == FDeclarado.end()) {
      std::pair<bool, bool> d{false, false};
      if (FDeclaracoes) {
        const TAcoesPlataforma a = FDeclaracoes(plataforma);
        d = {a.RotuloPedidoCompleto, a.TemIcone};
      }
      it = FDeclarado.emplace(plataforma, d).first;
    }
    return it->second;
  }

  const TDeclaracoesPlataformas& FDeclaracoes;
  std::map<QString, std::pair<bool, bool>> FDeclarado;
};

// Reads columns by name, so the query must select every column of kColunasCartao. A NULL STATUS
// becomes empty text.
TCartaoPedido CartaoDe(const QSqlQuery& q, const TFotosPlataformas& fotos, TRotulosDeclarados& rotulos) {
  TCartaoPedido c;
  c.Cod = q.value("COD").toInt();
  c.Cliente = q.value("CLIENTE").toString();
  c.Status = q.value("STATUS").toString();
  c.Plataforma = q.value("PLATAFORMA").toString();
  c.Valor = ValorTexto(q.value("VALOR"));
  c.FotoStatus = fotos.FotoStatus(c.Status);
  c.FotoPlataforma = fotos.FotoPlataforma(c.Plataforma, rotulos.TemIcone(c.Plataforma));
  c.Rotulo = RotuloPedido(rotulos.CodigoCompleto(c.Plataforma), q.value("CODPEDIDO").toString(),
                          q.value("CODPEDIDOCURTO").toString());
  return c;
}

// Only the columns a card needs: the list must stay quick with many orders.
const char* kColunasCartao = "COD,CLIENTE,STATUS,PLATAFORMA,VALOR,CODPEDIDO,CODPEDIDOCURTO";

}  // namespace

TFotosPlataformas TFotosPlataformas::Ler(TDbConnection& conn) {
  TFotosPlataformas f;
  // SELECT * lets every column whose name starts with IMAGE be kept without naming it here.
  QSqlQuery q = conn.Exec("SELECT * FROM configplataformas WHERE COD=1");
  // With no row the set stays empty, and every picture look-up returns an empty array.
  if (q.next()) {
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
      // Names are upper-cased here and Foto upper-cases its argument, so the look-up ignores case.
      // NULL pictures are skipped and read back as empty.
      const QString name = rec.fieldName(i).toUpper();
      if (name.startsWith("IMAGE") && !q.value(i).isNull()) f.FFotos.insert(name, q.value(i).toByteArray());
    }
  }
  return f;
}

QByteArray TFotosPlataformas::FotoStatus(const QString& status) const { return Foto(ColunaFotoStatus(status)); }

QByteArray TFotosPlataformas::FotoPlataforma(const QString& plataforma, bool temIcone) const {
  // A platform without an icon gives an empty column, and so an empty picture, without a look-up.
  const QString col = ColunaFotoPlataforma(plataforma, temIcone);
  return col.isEmpty() ? QByteArray() : Foto(col);
}

QString ColunaFotoStatus(const QString& status) {
  if (status == TStatusPedido::Aceito) return "IMAGESTATUSAPROVADO";
  if (status == TStatusPedido::Pendente) return "IMAGESTATUSPENDENTE";
  if (status == TStatusPedido::Rejeitado) return "IMAGESTATUSREJEITADO";
  if (status == TStatusPedido::Integrado) return "IMAGESTATUSPROCESSO";
  if (status == TStatusPedido::EmTransito) return "IMAGESTATUSTRANSITO";
  if (status == TStatusPedido::Pronto) return "IMAGESTATUSPRONTO";
  // Any status not listed, empty included, shows the pending picture.
  return "IMAGESTATUSPENDENTE";
}

QString ColunaFotoPlataforma(const QString& plataforma, bool temIcone) {
  return temIcone ? "IMAGEICON" + plataforma : QString();
}

QString RotuloPedido(bool codigoCompleto, const QString& codPedido, const QString& codPedidoCurto) {
  // With codigoCompleto false and short code "1234" this gives "#1234". An empty code still gives
  // "#".
  return "#" + (codigoCompleto ? codPedido : codPedidoCurto);
}

QString TextoCartao(const QString& rotulo, const QString& valor) {
  // valor is parsed with '.' as the decimal point, and text that is not a number counts as 0.
  if (rotulo.isEmpty()) return {};
  return rotulo + " - " + "R$" + FormatarMilhares(valor.toDouble(), 2);
}

QString TituloFiltro(const QString& tipo) {
  if (tipo == "E") return "PEDIDOS DE ENTREGA";
  if (tipo == "A") return "PEDIDOS AGENDADOS";
  // Both comanda codes share one title. "M", which the comanda query lists, gets none here.
  if (tipo == "CM" || tipo == "C") return "PEDIDOS DE COMANDA";
  return {};
}

QString PalavraFiltro(const QString& tipo) {
  if (tipo == "E") return "ENTREGA";
  if (tipo == "A") return "AGENDADOS";
  if (tipo == "CM" || tipo == "C") return "COMANDA";
  return {};
}

std::vector<TCartaoPedido> ListaPedidos(TDbConnection& conn, const QString& tipo, const TFotosPlataformas& fotos,
                                        const TDeclaracoesPlataformas& declaracoes) {
  std::vector<TCartaoPedido> out;
  QSqlQuery q;
  // The type is bound as a parameter, and every status except empty text shows, NULL included.
  if (tipo == TTipoAtendimento::Imediato || tipo == TTipoAtendimento::Agendado) {
    q = conn.Exec(QString("select %1 from ifoodmovimento where (TIPOATENDIMENTO=:tipo) and "
                          "(STATUS <> '' or STATUS is null) order by COD desc")
                      .arg(kColunasCartao),
                  {{":tipo", tipo}});
  } else if (tipo == TTipoAtendimento::ComandaMesa || tipo == TTipoAtendimento::Comanda) {
    // The comanda group is fixed in the SQL: CM, C and M, only pending (STATUS 'P').
    q = conn.Exec(QString("select %1 from ifoodmovimento where ((TIPOATENDIMENTO='CM') or "
                          "(TIPOATENDIMENTO='C') or (TIPOATENDIMENTO='M')) and (STATUS='P') order by COD desc")
                      .arg(kColunasCartao));
  } else {
    // Any other type returns before running a query.
    return out;
  }
  // The cache lives for this list only, so a changed declaration shows on the next list.
  TRotulosDeclarados rotulos(declaracoes);
  while (q.next()) out.push_back(CartaoDe(q, fotos, rotulos));
  return out;
}

std::vector<TCartaoPedido> ListaPedidos(TDbConnection& conn, const QString& tipo,
                                        const TDeclaracoesPlataformas& declaracoes) {
  // Reads the pictures again on every call. The other overload takes pictures read once.
  return ListaPedidos(conn, tipo, TFotosPlataformas::Ler(conn), declaracoes);
}

TCartaoPedido CartaoPedido(TDbConnection& conn, int codMov, const TFotosPlataformas& fotos,
                           const TDeclaracoesPlataformas& declaracoes) {
  QSqlQuery q = conn.Exec(QString("select %1 from ifoodmovimento where COD=:cod").arg(kColunasCartao),
                          {{":cod", codMov}});
  TRotulosDeclarados rotulos(declaracoes);
  // A missing order gives a default card with Cod 0.
  return q.next() ? CartaoDe(q, fotos, rotulos) : TCartaoPedido{};
}
