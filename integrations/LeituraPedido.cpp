/*
 * Shared helpers for the marketplace order builders: reading members of an order JSON by dotted
 * path (tolerant, required, "given" and nullable-text variants), converting values, and binding IN
 * lists in SQL. TProdutosPedido reads the produtos rows for an order's codes in one query through
 * Ler, LerLinhas and Adicionar. Adicionar files each row under three keys (the exact CODPERS, the
 * key the database compares, and the integer text), so that TipoProduto, ProdModoInteiro and
 * SaboresQueContam match codes the way the database does. TTiposProduto keeps only the first live
 * TIPO of each code. PedidosConhecidos finds the order codes already held in the live or archived
 * movement tables.
 */
#include "integrations/LeituraPedido.h"

#include "core/orders/OrderStore.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/EsperaFalhas.h"
#include "core/infra/HttpClient.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/app/AppContext.h"
#include "core/orders/ImportHelpers.h"
#include "core/infra/JsonTable.h"
#include "core/orders/VerificacaoPedido.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace LeituraPedido {

// Walks one segment at a time. With "user.address.phone" on {"user":{"address":{}}} the walk stops
// at "phone" and returns Undefined. A null partway along also gives Undefined, because null is not
// an object, but a null as the last member is returned as null.
QJsonValue Membro(const QJsonObject& o, const QString& caminho) {
  QJsonValue atual = o;
  for (const QString& parte : caminho.split('.')) {
    if (!atual.isObject() || !atual.toObject().contains(parte)) return QJsonValue(QJsonValue::Undefined);
    atual = atual.toObject().value(parte);
  }
  return atual;
}

// A member that is present with the value null counts as present here, unlike Preenchido.
bool Tem(const QJsonObject& o, const QString& caminho) { return !Membro(o, caminho).isUndefined(); }

QJsonValue Exigir(const QJsonObject& o, const QString& caminho) {
  const QJsonValue v = Membro(o, caminho);
  // The message names the whole dotted path, so the log shows which nested member was missing.
  if (v.isUndefined()) throw TError("Campo obrigatório ausente no pedido: " + caminho);
  return v;
}

double Num(const QJsonValue& v, const QString& campo) { return TVerificacaoPedido::LerValor(v, campo); }

bool Preenchido(const QJsonObject& o, const QString& caminho) {
  const QJsonValue v = Membro(o, caminho);
  // A number 0 or false counts as given; only absent, null and the empty text do not.
  if (v.isUndefined() || v.isNull()) return false;
  return !(v.isString() && v.toString().isEmpty());
}

QVariant TextoOuNuloJson(const QJsonObject& o, const QString& caminho) {
  const QJsonValue v = Membro(o, caminho);
  // An empty text stays an empty text rather than NULL; only absent and null become NULL.
  return v.isUndefined() || v.isNull() ? NuloTexto() : QVariant(TextoJson(v));
}

QVariant CodigoCardapioOuNulo(const QString& codigo) {
  bool ok = false;
  // Blanks are trimmed before reading, so " 12 " gives 12, while "12a", "" or a number past the
  // int range fail and give NULL.
  const int v = codigo.trimmed().toInt(&ok);
  return ok ? QVariant(v) : NuloTexto();
}

QDateTime DataHoraFuso(const QString& texto) {
  // The length check comes first so that at(10) and mid(11, 8) stay in range; a text with
  // fractions or an offset after the seconds is read only up to the seconds.
  if (texto.size() < 19) return {};
  const QDate data = QDate::fromString(texto.left(10), "yyyy-MM-dd");
  const QTime hora = QTime::fromString(texto.mid(11, 8), "HH:mm:ss");
  const QChar sep = texto.at(10);
  // The separator is checked only after both halves parse; any character at position 10 other than
  // 'T' or a blank rejects the text.
  if (!data.isValid() || !hora.isValid() || (sep != 'T' && sep != ' ')) return {};
  return AjustarFuso(QDateTime(data, hora));
}

QString ComBarra(const QString& url) {
  const QString u = url.trimmed();
  // An empty address is left empty, so a caller such as TAiqfome::Url can tell that none is
  // configured.
  if (u.isEmpty() || u.endsWith('/')) return u;
  return u + '/';
}

QString ParametrosEm(const QStringList& valores, const QString& prefixo, QVariantMap& params) {
  QStringList marcas;
  for (int i = 0; i < valores.size(); ++i) {
    // With prefix "p" and three values the result is "(:p0,:p1,:p2)"; the prefix must differ from
    // the other placeholders in the same params, or their values are overwritten.
    marcas << QString(":%1%2").arg(prefixo).arg(i);
    params.insert(marcas.last(), valores[i]);
  }
  return "(" + marcas.join(',') + ")";
}

namespace {

// A code as the database compares it with CODPERS: trailing blanks and
// letter case do not count.
QString ChaveBanco(const QString& codigo) {
  // Only spaces are trimmed, not other whitespace, and case folding makes "AbC " and "abc" the
  // same key.
  qsizetype fim = codigo.size();
  while (fim > 0 && codigo.at(fim - 1) == ' ') --fim;
  return codigo.left(fim).toCaseFolded();
}

}  // namespace

