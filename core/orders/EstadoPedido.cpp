#include "core/orders/EstadoPedido.h"

#include "core/infra/Connection.h"
#include "core/orders/OrderStore.h"
#include "core/orders/PalavrasPendentes.h"

#include <QSqlQuery>

namespace TEstadoPedido {

namespace {

// The states a cancellation leaves as they are: finished, or cancelled already.
const QString kAindaVivo = QStringLiteral("(STATUS is null or STATUS not in ('R','F'))");

// The state text's width (ifoodmovimento.STATUSIFOOD).
constexpr int kTamanhoTextoEstado = 30;

}  // namespace

void CriarTabela(TDbConnection& conn) {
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
    QSqlQuery q = conn.Exec("select STATUS, STATUSIFOOD from ifoodmovimento where COD=:c and " + kAindaVivo +
                                " for update;",
                            {{":c", codMov}});
    if (!q.next()) {
      conn.Commit();
      return false;
    }
    const QVariant status = q.value(0), texto = q.value(1);
    q.finish();
    conn.Exec("insert into trevalinpedidos (CODMOV, CANCELADO, STATUSANTERIOR, STATUSIFOODANTERIOR) "
              "values (:c, 'S', :s, :t) on duplicate key update CANCELADO='S', STATUSANTERIOR=:s, "
              "STATUSIFOODANTERIOR=:t;",
              {{":c", codMov}, {":s", status}, {":t", texto}});
    conn.Exec("update ifoodmovimento set STATUS=:r, STATUSIFOOD=:t where COD=:c;",
              {{":r", TStatusPedido::Rejeitado}, {":t", textoEstado.left(kTamanhoTextoEstado)}, {":c", codMov}});
    conn.Commit();
  } catch (...) {
    conn.Rollback();
    throw;
  }
  palavras.ConcluirPedido(conn, codMov);
  return true;
}

int GravarCancelamentosGuardados(TDbConnection& conn, TPalavrasPendentes& palavras) {
  int restam = 0;
  for (const auto& [codMov, texto] : palavras.CancelamentosGuardados()) {
    try {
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
    conn.Exec("update ifoodmovimento set STATUS=:s, STATUSIFOOD=:t where COD=:c;",
              {{":s", status}, {":t", texto}, {":c", codMov}});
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
  if (mudou) palavras.ConcluirPedido(conn, codMov);
  return mudou;
}

QString AvisoCanceladoPelaPlataforma(const QString& nomePlataforma, const QString& identificacao) {
  return "Pedido cancelado pela plataforma " + nomePlataforma + ".\n" + identificacao;
}

void SemAceiteAutomatico(TDbConnection& conn, int codMov) {
  conn.Exec("insert into trevalinpedidos (CODMOV, SEMACEITEAUTO) values (:c, 'S') "
            "on duplicate key update SEMACEITEAUTO='S';",
            {{":c", codMov}});
}

QString CondicaoAceiteAutomatico(const QString& alias) {
  return "not exists (select 1 from trevalinpedidos tp where tp.CODMOV=" + alias + ".COD and tp.SEMACEITEAUTO='S')";
}

QString ColunaSemAceiteAutomatico(const QString& alias) {
  return "(select tp.SEMACEITEAUTO from trevalinpedidos tp where tp.CODMOV=" + alias + ".COD)";
}

}  // namespace TEstadoPedido
