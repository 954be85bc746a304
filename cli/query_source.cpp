// Choosing the database client and the parts both clients share.
#include "cli/query_source.h"

#include <cctype>

#include "cli/errors.h"

namespace tarpan::cli {

namespace {

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

DatabaseKind DatabaseKindOf(const std::string& data) {
  if (data.starts_with("sqlite:")) return DatabaseKind::Sqlite;
  if (data.starts_with("postgresql:") || data.starts_with("postgres://")) return DatabaseKind::Postgres;
  return DatabaseKind::NotADatabase;
}

void CheckDatabase(const std::string& database) {
  switch (DatabaseKindOf(database)) {
    case DatabaseKind::Sqlite:
      if (database.size() == 7) throw UsageError("sqlite: needs the database file, e.g. sqlite:sales.db");
      return;
    case DatabaseKind::Postgres:
      return detail::CheckPostgresConnection(database);
    case DatabaseKind::NotADatabase:
      throw UsageError("'" + database + "' is no database (use sqlite:PATH or postgresql://...)");
  }
}

std::pair<std::string, std::string> ParseParameter(const std::string& text) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("--param: '" + text + "' is not NAME=VALUE");
  std::string name = text.substr(0, eq);
  if (name.starts_with(':')) name.erase(0, 1);
  return {name, text.substr(eq + 1)};
}

const std::string* FindParameter(const QueryParameters& parameters, const std::string& name) {
  for (auto it = parameters.rbegin(); it != parameters.rend(); ++it)
    if (SameName(it->first, name)) return &it->second;
  return nullptr;
}

Table RunQuery(const QuerySpec& query, const FetchWatch& watch) {
  switch (DatabaseKindOf(query.database)) {
    case DatabaseKind::Sqlite:
      return detail::RunSqliteQuery(query, watch);
    case DatabaseKind::Postgres:
      return detail::RunPostgresQuery(query, watch);
    case DatabaseKind::NotADatabase:
      break;
  }
  throw UsageError(query.origin + ": a query needs a database as DATA (sqlite:PATH or postgresql://...)");
}

NamedValues ValuesOfRecord(Table&& table, const std::string& origin) {
  if (table.rows != 2)
    throw InputError(origin + ": a values query returns one record; this one returned " +
                     std::to_string(table.rows == 0 ? 0 : table.rows - 1));
  NamedValues values;
  for (size_t c = 0; c < table.columns; ++c)
    values.emplace_back(table.At(0, c).Str(), std::move(table.At(1, c)));
  return values;
}

namespace detail {

std::string MissingParameterMessage(const QuerySpec& query, const std::string& name) {
  return query.origin + ": the query uses :" + name + " but no --param " + name + "=VALUE was given";
}

}  // namespace detail

}  // namespace tarpan::cli
