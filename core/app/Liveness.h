#pragma once
// The database liveness probe and the fire-and-forget statement runner.
#include "core/infra/Connection.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

class TMainState;

// Runs "SELECT CURTIME();" on a connection from banco; true when it returned a row.
bool SondarBanco(IConnectionFactory& banco);

// One probe at a time: Iniciar() starts a probe in the background unless one
// is still running (then it returns false). The probe's own result becomes
// BancoConectado, and finish(result) runs on context's thread, so an older
// probe can never overwrite a newer answer.
class TLivenessProbe {
public:
  // banco must outlive the probes.
  explicit TLivenessProbe(TMainState& state, IConnectionFactory& banco)
      : FState(state), FBanco(banco) {}
  bool ConnectionLifeTime(QObject* context, std::function<void(bool)> finish);

private:
  TMainState& FState;
  IConnectionFactory& FBanco;
};

// Runs one statement in the background on a connection from banco (which
// must outlive the task); errors end it silently, as its callers expect.
// Values are bound by name.
void QueryExecuteThread(const QString& sqlText, const QVariantMap& params, IConnectionFactory& banco);
