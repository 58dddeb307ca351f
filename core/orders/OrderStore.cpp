#include "core/orders/OrderStore.h"
#include "core/orders/EstadoPedido.h"

#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/Log.h"
#include "core/orders/PedidoIncompleto.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QMap>
#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace {

// Runs of an order's transaction (the first one included) before a deadlock
// or lock wait time-out is passed on.
constexpr int kTentativasConflito = 3;
std::atomic_int gTransacoesRepetidas{0};

const QSet<QString>& ColunasCabecalho() {
  static const QSet<QString> set{
      "COD",           "CODPEDIDO",          "CODPEDIDOCURTO", "DATAHORAPEDIDO", "DATAHORAENTREGA",
      "PRODUTOS",      "SERVICO",            "DESCONTO",       "TAXAS",          "VALOR",
      "VALORPAGO",     "TROCO",              "FORMAPAGAMENTO", "OBS",            "DDD",
      "FONE",          "NDOC",               "CODCLIIFOOD",    "CLIENTE",        "EMAIL",
      "CLIENTENOVO",   "END",                "NUM",            "COMPL",          "BAIRRO",
      "REFERENCIA",    "CIDADE",             "UF",             "CEP",            "LATITUDE",
      "LONGITUDE",     "CODFORNECEDOR",      "NOMEFORNECEDOR", "STATUS",         "STATUSIFOOD",
      "IDPEDIDO",      "IDPEDIDOTMP",        "PLATAFORMA",     "ENTREGAR",       "CODEND",
      "FORMAENTREGA",  "PAGONLINE",          "TIPOATENDIMENTO", "TIPOPEDIDO",    "JSONPEDIDO",
      "CODMOVVORSEL",  "IDEVENTOPLATAFORMA", "ETAPA",          "MSGETAPA",       "NUMTENTATIVAS",
      "RAZAOCANCELAMENTO", "MOTIVOCANCELAMENTO", "CODMOTIVOCANCELAMENTO", "MESA", "COMANDA",
      "SERVIDOR"};
  return set;
}

const QSet<QString>& ColunasItem() {
  static const QSet<QString> set{"COD",  "CODITEM", "CODMOV",     "NOME",     "VALOR",
                                 "QUANT", "CODCARDAPIO", "CODPAI", "OBS",     "IFOOD",
                                 "TIPO", "PLATAFORMA", "PRODMODO", "CALCPRECOPROD", "IDITEMPLATAFORMA"};
  return set;
}

const QSet<QString>& ColunasPagamento() {
  static const QSet<QString> set{"COD",   "CODMOV",   "NOME",         "CODE",       "VALOR",
                                 "VALORPAGO", "TROCO", "PREPAGO",     "CODPAGVORSEL", "PLATAFORMA",
                                 "TIPO",  "BANDEIRA", "NSU",          "CODAUTORIZACAOTRANSACAO", "CNPJREDE"};
  return set;
}

QVariantMap RegistroParaMapa(const QSqlQuery& q) {
  QVariantMap row;
  const QSqlRecord rec = q.record();
  for (int i = 0; i < rec.count(); ++i) row.insert(rec.fieldName(i).toUpper(), q.value(i));
  return row;
}

QString Texto(const QVariantMap& row, const char* col) {
  const QVariant v = row.value(col);
  return v.isNull() ? QString() : v.toString();
}
double Numero(const QVariantMap& row, const char* col) { return row.value(col).toDouble(); }
int Inteiro(const QVariantMap& row, const char* col) { return row.value(col).toInt(); }

// The room of a text column: characters for CHAR/VARCHAR, and the bytes the
// column holds (TEXT 65,535, MEDIUMTEXT ...), both as the server's catalogue
// gives them.
struct TLargura {
  int Caracteres = 0;  // 0: no limit in characters
  qint64 Bytes = 0;    // 0: no limit in bytes
};

// Widths of the text columns of one table, read once per database from the
// server's own catalogue (the restaurant's schema is the authority).
QHash<QString, TLargura> LarguraColunas(TDbConnection& conn, const QString& tabela) {
  static QMutex lock;
  static QHash<QString, QHash<QString, TLargura>> cache;
  QSqlDatabase& db = conn.Db();
  const QString key = db.hostName() + ':' + QString::number(db.port()) + '/' + db.databaseName() + '/' + tabela;
  {
    QMutexLocker l(&lock);
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
  }
  QHash<QString, TLargura> widths;
  QSqlQuery q = conn.Exec(
      "SELECT COLUMN_NAME, CHARACTER_MAXIMUM_LENGTH, DATA_TYPE, CHARACTER_OCTET_LENGTH FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t",
      {{":t", tabela}});
  while (q.next()) {
    const QString type = q.value(2).toString().toLower();
    const QString nome = q.value(0).toString().toUpper();
    if (type == "varchar" || type == "char")
      widths.insert(nome, {q.value(1).toInt(), q.value(3).toLongLong()});
    else if (type.endsWith("text"))
      widths.insert(nome, {0, q.value(3).toLongLong()});
  }
  QMutexLocker l(&lock);
  cache.insert(key, widths);
  return widths;
}

