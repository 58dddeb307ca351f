/*
 * Writes each named step of an order's life to its ifoodmovimento row and, where a step must be
 * undone or must block automatic accepts, to the program's trevalinpedidos row. The restaurant's
 * cancellation saves the prior state under a row lock. CancelamentoNaoRealizado puts that state
 * back, and CanceladoPelaPlataforma discards it. Every guarded update filters on the current
 * STATUS, so a late step never overwrites a cancellation or a finish. The remaining functions
 * build SQL fragments and log texts; they do not touch the database.
 */
#include "core/orders/EstadoPedido.h"

#include "core/app/State.h"
#include "core/infra/Connection.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/OrderStore.h"
#include "core/orders/PalavrasPendentes.h"

#include <QSqlQuery>
#include <QStringList>

namespace TEstadoPedido {

namespace {

// The states a cancellation leaves as they are: finished, or cancelled already.
const QString kAindaVivo = QStringLiteral("(STATUS is null or STATUS not in ('R','F'))");

// The state text's width (ifoodmovimento.STATUSIFOOD).
constexpr int kTamanhoTextoEstado = 30;

}  // namespace

void CriarTabela(TDbConnection& conn) {
  // The statement is idempotent, so it can run on every start. Each CODMOV has at most one row,
  // and the upserts below rely on that key.
  conn.Exec("CREATE TABLE IF NOT EXISTS trevalinpedidos ("
            "CODMOV INT NOT NULL PRIMARY KEY, "
            "SEMACEITEAUTO VARCHAR(1) NULL, "
            "CANCELADO VARCHAR(1) NULL, "
            "STATUSANTERIOR VARCHAR(20) NULL, "
            "STATUSIFOODANTERIOR VARCHAR(30) NULL"
            ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;");
}

bool CanceladoPeloRestaurante(TDbConnection& conn, TPalavrasPendentes& palavras, int codMov,
                              const QString& textoEstado) {
  conn.BeginTransaction();
  try {
    // "for update" locks the order row until commit, so the state saved below is the state the
    // rewrite replaces, even with another writer running.
    QSqlQuery q = conn.Exec("select STATUS, STATUSIFOOD from ifoodmovimento where COD=:c and " + kAindaVivo +
                                " for update;",
                            {{":c", codMov}});
    // A missing, finished or already-cancelled order commits the empty transaction and returns
    // false; its words stay open.
    if (!q.next()) {
      conn.Commit();
      return false;
    }
    const QVariant status = q.value(0), texto = q.value(1);
    q.finish();
    // The upsert keeps SEMACEITEAUTO and replaces any older saved state.
    conn.Exec("insert into trevalinpedidos (CODMOV, CANCELADO, STATUSANTERIOR, STATUSIFOODANTERIOR) "
              "values (:c, 'S', :s, :t) on duplicate key update CANCELADO='S', STATUSANTERIOR=:s, "
              "STATUSIFOODANTERIOR=:t;",
              {{":c", codMov}, {":s", status}, {":t", texto}});
    // The state text is cut to the column's 30 characters.
    conn.Exec("update ifoodmovimento set STATUS=:r, STATUSIFOOD=:t where COD=:c;",
              {{":r", TStatusPedido::Rejeitado}, {":t", textoEstado.left(kTamanhoTextoEstado)}, {":c", codMov}});
    conn.Commit();
  } catch (...) {
    conn.Rollback();
    throw;
  }
  // The words are closed only after the commit, so a rolled-back mark never closes them.
  palavras.ConcluirPedido(conn, codMov);
  return true;
}

int GravarCancelamentosGuardados(TDbConnection& conn, TPalavrasPendentes& palavras) {
  int restam = 0;
  for (const auto& [codMov, texto] : palavras.CancelamentosGuardados()) {
    try {
      // A false return (the order is no longer live) still forgets the kept cancellation; only an
      // exception keeps it. With three kept and one throwing, the function returns 1.
      CanceladoPeloRestaurante(conn, palavras, codMov, texto);
      palavras.CancelamentoGravado(codMov);
    } catch (const std::exception&) {
      ++restam;  // the database still refuses it: the next call tries again
    }
  }
  return restam;
}

bool CancelamentoNaoRealizado(TDbConnection& conn, int codMov) {
  conn.BeginTransaction();
  try {
    // The inner join restores only while both hold: the program row still says CANCELADO 'S' and
    // the order is still 'R'. If anything moved the order off 'R', nothing is restored.
    QSqlQuery q = conn.Exec(
        "select p.STATUSANTERIOR, p.STATUSIFOODANTERIOR from trevalinpedidos p inner join ifoodmovimento m "
        "on m.COD=p.CODMOV where p.CODMOV=:c and p.CANCELADO='S' and m.STATUS=:r for update;",
        {{":c", codMov}, {":r", TStatusPedido::Rejeitado}});
    if (!q.next()) {
      conn.Commit();
      return false;
    }
    const QVariant status = q.value(0), texto = q.value(1);
    q.finish();
    // The saved values go back as they were, NULL included.
    conn.Exec("update ifoodmovimento set STATUS=:s, STATUSIFOOD=:t where COD=:c;",
              {{":s", status}, {":t", texto}, {":c", codMov}});
    // Clearing the saved state stops a second restore. SEMACEITEAUTO 'S' makes
    // CondicaoAceiteAutomatico exclude the order.
    conn.Exec("update trevalinpedidos set CANCELADO=null, STATUSANTERIOR=null, STATUSIFOODANTERIOR=null, "
              "SEMACEITEAUTO='S' where CODMOV=:c;",
              {{":c", codMov}});
    conn.Commit();
    return true;
  } catch (...) {
    conn.Rollback();
    throw;
  }
}

// This is one statement with no transaction of its own. An order at stage Placeholder or
// JsonGravado moves to Importado with the message, and any other stage is left as it is. An empty
// textoEstado binds a null string, so coalesce keeps the stored text.
bool CanceladoPelaPlataforma(TDbConnection& conn, TPalavrasPendentes& palavras, int codMov,
                             const QString& textoEstado) {
  // A staged order not imported yet is not fetched any more: its stage
  // closes, saying why.
  const bool mudou =
      conn.ExecAffected(
          "update ifoodmovimento set "
          "MSGETAPA=case when ETAPA in (:e1,:e2) then :msg else MSGETAPA end, "
          "ETAPA=case when ETAPA in (:e1,:e2) then :e3 else ETAPA end, "
          "STATUS=:r, STATUSIFOOD=coalesce(:t, STATUSIFOOD) where COD=:c and " + kAindaVivo + ";",
          {{":e1", TEtapa::Placeholder},
           {":e2", TEtapa::JsonGravado},
           {":e3", TEtapa::Importado},
           {":msg", QStringLiteral("Cancelado pela plataforma")},
           {":r", TStatusPedido::Rejeitado},
           {":t", textoEstado.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                        : QVariant(textoEstado.left(kTamanhoTextoEstado))},
           {":c", codMov}}) > 0;
  // Settled by the marketplace: nothing left to undo.
  conn.Exec("update trevalinpedidos set CANCELADO=null, STATUSANTERIOR=null, STATUSIFOODANTERIOR=null "
            "where CODMOV=:c and CANCELADO='S';",
            {{":c", codMov}});
  // The program's saved state is cleared whether or not the order moved, but the words close only
  // when it moved.
  if (mudou) palavras.ConcluirPedido(conn, codMov);
  return mudou;
}

// Parameter names follow the list position. For de {"", "P"} the condition is "(STATUS is null or
// STATUS=:de1)".
bool MudarStatusSe(TDbConnection& conn, int codMov, const QString& status, const QStringList& de) {
  QStringList condicoes;
  QVariantMap params{{":status", status}, {":cod", codMov}};
  for (int i = 0; i < de.size(); ++i) {
    if (de[i].isEmpty()) {
      condicoes << "STATUS is null";
    } else {
      const QString nome = QString(":de%1").arg(i);
      condicoes << "STATUS=" + nome;
      params.insert(nome, de[i]);
    }
  }
  return conn.ExecAffected("update ifoodmovimento set STATUS=:status where COD=:cod and (" + condicoes.join(" or ") +
                               ")",
                           params) > 0;
}

void MarcadoIntegrado(TDbConnection& conn, int codMov) {
  conn.Exec("update ifoodmovimento set STATUS='C' where COD=:c", {{":c", codMov}});
}

bool ConfirmadoNaPlataforma(TDbConnection& conn, const QString& codPedido, const QString& plataforma) {
  // The order is matched by code and platform, and only a waiting 'P' moves.
  return conn.ExecAffected("UPDATE ifoodmovimento SET STATUS='C', STATUSIFOOD='CONFIRMED' WHERE CODPEDIDO=:p AND "
                           "PLATAFORMA=:plataforma AND STATUS='P'",
                           {{":p", codPedido}, {":plataforma", plataforma}}) > 0;
}

void EventoDaPlataforma(TDbConnection& conn, const QString& codPedido, const QString& plataforma,
                        const QString& textoEstado, const QString& idEvento) {
  // A cancelled order keeps its last word: a late event never makes it look live.
  conn.Exec("UPDATE ifoodmovimento SET STATUSIFOOD=CASE WHEN STATUSIFOOD='CANCELLED' THEN STATUSIFOOD ELSE :s END, "
            "IDPEDIDO=:i WHERE CODPEDIDO=:p AND PLATAFORMA=:plataforma",
            {{":s", textoEstado.left(kTamanhoTextoEstado)}, {":i", idEvento}, {":p", codPedido},
             {":plataforma", plataforma}});
}

void RecusadoNoRelato(TDbConnection& conn, int codMov) {
  conn.Exec("update ifoodmovimento set STATUS='R' where COD=:cod;", {{":cod", codMov}});
}

void Finalizado(TDbConnection& conn, int codMov) {
  // An order already 'F' is rewritten to 'F'; a NULL status finishes too.
  conn.Exec("update ifoodmovimento set STATUS='F' where COD=:cod and (STATUS is null or STATUS not in "
            "('R','CANSOLICITADO','CANACEITO'));",
            {{":cod", codMov}});
}

bool TomadoNaEntrada(TDbConnection& conn, int codMov, const QVariantMap& campos) {
  // Empty fields run no statement and return false.
  if (campos.isEmpty()) return false;
  const TOrderStore::TColunasGravadas c = TOrderStore::PrepararCabecalho(conn, campos);
  QStringList sets;
  // PrepararCabecalho's names and placeholders pair up by index, and its values are bound with
  // them plus :cod.
  for (int i = 0; i < c.Nomes.size(); ++i) sets << c.Nomes[i] + '=' + c.Parametros[i];
  QVariantMap values = c.Valores;
  values.insert(":cod", codMov);
  return conn.ExecAffected("UPDATE ifoodmovimento SET " + sets.join(',') + " WHERE COD=:cod", values) > 0;
}

void DefinirServidor(TDbConnection& conn, int codMov) {
  bool versaoOk = false;
  // A version below the threshold, or one that is not a number, writes nothing.
  if (VersaoTrevalinAtual.toInt(&versaoOk) < 20240202 || !versaoOk) return;

  // One statement picks and writes the server: the service of the order's
  // type when there is one (its server, even an empty one), else the
  // "ENTREGAR" service's server when not empty, else this PC's name. No order
  // row: nothing is written. The order's type is compared under one explicit
  // collation, so the two tables' columns may differ in character set or
  // collation without the comparison failing.
  conn.Exec("update ifoodmovimento set servidor = case"
            " when exists (select 1 from servicostrevalin s where s.servico ="
            " convert(ifoodmovimento.tipopedido using utf8mb4) collate utf8mb4_general_ci)"
            " then ifnull((select s.servidor from servicostrevalin s where s.servico ="
            " convert(ifoodmovimento.tipopedido using utf8mb4) collate utf8mb4_general_ci order by s.cod limit 1), '')"
            " else coalesce(nullif((select servidor from servicostrevalin where servico='ENTREGAR' order by cod"
            " limit 1), ''), :pcomputador) end"
            " where cod=:pcodmov",
            {{":pcomputador", NomeComputador()}, {":pcodmov", codMov}});
}

void Removido(TDbConnection& conn, int codMov) {
  conn.Exec("delete from trevalinpedidos where CODMOV=:c;", {{":c", codMov}});
}

void TodosRemovidos(TDbConnection& conn) { conn.Exec("delete from trevalinpedidos;"); }

QString TextoStatus(int codMov, const QString& status) {
  // This is log text only and never run. For 12 and "R" it reads "update ifoodmovimento set
  // STATUS='R' where COD=12;".
  return "update ifoodmovimento set STATUS='" + status + "' where COD=" + QString::number(codMov) + ";";
}

QString TextoCabecalho(const QStringList& colunas, const QString& plataforma) {
  QStringList sets;
  // Each placeholder is the lowered column name. {"STATUS","VALOR"} gives "STATUS=:status,
  // VALOR=:valor".
  for (const QString& c : colunas) sets << c + "=:" + c.toLower();
  return "Update IFOODMOVIMENTO set " + sets.join(", ") + " where CODPEDIDO=:codpedido and PLATAFORMA='" +
         plataforma + "';";
}

void CancelamentoSolicitadoTomado(TDbConnection& conn, const QString& codPedido, const QString& plataforma) {
  // The order moves whatever state it has, on every row with that code and platform.
  conn.Exec("update ifoodmovimento set STATUS='CANACEITO' where CODPEDIDO=:codpedido and PLATAFORMA=:plataforma;",
            {{":codpedido", codPedido}, {":plataforma", plataforma}});
}

bool CancelamentoSolicitadoConcluido(TDbConnection& conn, int codMov) {
  // Only a 'CANACEITO' order moves, so a second call returns false.
  return conn.ExecAffected("update ifoodmovimento set STATUS='R' where COD=:cod and STATUS='CANACEITO';",
                           {{":cod", codMov}}) > 0;
}

void CancelamentoSolicitadoNaoRealizado(TDbConnection& conn, int codMov) {
  conn.Exec("update ifoodmovimento set STATUS='CANNAOREALIZADO' where COD=:cod and STATUS='CANSOLICITADO';",
            {{":cod", codMov}});
}

bool MudarEtapa(TDbConnection& conn, const QString& codPedido, const QString& plataforma, int etapa,
                const QString& msgEtapa, const QString& json, int somenteDaEtapa) {
  QVariantMap p{{":etapa", etapa}, {":msgetapa", msgEtapa}, {":codpedido", codPedido}, {":plataforma", plataforma}};
  QString sql = "update ifoodmovimento set ETAPA=:etapa, MSGETAPA=:msgetapa";
  if (!json.isEmpty()) {
    sql += ", JSONPEDIDO=:jsonpedido";
    p[":jsonpedido"] = json;
  }
  sql += " where CODPEDIDO=:codpedido and PLATAFORMA=:plataforma";
  // With somenteDaEtapa 2, only rows still at stage 2 move; 0 or less moves from any stage.
  if (somenteDaEtapa > 0) {
    sql += " and ETAPA=:anterior";
    p[":anterior"] = somenteDaEtapa;
  }
  return conn.ExecAffected(sql, p) > 0;
}

void ContarTentativaAceite(TDbConnection& conn, const QString& codPedido, const QString& plataforma) {
  // A NULL count is read as 0, so the first try stores 1.
  conn.Exec("update ifoodmovimento set NUMTENTATIVAS=COALESCE(NUMTENTATIVAS,0)+1 "
            "where CODPEDIDO=:codpedido and PLATAFORMA=:plataforma;",
            {{":codpedido", codPedido}, {":plataforma", plataforma}});
}

QString AvisoCanceladoPelaPlataforma(const QString& nomePlataforma, const QString& identificacao) {
  return "Pedido cancelado pela plataforma " + nomePlataforma + ".\n" + identificacao;
}

void SemAceiteAutomatico(TDbConnection& conn, int codMov) {
  // The upsert leaves the cancellation columns of an existing row untouched.
  conn.Exec("insert into trevalinpedidos (CODMOV, SEMACEITEAUTO) values (:c, 'S') "
            "on duplicate key update SEMACEITEAUTO='S';",
            {{":c", codMov}});
}

QString CondicaoAceiteAutomatico(const QString& alias) {
  // The alias is pasted in as given and must name an ifoodmovimento row of the outer query. An
  // order with no program row passes.
  return "not exists (select 1 from trevalinpedidos tp where tp.CODMOV=" + alias + ".COD and tp.SEMACEITEAUTO='S')";
}

QString ColunaSemAceiteAutomatico(const QString& alias) {
  // The subquery yields NULL when the order has no program row.
  return "(select tp.SEMACEITEAUTO from trevalinpedidos tp where tp.CODMOV=" + alias + ".COD)";
}

}  // namespace TEstadoPedido
