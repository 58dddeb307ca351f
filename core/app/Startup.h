#pragma once
// The start-up's database steps: the version stamp, the configuration tables
// and the 30-day clean-up. They run when the database first answers, so a
// program started with the server down completes its start-up later.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TMainState;
class TDbConnection;
class IConnectionFactory;
class TPlatformRegistry;

struct TStartupResult {
  bool Concluida = false;          // every step ran
  QString Erro;                    // why not, when not
};

// Creates one of the program's own tables, when it does not exist, on the
// connection given (the order domain's table of the words kept until a
// marketplace answers).
using TTabelaPropria = std::function<void(TDbConnection&)>;

// Fills the marketplaces' settings from configplataformas and
// configplataforma, stamps the running version, makes the program's own
// tables (tabelasProprias, in order, after the version step) and starts the
// clean-up. mostrarErro receives the version write failure for the operator.
// Runs on the calling thread (a worker).
TStartupResult ExecutarInicializacaoBanco(TMainState& state, TPlatformRegistry& plataformas, IConnectionFactory& banco,
                                          const std::function<void(const QString&)>& mostrarErro,
                                          const std::vector<TTabelaPropria>& tabelasProprias);

// Reads configplataformas and configplataforma (at start-up and after the
// settings are saved) and hands them to every marketplace for the settings it
// keeps (CarregarConfiguracao).
void CarregarConfiguracoes(TDbConnection& conn, TPlatformRegistry& plataformas);

// "V.2024.03.06" for "20240306".
QString FormatarVersao(const QString& versao);
// Setup.ini values the program fills in by itself when they are empty. Never
// throws: false, with the reason in erro, when the file could not be written.
bool GravarPadroesSetup(QString* erro = nullptr);
// What the program cannot read or write among its settings files and its
// working folder: one text per problem, naming the file or folder and what
// the program does without it. Empty when all is well. Writes nothing.
QStringList VerificarArquivosConfiguracao();