// A text cut to the column's width in characters (never inside a surrogate
// pair), then to its room in bytes as UTF-8 (never inside a character).
QVariant Ajustar(const QVariant& value, const TLargura& width) {
  if (value.typeId() != QMetaType::QString) return value;
  if (width.Caracteres <= 0 && width.Bytes <= 0) return value;
  const QString s = value.toString();
  // The column counts characters; a surrogate pair is one of them.
  int chars = 0, i = 0;
  qint64 bytes = 0;
  for (; i < s.size(); ++i, ++chars) {
    if (width.Caracteres > 0 && chars >= width.Caracteres) break;
    const bool par = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
    const char16_t u = s[i].unicode();
    const int tamanho = par ? 4 : (u < 0x80 ? 1 : (u < 0x800 ? 2 : 3));
    if (width.Bytes > 0 && bytes + tamanho > width.Bytes) break;
    bytes += tamanho;
    if (par) ++i;
  }
  return i >= s.size() ? value : QVariant(s.left(i));
}

}  // namespace

void TOrderStore::ExigirCodigoPedido(TDbConnection& conn, const QString& codPedido) {
  const TLargura largura = LarguraColunas(conn, "ifoodmovimento").value("CODPEDIDO");
  if (Ajustar(codPedido, largura).toString().size() != codPedido.size())
    throw TPedidoIncompleto("código do pedido com " + QString::number(codPedido.size()) +
                                " caracteres não cabe na coluna CODPEDIDO (" +
                                QString::number(largura.Caracteres) + ")",
                            true);
}

