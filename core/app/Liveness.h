#pragma once
// The database liveness probe and the fire-and-forget statement runner.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

class TMainState;

// Runs "SELECT CURTIME();" on a fresh connection; true when it returned a row.
bool SondarBanco();

// One probe at a time: Iniciar() starts a probe in the background unless one
// is still running (then it returns false). The probe's own result becomes
// BancoConectado, and finish(result) runs on context's thread, so an older
// probe can never overwrite a newer answer.
class TLivenessProbe {
public:
  explicit TLivenessProbe(TMainState& state) : FState(state) {}
  bool ConnectionLifeTime(QObject* context, std::function<void(bool)> finish);

private:
  TMainState& FState;
};

// Runs one statement in the background on its own connection; errors end it
// silently, as its callers expect. Values are bound by name.
void QueryExecuteThread(const QString& sqlText, const QVariantMap& params = {});
