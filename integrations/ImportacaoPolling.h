#pragma once
// Pieces the marketplaces' imports share: reading members of an order JSON,
// the products an order names in one query, the order codes already stored,
// the check of a fetched order's reply and the parent-price step of the
// listing marketplaces' imports.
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

namespace ImportacaoPolling {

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
  };
  void Adicionar(const QString& codPers, const TProduto& produto);  // tests

  // Every produtos row of an order's codes in one query, for the look-ups of
  // TipoProduto and ProdModoInteiro: each code as given and, when it reads as
  // an integer, its decimal text. The codes are bound as text, so the CODPERS
  // index serves the query.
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
  // product (live or not) whose CODPERS is the decimal text of the integer
  // the code reads as; "" when there is none or the code is no integer.
  QString ProdModoInteiro(const QString& codigo) const;
  // The decimal text ProdModoInteiro looks up ("007" gives "7"); empty when
  // the code is no integer.
  static QString CodigoInteiro(const QString& codigo);

protected:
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

// The codes of the list that (codPedido, plataforma) holds live or archived,
// in one query.
QSet<QString> PedidosConhecidos(TDbConnection& conn, const QStringList& codigos, const QString& plataforma);

// A newly stored order: accepted when aceitar, then the order sound (the
// window plays it when the order alarm is on) and the tray alert under titulo.
void AnunciarPedidoNovo(TAppContext& ctx, int codMov, bool aceitar, const QString& titulo);

// Takes in each id of ids that conhecidos lacks, in order. importar fetches
// and stores one order and gives its COD when it was stored now for the first
// time (nothing otherwise: it logs why, and the next poll tries again). Each
// new order is announced, accepted when Setup.ini GERAL ACEITARPEDIDOAUTO is
// "S". An error in one order is logged and the next one goes on. With espera
// (the back-off of the orders whose download failed, which importar keeps),
// the orders still waiting are left for a later poll and those whose wait is
// over go after the others.
void TomarPedidosNovos(TAppContext& ctx, const QStringList& ids, const QSet<QString>& conhecidos,
                       const QString& plataforma, const QString& titulo,
                       const std::function<std::optional<int>(const QString& id)>& importar,
                       const TEsperaFalhas* espera = nullptr);

// How one marketplace's order fetch is checked and kept.
struct TBuscaPedido {
  QString CaminhoId;      // the order's id in the reply ("id", "data.id", ...)
  bool AparaId = false;   // blanks around the reply's id do not count
  QString Erro;           // the log text before ": <why>" ("Obter o pedido | erro")
  QString Plataforma;
  bool Formatar = false;  // the JSON file holds the reply indented
};

// The reply to fetching order codPedido counts only with status 200 and as a
// JSON object whose member CaminhoId is codPedido; otherwise it logs
// "<Erro>: <DescricaoErro>" (the reply's status as code) or "<Erro>: a resposta
// não traz o pedido <codPedido>" (code "200") and gives false. A reply that
// counts goes to the order's JSON file; a file that cannot be written is
// logged and the reply still counts.
bool PedidoBuscado(const THttpResponse& resp, const QString& codPedido, const TBuscaPedido& busca);

// Whether any row of an order (children included) carries a CALCPRECOPROD
// value. Only such rows are written by AtualizarPrecoPais,
// CalcularValorComposicao and the like, so an order without one skips them.
bool TemPrecoCalculado(const std::vector<TOrderItem>& itens);

// A parent row priced by its complements (PRODMODO 'M' or 'S' with
// CALCPRECOPROD 'S') takes the sum of its TIPO 'C' children. One statement on
// the caller's connection (inside the order's transaction).
void AtualizarPrecoPais(TDbConnection& conn, int codMov);

}  // namespace ImportacaoPolling