namespace {

using TColunas = TOrderStore::TColunasGravadas;

TColunas Preparar(TDbConnection& conn, const QString& tabela, const QSet<QString>& validas,
                  const QSet<QString>& proibidas, const QVariantMap& campos, const QString& prefixo) {
  TColunas out;
  const QHash<QString, TLargura> widths = LarguraColunas(conn, tabela);
  int n = 0;
  for (auto it = campos.cbegin(); it != campos.cend(); ++it) {
    const QString col = it.key().trimmed().toUpper();
    if (!validas.contains(col)) throw TError("Coluna desconhecida em " + tabela + ": " + it.key());
    if (proibidas.contains(col)) throw TError("Coluna preenchida pelo gravador em " + tabela + ": " + col);
    const QString param = QString(":%1%2").arg(prefixo).arg(n++);
    out.Nomes << '`' + col + '`';
    out.Parametros << param;
    out.Valores.insert(param, Ajustar(it.value(), widths.value(col)));
  }
  return out;
}

// Holds the per-order lock for a scope; throws when another task keeps it
// past the wait.
class TTravaPedido {
public:
  TTravaPedido(TDbConnection& conn, const QString& codPedido, const QString& plataforma, int segundos)
      : FTrava(conn, "trevalin.pedido.", plataforma + '\n' + codPedido, segundos) {
    if (!FTrava.Obtida())
      throw TError("O pedido " + codPedido + " (" + plataforma + ") está sendo gravado por outra tarefa");
  }

private:
  TTravaNomeada FTrava;
};

int InserirCabecalho(TDbConnection& conn, const QString& codPedido, const QString& plataforma,
                     const QVariantMap& campos) {
  static const QSet<QString> proibidas{"COD", "CODPEDIDO", "PLATAFORMA"};
  TColunas c = Preparar(conn, "ifoodmovimento", ColunasCabecalho(), proibidas, campos, "c");
  const QHash<QString, TLargura> widths = LarguraColunas(conn, "ifoodmovimento");
  c.Nomes.prepend("`PLATAFORMA`");
  c.Parametros.prepend(":plataforma");
  c.Valores.insert(":plataforma", Ajustar(plataforma, widths.value("PLATAFORMA")));
  c.Nomes.prepend("`CODPEDIDO`");
  c.Parametros.prepend(":codpedido");
  c.Valores.insert(":codpedido", codPedido);
  QSqlQuery q = conn.Exec(
      "INSERT INTO ifoodmovimento (" + c.Nomes.join(',') + ") VALUES (" + c.Parametros.join(',') + ")", c.Valores);
  const int cod = q.lastInsertId().toInt();
  if (cod <= 0) throw TError("Não foi possível obter o código do pedido " + codPedido);
  return cod;
}

// Where an order stands before the writer touches it: live (its COD and
// STATUS), only in the archive, or absent. One statement for both tables.
struct TSituacao {
  int CodMov = 0;
  QVariant Status;
  bool Arquivado = false;
};

TSituacao Localizar(TDbConnection& conn, const QString& codPedido, const QString& plataforma) {
  QSqlQuery q = conn.Exec(
      "select COD, STATUS, 0 ARQUIVADO from ifoodmovimento where CODPEDIDO=:c1 and PLATAFORMA=:p1 "
      "union all "
      "select COD, NULL, 1 from ifoodmovimentoam where CODPEDIDO=:c2 and PLATAFORMA=:p2 "
      "order by ARQUIVADO, COD limit 1",
      {{":c1", codPedido}, {":p1", plataforma}, {":c2", codPedido}, {":p2", plataforma}});
  TSituacao s;
  if (!q.next()) return s;
  if (q.value(2).toInt() == 1) {
    s.Arquivado = true;
  } else {
    s.CodMov = q.value(0).toInt();
    s.Status = q.value(1);
  }
  return s;
}

// Rows of one table written with multi-row INSERTs: the columns are the
// union of the rows' columns, and a row without one of them gets the
// column's DEFAULT. Each row's names are checked as for a single row and its
// texts cut to the column widths; doGravador(i) adds the writer's own columns
// of row i. Rows are inserted in the order given, so their COD values grow in
// that order.
void InserirLinhas(TDbConnection& conn, const QString& tabela, const QSet<QString>& validas,
                   const QSet<QString>& proibidas, const std::vector<QVariantMap>& linhas,
                   const std::function<QVariantMap(size_t)>& doGravador) {
  if (linhas.empty()) return;
  const QHash<QString, TLargura> widths = LarguraColunas(conn, tabela);
  // Each name is checked once per statement, not once per row.
  struct TColuna {
    QString Nome;
    TLargura Largura;
  };
  std::vector<TColuna> colunas;
  QMap<QString, int> indice;  // the name as given -> column
  auto coluna = [&](const QString& dada, bool doChamador) {
    const auto it = indice.constFind(dada);
    if (it != indice.constEnd()) return *it;
    const QString col = dada.trimmed().toUpper();
    if (doChamador) {
      if (!validas.contains(col)) throw TError("Coluna desconhecida em " + tabela + ": " + dada);
      if (proibidas.contains(col)) throw TError("Coluna preenchida pelo gravador em " + tabela + ": " + col);
    }
    int i = 0;
    while (i < int(colunas.size()) && colunas[size_t(i)].Nome != col) ++i;
    if (i == int(colunas.size())) colunas.push_back({col, widths.value(col)});
    indice.insert(dada, i);
    return i;
  };
  std::vector<std::vector<std::optional<QVariant>>> valores(linhas.size());
  for (size_t r = 0; r < linhas.size(); ++r) {
    auto& linha = valores[r];
    auto por = [&](const QVariantMap& campos, bool doChamador) {
      for (auto it = campos.cbegin(); it != campos.cend(); ++it) {
        const int c = coluna(it.key(), doChamador);
        if (linha.size() <= size_t(c)) linha.resize(size_t(c) + 1);
        linha[size_t(c)] = Ajustar(it.value(), colunas[size_t(c)].Largura);
      }
    };
    por(linhas[r], true);
    por(doGravador(r), false);
  }
  QStringList nomes;
  for (const TColuna& c : colunas) nomes << '`' + c.Nome + '`';
  const QString inicio = "INSERT INTO " + tabela + " (" + nomes.join(',') + ") VALUES ";

  // Well below the server's limit of bound values per statement: an order
  // never comes near it, so each table takes one statement per order.
  const size_t maxValores = 30000;
  const size_t porInsert = std::max<size_t>(1, maxValores / colunas.size());
  for (size_t lote = 0; lote < valores.size(); lote += porInsert) {
    const size_t fim = std::min(valores.size(), lote + porInsert);
    QString sql = inicio;
    QVariantList params;
    params.reserve(qsizetype((fim - lote) * colunas.size()));
    for (size_t r = lote; r < fim; ++r) {
      sql += r == lote ? QStringLiteral("(") : QStringLiteral(",(");
      for (size_t c = 0; c < colunas.size(); ++c) {
        if (c) sql += ',';
        if (c < valores[r].size() && valores[r][c]) {
          sql += '?';
          params << *valores[r][c];
        } else {
          sql += QStringLiteral("DEFAULT");  // a column this row does not set
        }
      }
      sql += ')';
    }
    conn.ExecPosicional(sql, params);
  }
}

// The items of an order, parents before their children (the order the list
// and the pricing read them in); pais[i] is the CODITEM (i + 1 numbering) of
// row i's parent, 0 for a main item.
void Achatar(const std::vector<TOrderItem>& itens, int codItemPai, std::vector<QVariantMap>& linhas,
             std::vector<int>& pais) {
  for (const TOrderItem& item : itens) {
    linhas.push_back(item.Campos);
    pais.push_back(codItemPai);
    Achatar(item.Filhos, int(linhas.size()), linhas, pais);
  }
}

// All items of an order in one INSERT, parents before their children. A
// child cannot know its parent's COD before the parent is stored, so the
// options are linked afterwards: the order's rows are read back by CODITEM
// (unique within the order) and every child's CODPAI is written through its
// primary key. This does not depend on how the server numbers the rows of a
// multi-row insert (innodb_autoinc_lock_mode, auto_increment_increment), and
// all of it runs in the order's transaction, so no other reader sees a child
// without its parent. Neither statement locks a row of another order: the
// read is a plain (non-locking) read and the link reaches each row by its
// key, never through a scan, so two imports at once never wait on each other.
void InserirItens(TDbConnection& conn, int codMov, const std::vector<TOrderItem>& itens) {
  static const QSet<QString> proibidas{"COD", "CODITEM", "CODMOV", "CODPAI"};
  std::vector<QVariantMap> linhas;
  std::vector<int> pais;
  Achatar(itens, 0, linhas, pais);
  InserirLinhas(conn, "ifooddetmovimento", ColunasItem(), proibidas, linhas, [&](size_t i) {
    return QVariantMap{{"CODITEM", int(i) + 1}, {"CODMOV", codMov}, {"CODPAI", 0}};
  });
  if (std::all_of(pais.begin(), pais.end(), [](int p) { return p == 0; })) return;

  std::vector<int> cods(linhas.size(), 0);  // COD of CODITEM i + 1
  {
    QSqlQuery q = conn.Exec("select CODITEM, COD from ifooddetmovimento where CODMOV=:m", {{":m", codMov}});
    while (q.next()) {
      const int codItem = q.value(0).toInt();
      if (codItem >= 1 && codItem <= int(cods.size())) cods[size_t(codItem - 1)] = q.value(1).toInt();
    }
  }
  std::vector<std::pair<int, QVariant>> ligacoes;
  for (size_t i = 0; i < linhas.size(); ++i) {
    if (pais[i] == 0) continue;
    const int codPai = cods[size_t(pais[i] - 1)];
    if (codPai == 0 || cods[i] == 0) throw TError("Itens do pedido não encontrados após a gravação");
    ligacoes.emplace_back(cods[i], codPai);
  }
  TOrderStore::AtualizarPorCod(conn, "ifooddetmovimento", "CODPAI", ligacoes);
}

// Deletes an order's rows of one table, reached through their primary keys
// after a plain read (a placeholder being completed has none: no statement).
// The items and payments an order held, found by one plain read that locks
// nothing and deleted through their primary keys (so no other order's rows
// are locked); a placeholder being completed holds none and costs one read.
void ApagarItensEPagamentos(TDbConnection& conn, int codMov) {
  QVariantList itens, pagamentos;
  QSqlQuery q = conn.Exec("select 0, COD from ifooddetmovimento where CODMOV=:c union all "
                          "select 1, COD from ifoodpagamentos where CODMOV=:c",
                          {{":c", codMov}});
  while (q.next()) (q.value(0).toInt() == 0 ? itens : pagamentos) << q.value(1).toInt();
  TOrderStore::ApagarPorCod(conn, "ifooddetmovimento", itens);
  TOrderStore::ApagarPorCod(conn, "ifoodpagamentos", pagamentos);
}

void InserirPagamentos(TDbConnection& conn, int codMov, const std::vector<QVariantMap>& pagamentos) {
  static const QSet<QString> proibidas{"COD", "CODMOV"};
  InserirLinhas(conn, "ifoodpagamentos", ColunasPagamento(), proibidas, pagamentos,
                [codMov](size_t) { return QVariantMap{{"CODMOV", codMov}}; });
}

}  // namespace

