#pragma once
// Test fixtures: a working folder with Setup.ini and Instalacao.ini, and a
// private database loaded from db/food.sql on the server that scripts/test
// started (TREVALIN_TEST_DB_* variables).
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>

#include "core/infra/Connection.h"
#include "core/orders/Lembrancas.h"

namespace TestEnv {

// True when the test server's variables are set.
bool TemBanco();
// Where window tests save their pictures: TREVALIN_GRAB_DIR when set, else a
// folder of this process's own under the system's temporary folder.
QString PastaCapturas();
// The database of this test executable (created once per process, named
// after the executable and its pid so parallel suites never meet).
QString NomeBanco();
// Creates the database from db/food.sql when it does not exist yet.
void CriarBanco();
// Empties every table and puts back the seed rows of db/food.sql.
void LimparBanco();
// A connection to the test database as the program makes them. Waits for the
// log writer first, so log rows logged before are there to read.
TDbConnectionPtr Conexao();
// Ends every idle connection to the test database but the caller's own (a
// connection kept by the program's threads comes back as a new session).
// Returns how many were ended.
int EncerrarConexoesOciosas();
// Runs one statement on the test database.
void Sql(const QString& sql, const QVariantMap& params = {});
// First column of the first row.
QVariant Valor(const QString& sql, const QVariantMap& params = {});
int Contar(const QString& table, const QString& where = "1=1", const QVariantMap& params = {});
// Runs the event loop until cond holds or ms passed; true when it held.
bool Esperar(const std::function<bool()>& cond, int ms = 20000);
// From now on no refused order counts as reported and no hourly log row as
// written: new ones are put in use.
void RelatosNovos();

}  // namespace TestEnv

// A fresh working folder that is the current directory for the test, with an
// Instalacao.ini pointing at the test database. Extra installation values can
// be added with Instalacao().
class TWorkDir {
public:
  TWorkDir();
  ~TWorkDir();
  QString Path() const { return FDir.path(); }
  QString File(const QString& name) const;
  // Writes an installation value; the program reads the file again.
  void Instalacao(const QString& section, const QString& key, const QString& value) const;
  void Setup(const QString& section, const QString& key, const QString& value) const;
  // The program reads Instalacao.ini again (it reads the file once): a new
  // set of installation values is put in use for the folder's life.
  void LerInstalacaoDeNovo() const;

private:
  QTemporaryDir FDir;
  QString FOldCwd;
  mutable std::optional<TEmUso<TValoresInstalacao>::TUso> FInstalacao;
};

namespace TestEnv {
// The server refuses one new connection of the program, as a server at its
// connection limit or away does (a connect to a closed port, the installation
// values of work put back after it). Meanwhile ociosas connections of the
// program stay lent, so that none kept idle is closed on the way; they are
// kept idle afterwards.
void RecusarUmaConexao(const TWorkDir& work, int ociosas);
}  // namespace TestEnv

// Base fixture for tests that use the database: fails when no server is set,
// gives a working folder and an empty database.
class TDatabaseTest : public ::testing::Test {
protected:
  // No test server: SetUp has failed the test, and a derived SetUp or
  // TearDown has nothing to prepare or undo.
  static bool SemBanco() { return !TestEnv::TemBanco(); }
  void SetUp() override;
  void TearDown() override;
  // What the program remembers, new for each test: each test starts with
  // nothing reported, logged once an hour or kept of the catalogue.
  std::unique_ptr<TLembrancas> Lembrancas;
  std::unique_ptr<TWorkDir> Work;
};
