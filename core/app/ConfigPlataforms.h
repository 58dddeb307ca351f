/*
 * Declares the reader in two layers: a repository that runs the query on a connection it only
 * references, and a facade behind an abstract interface that owns one repository and forwards
 * calls to it.
 */
#pragma once
// Reading the per-platform configuration table `configplataforma`.
#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

class TDbConnection;

// One row of configplataforma, columns by upper-case name.
using TConfigPlataformaRow = QVariantMap;

class TConfigPlataformsRepository {
public:
  explicit TConfigPlataformsRepository(TDbConnection& connection) : FConnection(connection) {}
  std::vector<TConfigPlataformaRow> GetConfigsPlataforms();

private:
  TDbConnection& FConnection;  // not owned
};

class IConfigPlataformsFacade {
public:
  virtual ~IConfigPlataformsFacade() = default;
  virtual std::vector<TConfigPlataformaRow> GetConfigsPlataforms() = 0;
};

class TConfigPlataformsFacade : public IConfigPlataformsFacade {
public:
  static std::shared_ptr<IConfigPlataformsFacade> New(TDbConnection& connection);
  explicit TConfigPlataformsFacade(TDbConnection& connection);
  std::vector<TConfigPlataformaRow> GetConfigsPlataforms() override;

private:
  TDbConnection& FConnection;
  // Built in the constructor on the same connection, so it is set for every constructed facade;
  // the connection must outlive both objects.
  std::unique_ptr<TConfigPlataformsRepository> FConfigPlataformsRepository;
};