// ---------------------------------------------------------------------------

namespace TOrderStore {

TColunasGravadas PrepararCabecalho(TDbConnection& conn, const QVariantMap& campos) {
  static const QSet<QString> proibidas{"COD", "CODPEDIDO", "PLATAFORMA"};
  return Preparar(conn, "ifoodmovimento", ColunasCabecalho(), proibidas, campos, "c");
}

TPedidoCabecalho CabecalhoDe(const QVariantMap& row) {
  TPedidoCabecalho p;
  p.Campos = row;
  p.Cod = Inteiro(row, "COD");
  p.CodPedido = Texto(row, "CODPEDIDO");
  p.CodPedidoCurto = Texto(row, "CODPEDIDOCURTO");
  p.Plataforma = Texto(row, "PLATAFORMA");
  p.StatusNulo = row.value("STATUS").isNull();
  p.Status = Texto(row, "STATUS");
  p.StatusIfood = Texto(row, "STATUSIFOOD");
  p.TipoAtendimento = Texto(row, "TIPOATENDIMENTO");
  p.TipoPedido = Texto(row, "TIPOPEDIDO");
  p.Entregar = Texto(row, "ENTREGAR");
  p.DataHoraPedido = row.value("DATAHORAPEDIDO").toDateTime();
  p.DataHoraEntrega = row.value("DATAHORAENTREGA").toDateTime();
  p.Produtos = Numero(row, "PRODUTOS");
  p.Servico = Numero(row, "SERVICO");
  p.Desconto = Numero(row, "DESCONTO");
  p.Taxas = Numero(row, "TAXAS");
  p.Valor = Numero(row, "VALOR");
  p.ValorPago = Numero(row, "VALORPAGO");
  p.Troco = Numero(row, "TROCO");
  p.Obs = Texto(row, "OBS");
  p.Ddd = Texto(row, "DDD");
  p.Fone = Texto(row, "FONE");
  p.NDoc = Texto(row, "NDOC");
  p.CodCliIfood = Texto(row, "CODCLIIFOOD");
  p.Cliente = Texto(row, "CLIENTE");
  p.Email = Texto(row, "EMAIL");
  p.ClienteNovo = Texto(row, "CLIENTENOVO");
  p.End = Texto(row, "END");
  p.Num = Texto(row, "NUM");
  p.Compl = Texto(row, "COMPL");
  p.Bairro = Texto(row, "BAIRRO");
  p.Cidade = Texto(row, "CIDADE");
  p.Uf = Texto(row, "UF");
  p.Cep = Texto(row, "CEP");
  p.Referencia = Texto(row, "REFERENCIA");
  p.Latitude = Texto(row, "LATITUDE");
  p.Longitude = Texto(row, "LONGITUDE");
  p.IdPedido = Texto(row, "IDPEDIDO");
  p.IdEventoPlataforma = Texto(row, "IDEVENTOPLATAFORMA");
  p.IdPedidoTmp = Inteiro(row, "IDPEDIDOTMP");
  p.Etapa = Inteiro(row, "ETAPA");
  p.NumTentativas = Inteiro(row, "NUMTENTATIVAS");
  p.MsgEtapa = Texto(row, "MSGETAPA");
  return p;
}

TPedidoItem ItemDe(const QVariantMap& row) {
  TPedidoItem i;
  i.Campos = row;
  i.Cod = Inteiro(row, "COD");
  i.CodItem = Inteiro(row, "CODITEM");
  i.CodMov = Inteiro(row, "CODMOV");
  i.CodCardapio = Inteiro(row, "CODCARDAPIO");
  i.CodPai = Inteiro(row, "CODPAI");
  i.Nome = Texto(row, "NOME");
  i.Obs = Texto(row, "OBS");
  i.Ifood = Texto(row, "IFOOD");
  i.Tipo = Texto(row, "TIPO");
  i.Plataforma = Texto(row, "PLATAFORMA");
  i.ProdModo = Texto(row, "PRODMODO");
  i.CalcPrecoProd = Texto(row, "CALCPRECOPROD");
  i.IdItemPlataforma = Texto(row, "IDITEMPLATAFORMA");
  i.Valor = Numero(row, "VALOR");
  i.Quant = Numero(row, "QUANT");
  return i;
}

TPedidoPagamento PagamentoDe(const QVariantMap& row) {
  TPedidoPagamento g;
  g.Campos = row;
  g.Cod = Inteiro(row, "COD");
  g.CodMov = Inteiro(row, "CODMOV");
  g.Nome = Texto(row, "NOME");
  g.Code = Texto(row, "CODE");
  g.Prepago = Texto(row, "PREPAGO");
  g.CodPagVorsel = Texto(row, "CODPAGVORSEL");
  g.Plataforma = Texto(row, "PLATAFORMA");
  g.Tipo = Texto(row, "TIPO");
  g.Bandeira = Texto(row, "BANDEIRA");
  g.Valor = Numero(row, "VALOR");
  g.ValorPago = Numero(row, "VALORPAGO");
  g.Troco = Numero(row, "TROCO");
  return g;
}

std::optional<TPedidoCabecalho> LerPedido(TDbConnection& conn, int codMov) {
  QSqlQuery q = conn.Exec("select * from ifoodmovimento where COD=:pcod", {{":pcod", codMov}});
  if (!q.next()) return std::nullopt;
  return CabecalhoDe(RegistroParaMapa(q));
}

std::vector<TPedidoItem> LerItens(TDbConnection& conn, int codMov) {
  std::vector<TPedidoItem> out;
  QSqlQuery q =
      conn.Exec("select * from ifooddetmovimento where CODMOV=:pcodmov order by COD asc", {{":pcodmov", codMov}});
  while (q.next()) out.push_back(ItemDe(RegistroParaMapa(q)));
  return out;
}

std::vector<TPedidoPagamento> LerPagamentos(TDbConnection& conn, int codMov) {
  std::vector<TPedidoPagamento> out;
  QSqlQuery q =
      conn.Exec("select * from ifoodpagamentos where CODMOV=:pcodmov order by COD asc", {{":pcodmov", codMov}});
  while (q.next()) out.push_back(PagamentoDe(RegistroParaMapa(q)));
  return out;
}

bool AtualizarStatusSe(TDbConnection& conn, int codMov, const QString& status, const QStringList& de) {
  return TEstadoPedido::MudarStatusSe(conn, codMov, status, de);
}

bool StatusCancelado(const QString& status) {
  return status == TStatusPedido::Rejeitado || status == TStatusPedido::CancelamentoSolicitado ||
         status == TStatusPedido::CancelamentoAceito;
}

void AtualizarPorCod(TDbConnection& conn, const QString& tabela, const QString& coluna,
                     const std::vector<std::pair<int, QVariant>>& valores) {
  // The order's own row is written by its state's owner only.
  static const QSet<QString> tabelas{"ifooddetmovimento", "ifoodpagamentos"};
  if (!tabelas.contains(tabela)) throw TError("Tabela desconhecida: " + tabela);
  const QString nome = coluna.toUpper();
  const bool valida = tabela == "ifooddetmovimento" ? ColunasItem().contains(nome) : ColunasPagamento().contains(nome);
  if (!valida || coluna.compare("COD", Qt::CaseInsensitive) == 0)
    throw TError("Coluna desconhecida em " + tabela + ": " + coluna);
  if (valores.empty()) return;
  // Each row is reached through its primary key, never through a scan whose
  // locks would reach other orders' uncommitted rows: on a small table the
  // server would scan for a list of keys, so the key is required.
  const QString col = '`' + coluna.toUpper() + '`';
  QString casos, chaves;
  QVariantList params;
  params.reserve(qsizetype(valores.size() * 3));
  for (size_t i = 0; i < valores.size(); ++i) {
    casos += QStringLiteral(" when ? then ?");
    params << valores[i].first << valores[i].second;
  }
  for (size_t i = 0; i < valores.size(); ++i) {
    chaves += i ? QStringLiteral(",?") : QStringLiteral("?");
    params << valores[i].first;
  }
  conn.ExecPosicional("UPDATE " + tabela + " FORCE INDEX (PRIMARY) SET " + col + " = case COD" + casos + " else " +
                          col + " end WHERE COD IN (" + chaves + ")",
                      params);
}

QVariantList CodsDoPedido(TDbConnection& conn, const QString& tabela, int codMov) {
  static const QSet<QString> tabelas{"ifooddetmovimento", "ifoodpagamentos", "ifooddetmovimentoam",
                                     "ifoodpagamentosam"};
  if (!tabelas.contains(tabela)) throw TError("Tabela desconhecida: " + tabela);
  QVariantList cods;
  QSqlQuery q = conn.Exec("select COD from " + tabela + " where CODMOV=:c order by COD", {{":c", codMov}});
  while (q.next()) cods << q.value(0).toInt();
  return cods;
}

void ApagarPorCod(TDbConnection& conn, const QString& tabela, const QVariantList& cods) {
  static const QSet<QString> tabelas{"ifooddetmovimento", "ifoodpagamentos", "ifoodmovimento"};
  if (!tabelas.contains(tabela)) throw TError("Tabela desconhecida: " + tabela);
  if (cods.isEmpty()) return;
  // The list of keys drives the join and each row is found by its key: a
  // single-table DELETE with the same list is run as a scan on a small table.
  QString lista;
  for (qsizetype i = 0; i < cods.size(); ++i) lista += i ? QStringLiteral(" union all select ?") : QStringLiteral("select ? COD");
  conn.ExecPosicional("DELETE t FROM (" + lista + ") x STRAIGHT_JOIN " + tabela +
                          " t FORCE INDEX (PRIMARY) ON t.COD = x.COD",
                      cods);
}

namespace {

// Compared as the server compares these columns (case and trailing spaces
// ignored).
bool IgualNoServidor(const QVariant& v, QLatin1StringView texto) {
  QString t = v.toString();
  while (t.endsWith(' ')) t.chop(1);
  return t.compare(texto, Qt::CaseInsensitive) == 0;
}

// A parent priced by its options: PRODMODO 'M' or 'S' with CALCPRECOPROD 'S'.
bool PrecoPelasOpcoes(const QVariant& prodModo, const QVariant& calcPrecoProd) {
  return (IgualNoServidor(prodModo, QLatin1StringView("M")) || IgualNoServidor(prodModo, QLatin1StringView("S"))) &&
         IgualNoServidor(calcPrecoProd, QLatin1StringView("S"));
}

bool EhOpcao(const QVariant& tipo) { return IgualNoServidor(tipo, QLatin1StringView("C")); }

// The sum of the options' VALOR as SUM gives it: NULL while every value is NULL.
void Somar(QVariant& soma, const QVariant& valor) {
  if (valor.isNull()) return;
  soma = (soma.isNull() ? 0.0 : soma.toDouble()) + valor.toDouble();
}

}  // namespace

void SomarOpcoesNosPais(std::vector<TOrderItem>& itens) {
  for (TOrderItem& pai : itens) {
    if (!PrecoPelasOpcoes(pai.Campos.value("PRODMODO"), pai.Campos.value("CALCPRECOPROD"))) continue;
    bool tem = false;
    QVariant soma;
    for (const TOrderItem& f : pai.Filhos)
      if (EhOpcao(f.Campos.value("TIPO"))) {
        tem = true;
        Somar(soma, f.Campos.value("VALOR"));
      }
    if (tem) pai.Campos["VALOR"] = soma;
  }
}

void SomarOpcoesNosPais(TDbConnection& conn, int codMov) {
  struct TLinha {
    int Cod = 0;
    bool Calcula = false;
    bool Tem = false;   // has a flavour child
    QVariant Soma;      // NULL while every child's VALOR is NULL (as SUM)
  };
  std::vector<TLinha> pais;
  QHash<int, size_t> indice;
  std::vector<std::pair<int, QVariant>> filhos;  // CODPAI, VALOR of each flavour
  QSqlQuery q = conn.Exec(
      "select COD, CODPAI, VALOR, TIPO, PRODMODO, CALCPRECOPROD from ifooddetmovimento where CODMOV=:codmov",
      {{":codmov", codMov}});
  while (q.next()) {
    const int cod = q.value(0).toInt();
    const int codPai = q.value(1).isNull() ? 0 : q.value(1).toInt();
    TLinha l;
    l.Cod = cod;
    l.Calcula = PrecoPelasOpcoes(q.value(4), q.value(5));
    indice.insert(cod, pais.size());
    pais.push_back(l);
    if (codPai != 0 && EhOpcao(q.value(3))) filhos.emplace_back(codPai, q.value(2));
  }
  for (const auto& [codPai, valor] : filhos) {
    const auto it = indice.constFind(codPai);
    if (it == indice.constEnd()) continue;
    TLinha& pai = pais[*it];
    pai.Tem = true;
    Somar(pai.Soma, valor);
  }
  std::vector<std::pair<int, QVariant>> valores;
  for (const TLinha& l : pais)
    if (l.Calcula && l.Tem) valores.emplace_back(l.Cod, l.Soma.isNull() ? QVariant() : l.Soma);
  AtualizarPorCod(conn, "ifooddetmovimento", "VALOR", valores);
}

}  // namespace TOrderStore

