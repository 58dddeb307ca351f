/*
 * Runs the start-up version step on row COD=1 of configplataformas. It first makes sure the stamp
 * holds a value, then applies the one data change tied to version 20240202, and finally writes the
 * given version as the stamp. Database errors raised inside the try go to the callback and give
 * false instead of being thrown.
 */
#include "core/app/DatabaseUpdate.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"

#include <QSqlQuery>

namespace {

// Adds the 'OTHONL' payment type for platform 'IF', borrowing the CODTIPOPAG shared by the most
// online IF rows, vouchers left out. When there is no such row, the derived table t is empty and
// nothing is inserted.
const char* kInsertOthonl =
    " INSERT INTO integracaotipospag (CODEPAGAMENTO, NOME, TIPO, PLATAFORMA, SEL, CODTIPOPAG) SELECT 'OTHONL', "
    "'OUTROS ONLINE', 'ONLINE', 'IF', 'N', t.CODTIPOPAG FROM ( SELECT CODTIPOPAG FROM integracaotipospag WHERE "
    "PLATAFORMA = 'IF' AND TIPO = 'ONLINE' AND CODEPAGAMENTO NOT LIKE 'VOUCHER_%' GROUP BY CODTIPOPAG ORDER BY "
    "COUNT(*) DESC LIMIT 1 ) t WHERE NOT EXISTS ( SELECT 1 FROM integracaotipospag WHERE CODEPAGAMENTO = 'OTHONL' "
    "AND t.CODTIPOPAG IS NOT NULL );";

}  // namespace

bool AtualizarBanco(int versao, TDbConnection& conexao, const std::function<void(const QString&)>& mostrarErro) {
  QSqlQuery q = conexao.Exec("Select VERSAOTREVALIN from configplataformas where COD=1;");
  // Without row COD=1 nothing is stamped and false comes back. This read and the default write
  // below sit outside the try, so their errors reach the caller.
  if (!q.next()) return false;
  // A null or blank stamp is set to 20220101 before any version-specific step runs.
  if (q.value(0).isNull() || q.value(0).toString().trimmed().isEmpty())
    conexao.Exec("update configplataformas set VERSAOTREVALIN=20220101 where COD=1;");

  try {
    if (versao == 20240202) {
      const QVariant exists = conexao.Scalar(
          "SELECT cod FROM integracaotipospag WHERE codepagamento =:pcodepagamento;", {{":pcodepagamento", "OTHONL"}});
      // The insert runs only when the lookup finds no OTHONL row. It is recorded in sqllog, with
      // its text and the current time, only when it really added a row (affected count above
      // zero).
      if (!exists.isValid() && conexao.ExecAffected(kInsertOthonl) > 0)
        conexao.Exec("insert into sqllog (SQLTEXT, DATAHORA) values (:sqltext, :datahora);",
                     {{":sqltext", QString::fromLatin1(kInsertOthonl)}, {":datahora", TClock::Now()}});
    }
    // Every version ends here, 20240202 included. An error in the step above skips this line, so
    // the old stamp stays.
    conexao.Exec("update configplataformas set VERSAOTREVALIN=:versao where COD=1;", {{":versao", versao}});
    return true;
  } catch (const TDatabaseError& e) {
    if (mostrarErro) mostrarErro(e.Message());
    return false;
  }
}
