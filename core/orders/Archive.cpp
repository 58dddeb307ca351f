/*
 * Moves orders from the live tables (header, items, payments) into their archive copies: for one
 * order, Arquivar locks the live header, copies the header and then each child table, checks that
 * every live row has its archived twin, and only then deletes the live rows, all in one
 * transaction. Column lists come from Colunas, cached per table in FColunas and filled by
 * LerColunas before any transaction opens. LimparPedidosAntigos compares the PC clock with web
 * time, then gathers the old orders and archives them one at a time, logging each failure.
 * TextoFalhaArquivo turns a failed result into the logged text.
 */
#include "core/orders/Archive.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/Log.h"
#include "core/orders/EstadoPedido.h"
#include "core/orders/OrderStore.h"
#include "core/infra/TimeWeb.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <vector>

namespace {

const QString QuebraLinha = QStringLiteral("\r\n");

// The archive table is the live name with "am" appended, e.g. ifoodmovimento becomes
// ifoodmovimentoam.
QString Arquivo(const QString& tabela) { return tabela + "am"; }

}  // namespace

TArquivoPedidos::TArquivoPedidos(TDbConnection& conn) : FConn(conn) {}

// Returns the archive table's columns that also exist in the live table, matched
// case-insensitively and spelled as the archive spells them. It throws when none match, so no
// INSERT is ever built with an empty column list.
const QStringList& TArquivoPedidos::Colunas(const QString& tabela) {
  auto it = FColunas.find(tabela);
  if (it != FColunas.end()) return it->second;
  const QSqlRecord vivo = FConn.Db().record(tabela);
  const QSqlRecord arquivo = FConn.Db().record(Arquivo(tabela));
  QStringList comuns;
  for (int i = 0; i < arquivo.count(); ++i) {
    const QString nome = arquivo.fieldName(i);
    for (int j = 0; j < vivo.count(); ++j) {
      if (vivo.fieldName(j).compare(nome, Qt::CaseInsensitive) == 0) {
        comuns << nome;
        break;
      }
    }
  }
  if (comuns.isEmpty())
    throw TDatabaseError("Tabelas " + tabela + " e " + Arquivo(tabela) + " sem colunas em comum", "0");
  return FColunas.emplace(tabela, comuns).first->second;
}

QString TArquivoPedidos::ListaColunas(const QString& tabela, const QString& alias) {
  QStringList partes;
  // Each name is backquoted and, when an alias is given, prefixed with it: alias "d" and column
  // COD give d.`COD`.
  for (const QString& c : Colunas(tabela)) partes << (alias.isEmpty() ? "" : alias + ".") + "`" + c + "`";
  return partes.join(',');
}

void TArquivoPedidos::LerColunas() {
  for (const char* t : {"ifoodmovimento", "ifooddetmovimento", "ifoodpagamentos"}) Colunas(t);
}

bool TArquivoPedidos::CopiarCabecalho(int codMov, const QVariant& codPedido, TResultadoArquivo& r) {
  const QVariantMap p{{":cod", codMov}};
  // Copied unless the archive already holds this order (an earlier run that
  // stopped before deleting). A COD there with another order's code is a
  // different order: nothing is touched.
  QSqlQuery arq = FConn.Exec("SELECT CODPEDIDO FROM ifoodmovimentoam WHERE COD=:cod", p);
  // The order is already archived. Success requires both codes to be null, or both non-null and
  // equal as text. CabecalhoCopiado stays false in this case.
  if (arq.next()) {
    const QVariant arquivado = arq.value(0);
    return arquivado.isNull() == codPedido.isNull() && arquivado.toString() == codPedido.toString();
  }
  FConn.Exec("INSERT INTO ifoodmovimentoam (" + ListaColunas("ifoodmovimento") + ") SELECT " +
                 ListaColunas("ifoodmovimento") + " FROM ifoodmovimento WHERE COD=:cod",
             p);
  // The copy is confirmed by counting. Anything other than exactly one archived header for this
  // COD fails the order.
  if (FConn.Scalar("SELECT COUNT(*) FROM ifoodmovimentoam WHERE COD=:cod", p).toInt() != 1) return false;
  r.CabecalhoCopiado = true;
  return true;
}