// ---------------------------------------------------------------------------

TOrderWriter::TOrderWriter(TDbConnection& conn) : FConn(conn) {}

int TOrderWriter::BuscarCodMov(const QString& codPedido, const QString& plataforma) {
  const QVariant v =
      plataforma.isEmpty()
          ? FConn.Scalar("select COD from ifoodmovimento where CODPEDIDO=:c order by COD limit 1", {{":c", codPedido}})
          : FConn.Scalar("select COD from ifoodmovimento where CODPEDIDO=:c and PLATAFORMA=:p order by COD limit 1",
                         {{":c", codPedido}, {":p", plataforma}});
  return v.isNull() ? 0 : v.toInt();
}

TGravacaoResultado TOrderWriter::GravarPedido(const QString& codPedido, const QString& plataforma,
                                              const TOrderData& data,
                                              const std::function<void(TDbConnection&, int)>& depois) {
  if (codPedido.trimmed().isEmpty()) throw TError("Pedido sem código");
  TOrderStore::ExigirCodigoPedido(FConn, codPedido);
  TTravaPedido trava(FConn, codPedido, plataforma, TempoEsperaTrava);
  // Orders written at the same moment touch only their own rows, so the
  // server should never pick this one as a deadlock victim nor time out on a
  // lock; if it does, the whole transaction is run again a few times.
  for (int tentativa = 1;; ++tentativa) {
    try {
      return GravarUmaVez(codPedido, plataforma, data, depois);
    } catch (const TDatabaseError& e) {
      if (!ErroDeConcorrencia(e) || tentativa >= kTentativasConflito) throw;
      ++gTransacoesRepetidas;
      GravarLogSeguro(codPedido,
                      QString("Gravação do pedido | tentativa %1 desfeita pelo servidor (%2), gravando de novo: %3")
                          .arg(tentativa)
                          .arg(e.Code(), e.Message()),
                      "", plataforma);
    }
  }
}

