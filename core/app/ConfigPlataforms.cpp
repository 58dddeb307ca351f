/*
 * Reads every row of the configplataforma table through a borrowed database connection and returns
 * them as a list of maps keyed by upper-cased column name. The facade owns a repository built on
 * that same connection and passes its one call straight through. New hands the facade back behind
 * its interface as a shared pointer.
 */
#include "core/app/ConfigPlataforms.h"

#include "core/infra/Connection.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// Drains the query from its current position, one map per record, so a query with no rows gives an
// empty vector. Upper-casing the names lets callers look a column up by one spelling whatever case
// the driver reports; two columns that differ only in case leave the later value in the map.
std::vector<TConfigPlataformaRow> Rows(QSqlQuery& q) {
  std::vector<TConfigPlataformaRow> out;
  while (q.next()) {
    const QSqlRecord r = q.record();
    TConfigPlataformaRow row;
    for (int i = 0; i < r.count(); ++i) row.insert(r.fieldName(i).toUpper(), r.value(i));
    out.push_back(std::move(row));
  }
  return out;
}
}  // namespace

std::vector<TConfigPlataformaRow> TConfigPlataformsRepository::GetConfigsPlataforms() {
  QSqlQuery q = FConnection.Exec(" SELECT   * FROM   configplataforma");
  return Rows(q);
}

std::shared_ptr<IConfigPlataformsFacade> TConfigPlataformsFacade::New(TDbConnection& connection) {
  return std::make_shared<TConfigPlataformsFacade>(connection);
}

TConfigPlataformsFacade::TConfigPlataformsFacade(TDbConnection& connection)
    : FConnection(connection), FConfigPlataformsRepository(std::make_unique<TConfigPlataformsRepository>(connection)) {}

std::vector<TConfigPlataformaRow> TConfigPlataformsFacade::GetConfigsPlataforms() {
  return FConfigPlataformsRepository->GetConfigsPlataforms();
}
