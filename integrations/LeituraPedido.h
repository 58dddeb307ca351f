#pragma once
// Pieces the marketplaces' row builders share: reading members of an order
// JSON, the products an order names in one query and the order codes already
// stored.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <QVariant>
#include <QVariantMap>
#include <vector>

#include "core/orders/OrderStore.h"

struct TAppContext;
class TEsperaFalhas;
class TDbConnection;
struct THttpResponse;

namespace LeituraPedido {

// "a.b.c" inside nested objects; Undefined when any step is missing.
QJsonValue Membro(const QJsonObject& o, const QString& caminho);
bool Tem(const QJsonObject& o, const QString& caminho);
// A member the order cannot do without: TError "Campo obrigatório ausente no
// pedido: <caminho>" when it is absent.
QJsonValue Exigir(const QJsonObject& o, const QString& caminho);
// An amount read strictly (TVerificacaoPedido::LerValor): absent, null or ""
// read 0; a text that is not a number ("25,00", "NaN") or a value that is not
// finite throws TPedidoIncompleto naming campo.
double Num(const QJsonValue& v, const QString& campo = QStringLiteral("valor"));
// A member that counts as given: present, not null and not an empty text.
bool Preenchido(const QJsonObject& o, const QString& caminho);
// The member as text; a NULL text when it is absent or null.
QVariant TextoOuNuloJson(const QJsonObject& o, const QString& caminho);
// CODCARDAPIO is an integer column: a code that is not a number (blanks
// around it allowed) is stored as NULL.
QVariant CodigoCardapioOuNulo(const QString& codigo);

// A date-time text "yyyy-mm-ddThh:mm:ss" (or with a blank for the T; anything
// after the seconds ignored) read as written and moved by the Setup.ini FUSO
// hours. Invalid for any other text.
QDateTime DataHoraFuso(const QString& texto);

// A base address with its final "/".
QString ComBarra(const QString& url);

// The bound-parameter list "(:<prefixo>0,:<prefixo>1,...)" of an IN clause
// for valores, whose values go to params. valores must not be empty.
QString ParametrosEm(const QStringList& valores, const QString& prefixo, QVariantMap& params);

// The produtos rows of the codes an order names, read in one query; each
// code holds its rows in COD order.
class TProdutosPedido {
public:
  struct TProduto {
    QString Nome, Tipo, ProdModo, Del;
    double Preco = 0;
    QString NaoMediaSuperior;  // a NULL text when NULL
  };
  void Adicionar(const QString& codPers, const TProduto& produto);  // tests

  // Every produtos row of an order's codes in one query, for the look-ups of
  // TipoProduto and ProdModoInteiro: each code as given and, when it reads as
  // an integer, the texts that number may be written with (its decimal text
  // and leading zeros up to the longest code in use, FormasCodigoInteiro). The
  // codes are bound as text, so the CODPERS index serves the query.
  static TProdutosPedido Carregar(TDbConnection& conn, const QStringList& codigos);
  // The statement Carregar runs for n codes (:c0 ... :c<n-1>).
  static QString SqlCarregar(int n);

  // TIPO of the live product with this code, else "X".
  QString Tipo(const QString& codigo) const;
  // PRODMODO of the first product with this code (live or not), else "".
  QString ProdModo(const QString& codigo) const;
  // The live product with this code, or nullptr.
  const TProduto* Vivo(const QString& codigo) const;

  // As BuscarTipoProduto: TIPO of the first live product whose CODPERS equals
  // the code as the database compares texts (letter case and trailing blanks
  // do not count); "X" when there is none.
  QString TipoProduto(const QString& codigo) const;
  // As BuscarProdModo of a code received as text: PRODMODO of the first
  // product (live or not, by COD) whose CODPERS is the integer the code reads
  // as, written with or without leading zeros ("12" finds "0012", "007"
  // finds "7"); "" when there is none or the code is no integer.
  QString ProdModoInteiro(const QString& codigo) const;
  // The decimal text ProdModoInteiro looks up ("007" gives "7"); empty when
  // the code is no integer.
  static QString CodigoInteiro(const QString& codigo);
  // The flavour products that count in the pricing (NAOMEDIASUPERIOR NULL,
  // empty or 'N'): the integer each one's code is written as ("0012" gives
  // "12"), as CalcularValorSabores compares CODCARDAPIO with them.
  QSet<QString> SaboresQueContam() const;

protected:
  // The codes Carregar asks for: each code and the forms of its number.
  static QStringList CodigosConsulta(TDbConnection& conn, const QStringList& codigos);
  // Hands every produtos row whose CODPERS is one of codigos to adicionar.
  template <class T>
  static T Ler(TDbConnection& conn, const QStringList& codigos) {
    T p;
    LerLinhas(conn, codigos, [&p](const QString& codPers, const TProduto& produto) { p.Adicionar(codPers, produto); });
    return p;
  }

private:
  static void LerLinhas(TDbConnection& conn, const QStringList& codigos,
                        const std::function<void(const QString&, const TProduto&)>& adicionar);
  QHash<QString, QList<TProduto>> FProdutos;
  QHash<QString, QList<TProduto>> FPorChave;  // by the code as the database compares it
  QHash<QString, QList<TProduto>> FPorNumero;  // by the decimal text of a code of digits only
};

// produtos.TIPO of the live product of each code (first by COD), read in one
// query; a code without a live product reads "X".
class TTiposProduto {
public:
  static TTiposProduto Carregar(TDbConnection& conn, const QSet<QString>& codigos);
  QString Tipo(const QString& codigo) const;

private:
  QHash<QString, QString> FTipos;
};

// An item row by its product's mode (PRODMODO): modes M, S, N and T take
// the line's value (valorLinha, read only then); N and T are priced as sent,
// M and S from their complements (IFOOD "S", CALCPRECOPROD "S").
void ColunasModoProduto(QVariantMap& c, const QString& prodModo, const std::function<QVariant()>& valorLinha);

// The codes of the list that (codPedido, plataforma) holds live or archived,
// in one query.
QSet<QString> PedidosConhecidos(TDbConnection& conn, const QStringList& codigos, const QString& plataforma);

}  // namespace LeituraPedido