int TOrderWriter::TransacoesRepetidas() { return gTransacoesRepetidas.load(); }

TGravacaoResultado TOrderWriter::GravarUmaVez(const QString& codPedido, const QString& plataforma,
                                              const TOrderData& data,
                                              const std::function<void(TDbConnection&, int)>& depois) {
  FConn.BeginTransaction();
  try {
    TGravacaoResultado r;
    const TSituacao atual = Localizar(FConn, codPedido, plataforma);
    r.CodMov = atual.CodMov;
    if (r.CodMov == 0) {
      if (data.Modo == TModoGravacao::Entrada && atual.Arquivado) {
        FConn.Rollback();
        r.Arquivado = true;
        return r;
      }
      r.CodMov = InserirCabecalho(FConn, codPedido, plataforma, data.Cabecalho);
      r.Novo = true;
    } else {
      if (data.Modo == TModoGravacao::Entrada) {
        // Only a placeholder is completed; a stored order is never rewritten.
        if (atual.Status.isNull() || atual.Status.toString() != TStatusPedido::Placeholder) {
          FConn.Rollback();
          return r;
        }
        r.Novo = true;
      }
      TEstadoPedido::TomadoNaEntrada(FConn, r.CodMov, data.Cabecalho);
      ApagarItensEPagamentos(FConn, r.CodMov);
    }
    InserirItens(FConn, r.CodMov, data.Itens);
    InserirPagamentos(FConn, r.CodMov, data.Pagamentos);
    if (depois) depois(FConn, r.CodMov);
    FConn.Commit();
    return r;
  } catch (...) {
    FConn.Rollback();
    throw;
  }
}

