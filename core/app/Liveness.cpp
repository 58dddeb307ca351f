/*
 * Probes the database from a worker and runs statements without waiting for them. SondarBanco
 * turns any exception into false. ConnectionLifeTime holds the shared "liveness" claim from its
 * start until the worker releases it, so a call made while a probe runs returns false.
 */
#include "core/app/Liveness.h"

#include "core/infra/Background.h"
#include "core/infra/Connection.h"
#include "core/app/State.h"

#include <QSqlQuery>

bool SondarBanco(IConnectionFactory& banco) {
  try {
    auto conn = banco.Conexao();
    QSqlQuery q = conn->Exec("SELECT CURTIME();");
    return q.next();
  } catch (...) {
    return false;
  }
}

bool TLivenessProbe::ConnectionLifeTime(QObject* context, std::function<void(bool)> finish) {
  if (!FState.EmAndamento.Claim("liveness")) return false;
  auto result = std::make_shared<bool>(false);
  TMainState* state = &FState;
  IConnectionFactory* banco = &FBanco;
  TBackground::RunPrimeiro(
      "ConnectionLifeTime",
      [state, banco, result] {
        *result = SondarBanco(*banco);
        // BancoConectado is written and the claim released on the worker, before finish runs on
        // context's thread.
        state->BancoConectado = *result;
        state->EmAndamento.Release("liveness");
      },
      context, [result, finish = std::move(finish)] {
        if (finish) finish(*result);
      });
  return true;
}

void QueryExecuteThread(const QString& sqlText, const QVariantMap& params, IConnectionFactory& banco) {
  // banco is captured by address, so the factory must still exist when the queued task runs.
  TBackground::Run("QueryExecuteThread", [sqlText, params, banco = &banco] {
    try {
      auto conn = banco->Conexao();
      conn->Exec(sqlText, params);
    } catch (...) {
    }
  });
}