QString TProdutosPedido::SqlCarregar(int n) {
  QStringList marcas;
  // The placeholders must match the :c<i> keys that LerLinhas binds. ORDER BY COD makes each
  // code's rows arrive lowest COD first, which every first() lookup relies on.
  for (int i = 0; i < n; ++i) marcas << QString(":c%1").arg(i);
  return "SELECT CODPERS, NOME, TIPO, PRODMODO, PRECO, DEL, NAOMEDIASUPERIOR FROM produtos WHERE CODPERS IN (" +
         marcas.join(',') +
         ") ORDER BY COD";
}

void TProdutosPedido::LerLinhas(TDbConnection& conn, const QStringList& codigos,
                                const std::function<void(const QString&, const TProduto&)>& adicionar) {
  // An empty list sends no query, since "IN ()" is not valid SQL.
  if (codigos.isEmpty()) return;
  QVariantMap params;
  for (int i = 0; i < codigos.size(); ++i) params.insert(QString(":c%1").arg(i), codigos[i]);
  QSqlQuery q = conn.Exec(SqlCarregar(int(codigos.size())), params);
  // The columns are read in TProduto's field order (Nome, Tipo, ProdModo, Del, Preco,
  // NaoMediaSuperior), so column 5 (DEL) comes before column 4 (PRECO).
  while (q.next())
    adicionar(q.value(0).toString(), {q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                      q.value(5).toString(), q.value(4).toDouble(),
                                      q.value(6).isNull() ? QString() : q.value(6).toString()});
}

void TProdutosPedido::Adicionar(const QString& codPers, const TProduto& produto) {
  // Each row goes into up to three indexes; the lists keep the order of the query, that is COD
  // order.
  FProdutos[codPers].append(produto);
  const QString chave = ChaveBanco(codPers);
  FPorChave[chave].append(produto);
  // A code of digits, leading zeros or not, answers for its number.
  if (!chave.isEmpty() && SomenteNumeros(chave) == chave) {
    const QString numero = CodigoInteiro(chave);
    if (!numero.isEmpty()) FPorNumero[numero].append(produto);
  }
}

// A code counts when at least one of its rows has NaoMediaSuperior NULL, blank or 'N' in any case
// with trailing blanks.
QSet<QString> TProdutosPedido::SaboresQueContam() const {
  QSet<QString> sabores;
  for (auto it = FProdutos.constBegin(); it != FProdutos.constEnd(); ++it) {
    bool conta = false;
    for (const TProduto& p : *it) {
      const QString n = ChaveBanco(p.NaoMediaSuperior);
      // The result is ORed over all of the code's rows, so a single counting row is enough.
      conta = conta || p.NaoMediaSuperior.isNull() || n.isEmpty() || n == QLatin1String("n");
    }
    if (!conta) continue;
    // The server compares the integer's text with CODPERS: its decimal text,
    // or (for a number not negative) that text after leading zeros.
    const QString chave = ChaveBanco(it.key());
    if (!chave.isEmpty() && SomenteNumeros(chave) == chave) {
      const QString numero = CodigoInteiro(chave);
      if (!numero.isEmpty()) sabores.insert(numero);
    } else if (chave.size() > 1 && chave.at(0) == '-' && chave.at(1) != '0' &&
               SomenteNumeros(chave.mid(1)) == chave.mid(1)) {
      // A negative code such as "-12" is kept as written; "-012" and "-0..." are left out because
      // a leading zero after the minus is not how the integer prints.
      sabores.insert(chave);
    }
  }
  return sabores;
}

QString TProdutosPedido::CodigoInteiro(const QString& codigo) {
  // Width 0 asks for no zero-padded forms; the first form is the plain decimal text.
  const QStringList formas = FormasCodigoInteiro(codigo, 0);
  return formas.isEmpty() ? QString() : formas.first();
}

QStringList TProdutosPedido::CodigosConsulta(TDbConnection& conn, const QStringList& codigos) {
  QStringList lista;
  QSet<QString> vistos;
  // Codes are deduplicated and keep the order they were first seen in, so each code is bound only
  // once in the query.
  auto incluir = [&](const QString& c) {
    if (!vistos.contains(c)) vistos.insert(c), lista << c;
  };
  // The width of zero-padded codes is read from the database at most once, and only when some code
  // reads as an integer.
  int largura = -1;
  for (const QString& c : codigos) {
    incluir(c);
    // A code that is not an integer is asked for only as given.
    if (CodigoInteiro(c).isEmpty()) continue;
    if (largura < 0) largura = LarguraCodigosComZeros(conn);
    for (const QString& f : FormasCodigoInteiro(c, largura)) incluir(f);
  }
  return lista;
}

