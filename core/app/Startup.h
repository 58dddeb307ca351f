#pragma once
// The start-up's database steps: the version stamp, the configuration tables
// and the 30-day clean-up. They run when the database first answers, so a
// program started with the server down completes its start-up later.
#include <QString>
#include <functional>

class TMainState;
class TDbConnection;
class TPlatformRegistry;

struct TStartupResult {
  bool Concluida = false;          // every step ran
  QString Erro;                    // why not, when not
  bool HabilitarChecagemComandaMC = false;
};

// Fills the state and the marketplaces from configplataformas and
// configplataforma, stamps the running version and starts the clean-up.
// mostrarErro receives the version write failure for the operator. Runs on
// the calling thread (a worker).
TStartupResult ExecutarInicializacaoBanco(TMainState& state, TPlatformRegistry& plataformas,
                                          const std::function<void(const QString&)>& mostrarErro);

// Reads store ids, logins and tokens from configplataformas and
// configplataforma into the state (at start-up and after the settings are
// saved), then hands the configplataformas row to every marketplace for what
// it keeps itself. Returns the Mister Cheff self-service switch of Setup.ini.
bool CarregarConfiguracoes(TMainState& state, TDbConnection& conn, TPlatformRegistry& plataformas);

// "V.2024.03.06" for "20240306".
QString FormatarVersao(const QString& versao);
// Setup.ini values the program fills in by itself when they are empty.
void GravarPadroesSetup();
// "DELIVERYMUCH"/"TIMEOUT" in ms; 10000 when empty or not a number.
int LerTimeOutDM();