bool TArquivoPedidos::CopiarFilhas(int codMov, const QString& tabela, int& copiados, QVariantList& cods) {
  const QString am = Arquivo(tabela);
  const QVariantMap p{{":cod", codMov}};
  // The order's rows are found by a plain read and copied through their
  // primary keys: a copy that scanned the live table would lock the rows of
  // orders being imported meanwhile.
  cods = TOrderStore::CodsDoPedido(FConn, tabela, codMov);
  copiados = 0;
  if (!cods.isEmpty()) {
    QString chaves;
    // One placeholder per key: three keys give "?,?,?".
    for (qsizetype i = 0; i < cods.size(); ++i) chaves += i ? ",?" : "?";
    // NOT EXISTS skips rows an interrupted earlier run already archived, so copiados counts only
    // the rows inserted now.
    copiados = FConn.ExecPosicional("INSERT INTO " + am + " (" + ListaColunas(tabela) + ") SELECT " +
                                        ListaColunas(tabela, "d") + " FROM " + tabela +
                                        " d FORCE INDEX (PRIMARY) WHERE d.COD IN (" + chaves +
                                        ") AND NOT EXISTS (SELECT 1 FROM " + am + " a WHERE a.COD=d.COD)",
                                    cods)
                   .numRowsAffected();
  }
  // Each live row of the order must have its archived copy.
  const int vivos = FConn.Scalar("SELECT COUNT(*) FROM " + tabela + " WHERE CODMOV=:cod", p).toInt();
  // Counts the live rows whose archived copy has the same COD and CODMOV. An order with no rows in
  // this table gives 0 == 0 and passes.
  const int arquivados = FConn.Scalar("SELECT COUNT(*) FROM " + tabela + " d INNER JOIN " + am +
                                          " a ON (a.COD=d.COD AND a.CODMOV=d.CODMOV) WHERE d.CODMOV=:cod",
                                      p)
                             .toInt();
  return arquivados == vivos;
}

TResultadoArquivo TArquivoPedidos::Arquivar(int codMov) {
  TResultadoArquivo r;
  const QString cod = QString::number(codMov);
  const QVariantMap p{{":cod", codMov}};
  LerColunas();  // before the transaction starts

  FConn.BeginTransaction();
  try {
    // The lock on the live header keeps the monitor and the clean-up from
    // moving the same order at once.
    QSqlQuery cab = FConn.Exec(
        "SELECT COD, CODPEDIDO, PLATAFORMA, IDPEDIDO FROM ifoodmovimento WHERE COD=:cod FOR UPDATE", p);
    // No live header (already moved or never there): the transaction is rolled back and r returns
    // with no codes filled.
    if (!cab.next()) {
      FConn.Rollback();
      return r;
    }
    const QVariant codPedido = cab.value(1);
    r.CodPedido = codPedido.toString();
    r.Plataforma = cab.value(2).toString();
    r.IdPedido = cab.value(3).toString();
    // Releases the header's result set before further statements run on the same connection.
    cab.finish();

    // Used on a failed check. It rolls back, and because the rollback undid the copies, it resets
    // the copy flags and counts. Tabela and Verificacao record which table failed and a query to
    // inspect it.
    auto falhar = [&](const QString& tabela, const QString& verificacao) {
      FConn.Rollback();
      r.Situacao = TResultadoArquivo::Falhou;
      r.Tabela = tabela;
      r.Verificacao = verificacao;
      r.CabecalhoCopiado = false;
      r.ItensCopiados = r.PagamentosCopiados = 0;
      return r;
    };

    if (!CopiarCabecalho(codMov, codPedido, r))
      return falhar("ifoodmovimento", "select COD from ifoodmovimentoam where COD=" + cod + ";");
    QVariantList codsItens, codsPagamentos;
    if (!CopiarFilhas(codMov, "ifooddetmovimento", r.ItensCopiados, codsItens))
      return falhar("ifooddetmovimento", "select COD from ifooddetmovimentoam where CODMOV=" + cod + ";");
    if (!CopiarFilhas(codMov, "ifoodpagamentos", r.PagamentosCopiados, codsPagamentos))
      return falhar("ifoodpagamentos", "select COD from ifoodpagamentosam where CODMOV=" + cod + ";");

    // Deletion starts only after all three copies are verified. It removes exactly the keys that
    // were read for copying: children first, header last.
    TOrderStore::ApagarPorCod(FConn, "ifooddetmovimento", codsItens);
    TOrderStore::ApagarPorCod(FConn, "ifoodpagamentos", codsPagamentos);
    FConn.Exec("DELETE FROM ifoodmovimento WHERE COD=:cod", p);
    TEstadoPedido::Removido(FConn, codMov);
    FConn.Commit();
  } catch (...) {
    FConn.Rollback();
    throw;
  }
  r.Situacao = TResultadoArquivo::Arquivado;
  // Exclusoes describes the removed rows as SQL text and is filled only on success.
  r.Exclusoes = QStringList{"delete from ifoodmovimento where COD=" + cod + ";",
                            "delete from ifooddetmovimento where CODMOV=" + cod + ";",
                            "delete from ifoodpagamentos where CODMOV=" + cod + ";"};
  return r;
}