TProdutosPedido TProdutosPedido::Carregar(TDbConnection& conn, const QStringList& codigos) {
  // The code list is widened first (for example "007" also asks for "7" and padded forms), then
  // every row found is loaded.
  return Ler<TProdutosPedido>(conn, CodigosConsulta(conn, codigos));
}

QString TProdutosPedido::TipoProduto(const QString& codigo) const {
  // Unlike Tipo, this matches on the folded key and reads DEL folded too, so "n" or "N " count as
  // live.
  auto it = FPorChave.constFind(ChaveBanco(codigo));
  if (it != FPorChave.constEnd())
    for (const TProduto& p : *it)
      if (ChaveBanco(p.Del) == QLatin1String("n")) return p.Tipo;  // DEL='N' as the database reads it
  return QStringLiteral("X");
}

QString TProdutosPedido::ProdModoInteiro(const QString& codigo) const {
  const QString n = CodigoInteiro(codigo);
  if (n.isEmpty()) return {};
  auto it = FPorNumero.constFind(n);
  // The first row by COD among every code that reads as this number, live or not.
  return (it == FPorNumero.constEnd() || it->isEmpty()) ? QString() : it->first().ProdModo;
}

// The pointer refers into this object's own lists; it is valid only while the object lives and no
// Adicionar follows.
const TProdutosPedido::TProduto* TProdutosPedido::Vivo(const QString& codigo) const {
  auto it = FProdutos.constFind(codigo);
  if (it == FProdutos.constEnd()) return nullptr;
  for (const TProduto& p : *it)
    if (p.Del == "N") return &p;
  return nullptr;
}

QString TProdutosPedido::Tipo(const QString& codigo) const {
  const TProduto* p = Vivo(codigo);
  return p ? p->Tipo : QStringLiteral("X");
}

QString TProdutosPedido::ProdModo(const QString& codigo) const {
  auto it = FProdutos.constFind(codigo);
  // No live check: a deleted product's PRODMODO is returned if its row comes first.
  return (it == FProdutos.constEnd() || it->isEmpty()) ? QString() : it->first().ProdModo;
}

TTiposProduto TTiposProduto::Carregar(TDbConnection& conn, const QSet<QString>& codigos) {
  TTiposProduto t;
  // An empty set sends no query.
  if (codigos.isEmpty()) return t;
  QVariantMap params;
  QSqlQuery q = conn.Exec("select CODPERS, TIPO from produtos where DEL='N' and CODPERS in " +
                              ParametrosEm(QStringList(codigos.begin(), codigos.end()), "c", params) + " order by COD",
                          params);
  while (q.next()) {
    const QString cod = q.value(0).toString();
    // Only the first row per returned CODPERS is kept, which is the lowest COD because of the
    // ORDER BY.
    if (!t.FTipos.contains(cod)) t.FTipos.insert(cod, q.value(1).toString());
  }
  // The database compares codes without their trailing blanks; so does the lookup.
  for (const QString& c : codigos) {
    // The database may return "12" for a requested "12  "; copying the type under the requested
    // text lets Tipo find it by the code as it was asked.
    QString semFim = c;
    while (semFim.endsWith(' ')) semFim.chop(1);
    if (!t.FTipos.contains(c) && t.FTipos.contains(semFim)) t.FTipos.insert(c, t.FTipos.value(semFim));
  }
  return t;
}

// Codes without a live row read "X".
QString TTiposProduto::Tipo(const QString& codigo) const { return FTipos.value(codigo, QStringLiteral("X")); }

void ColunasModoProduto(QVariantMap& c, const QString& prodModo, const std::function<QVariant()>& valorLinha) {
  // valorLinha is called only for these four modes; any other mode leaves VALOR, IFOOD and
  // PRODMODO untouched.
  if (QStringList{"M", "S", "N", "T"}.contains(prodModo)) c["VALOR"] = valorLinha();
  if (prodModo == "N" || prodModo == "T") c["IFOOD"] = "N";
  if (prodModo == "M" || prodModo == "S") {
    c["IFOOD"] = "S";
    c["PRODMODO"] = prodModo;
    c["CALCPRECOPROD"] = "S";
  }
}

QSet<QString> PedidosConhecidos(TDbConnection& conn, const QStringList& codigos, const QString& plataforma) {
  QSet<QString> conhecidos;
  if (codigos.isEmpty()) return conhecidos;
  // The same :plataforma value and the same list placeholders serve both halves of the UNION.
  QVariantMap params{{":plataforma", plataforma}};
  const QString lista = ParametrosEm(codigos, "p", params);
  // The UNION removes duplicates, so a code held in both tables appears once.
  QSqlQuery q = conn.Exec("select CODPEDIDO from ifoodmovimento where PLATAFORMA=:plataforma and CODPEDIDO in " +
                              lista + " union select CODPEDIDO from ifoodmovimentoam where PLATAFORMA=:plataforma "
                              "and CODPEDIDO in " + lista,
                          params);
  while (q.next()) conhecidos.insert(q.value(0).toString());
  return conhecidos;
}

}  // namespace LeituraPedido