TGravacaoResultado TOrderWriter::InserirSeNovo(const QString& codPedido, const QString& plataforma,
                                               const QVariantMap& campos) {
  if (codPedido.trimmed().isEmpty()) throw TError("Pedido sem código");
  TOrderStore::ExigirCodigoPedido(FConn, codPedido);
  TTravaPedido trava(FConn, codPedido, plataforma, TempoEsperaTrava);
  TGravacaoResultado r;
  const TSituacao atual = Localizar(FConn, codPedido, plataforma);
  r.CodMov = atual.CodMov;
  if (r.CodMov == 0) {
    if (atual.Arquivado) {
      r.Arquivado = true;
      return r;
    }
    r.CodMov = InserirCabecalho(FConn, codPedido, plataforma, campos);
    r.Novo = true;
  }
  return r;
}

QString CodigoPedidoVisivel(const QString& codPedidoCurto, const QString& codPedido) {
  const QString curto = codPedidoCurto.trimmed();
  return curto.isEmpty() ? codPedido.trimmed() : curto;
}

QString IdentificacaoPedido(const QString& codPedidoCurto, const QString& codPedido, const QString& cliente) {
  const QString nome = cliente.trimmed();
  return "Pedido " + CodigoPedidoVisivel(codPedidoCurto, codPedido) + (nome.isEmpty() ? QString() : " - " + nome);
}