QString TextoFalhaArquivo(const QString& prefixo, int codMov, const TResultadoArquivo& r, bool espacoFinal) {
  QString texto;
  // A header failure names the order's CODPEDIDO. A child-table failure names CODMOV and the
  // table, with the trailing space only when espacoFinal is set.
  if (r.Tabela == "ifoodmovimento")
    texto = prefixo + " | Não conseguiu transferir o registro CODPEDIDO=" + r.CodPedido +
            " da tabela ifoodmovimento para ifoodmovimentoAM.";
  else
    texto = prefixo + " | Não conseguiu transferir o registro CODMOV=" + QString::number(codMov) + " da tabela " +
            r.Tabela + " para " + r.Tabela + "AM." + (espacoFinal ? " " : "");
  return texto + QuebraLinha + "[SQL=" + r.Verificacao.trimmed() + "]";
}

void LimparPedidosAntigos(int timeoutHoraMs, IConnectionFactory& banco) {
  const QDateTime horaWeb = GetTimeWeb(timeoutHoraMs);
  // The absolute difference is truncated to whole minutes: 5 min 59 s gives 5 and the clean-up
  // goes on, while 6 or more is logged and nothing is archived.
  const qint64 minutos = qAbs(TClock::Now().msecsTo(horaWeb)) / 60000;
  if (minutos >= 6) {
    GravarLogSeguro("",
                    "Limpar Pedidos Antigos | Diferença entre o relogio do PC e da Internet é de: " +
                        QString::number(minutos) + " minutos",
                    "0", "QT");
    return;
  }

  auto conn = banco.Conexao();
  struct TLinha {
    int Cod;
    QString CodPedido, Plataforma;
  };
  // All candidate rows are read and the query is closed before any archiving starts on the same
  // connection.
  std::vector<TLinha> linhas;
  {
    // Candidates are orders with a cancellation status, C, R or no status, placed before the
    // database's midnight two days back, taken in COD order.
    QSqlQuery q = conn->Exec(
        "SELECT COD, CODPEDIDO, PLATAFORMA FROM ifoodmovimento WHERE (STATUS='CANSOLICITADO' OR "
        "STATUS='CANNAOREALIZADO' OR STATUS='C' OR STATUS='R' OR STATUS IS NULL) AND "
        "(DATAHORAPEDIDO < DATE_SUB(CURDATE(), INTERVAL 2 DAY)) ORDER BY COD");
    while (q.next()) linhas.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()});
  }

  TArquivoPedidos arquivo(*conn);
  for (const TLinha& l : linhas) {
    try {
      const TResultadoArquivo r = arquivo.Arquivar(l.Cod);
      if (r.Situacao == TResultadoArquivo::Falhou)
        GravarLogSeguro(l.CodPedido, TextoFalhaArquivo("Limpar Pedidos Antigos", l.Cod, r), "0", l.Plataforma);
    } catch (const TError& e) {
      GravarLogSeguro(l.CodPedido,
                      "Limpar Pedidos Antigos | Erro ao arquivar o pedido COD=" + QString::number(l.Cod) + ": " +
                          e.Message(),
                      "0", l.Plataforma);
    }
  }
}