QString IdentificacaoPedidoArmazenado(IConnectionFactory& banco, const QString& codPedido, const QString& plataforma) {
  try {
    auto conn = banco.Conexao();
    QSqlQuery q = conn->Exec("select CODPEDIDOCURTO, CLIENTE from ifoodmovimento where CODPEDIDO=:codpedido and "
                             "PLATAFORMA=:plataforma order by COD limit 1;",
                             {{":codpedido", codPedido}, {":plataforma", plataforma}});
    if (q.next()) return IdentificacaoPedido(q.value(0).toString(), codPedido, q.value(1).toString());
  } catch (const std::exception&) {
  }
  return IdentificacaoPedido({}, codPedido, {});
}

QString IdentificacaoPedidoArmazenado(IConnectionFactory& banco, int codMov) {
  try {
    auto conn = banco.Conexao();
    return IdentificacaoPedidoArmazenado(*conn, codMov);
  } catch (const std::exception&) {
  }
  return {};
}

QString IdentificacaoPedidoArmazenado(TDbConnection& conn, int codMov) {
  try {
    QSqlQuery q = conn.Exec("select CODPEDIDOCURTO, CODPEDIDO, CLIENTE from ifoodmovimento where COD=:cod;",
                            {{":cod", codMov}});
    if (q.next()) return IdentificacaoPedido(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
  } catch (const std::exception&) {
  }
  return {};
}
