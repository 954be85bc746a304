// Query data sources: the report's data read with a SQL query from a database, SQLite through
// libsqlite3 (DATA "sqlite:PATH") or PostgreSQL through libpq (DATA "postgresql://..." or
// "postgres://...", or "postgresql:" alone or followed by keyword=value settings, with the rest
// from the libpq environment: PGHOST, PGDATABASE, PGSERVICE, the password file).
//
// Invariants:
//  - The session cannot change the database: SQLite is opened read-only and takes only
//    read-only statements; PostgreSQL runs the query in a READ ONLY transaction that is rolled
//    back.
//  - `:NAME` placeholders are bound as parameters (texts); values never enter the SQL text.
//    A placeholder without a parameter is an InputError; parameters the query does not use
//    are ignored (a job's entries share the command's parameters).
//  - The table's first row holds the column names in query order; each later row one record.
//  - A password in a connection given on the command line or in a job file is refused
//    (UsageError) and never printed.
//  - While the query runs, `watch.cancelled` is polled; when it returns true the query is
//    cancelled in the database and RunQuery returns the names row alone (an empty table when
//    the names were not known yet).
//
// Example:
//   QuerySpec q{"sqlite:sales.db", "SELECT region, amount FROM sales WHERE year = :year", "--query",
//               {{"year", "2024"}}};
//   Table t = RunQuery(q, FetchWatch{});
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/json_reader.h"
#include "cli/table.h"

namespace tarpan::cli {

/// NAME=VALUE pairs of --param, in command order (a later one of the same name wins).
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

struct QuerySpec {
  std::string database;  // "sqlite:PATH", "postgresql://...", "postgresql:..."
  std::string sql;
  std::string origin;  // where the SQL came from, for messages: "--query", "north.sql"
  QueryParameters parameters;
};

/// What the caller sees of a running query.
struct FetchWatch {
  std::function<void(size_t rows)> progress;  // after each batch of records
  std::function<bool()> cancelled;            // polled while the database works
};

enum class DatabaseKind { NotADatabase, Sqlite, Postgres };
/// The kind of a DATA argument by its prefix.
DatabaseKind DatabaseKindOf(const std::string& data);

/// Checks a database argument before anything runs: UsageError for a PostgreSQL connection
/// that holds a password or cannot be parsed, or an empty SQLite path.
void CheckDatabase(const std::string& database);

/// "NAME=VALUE" of --param; UsageError without a name.
std::pair<std::string, std::string> ParseParameter(const std::string& text);

/// Runs the query and returns its names and records. InputError with the database's message
/// (the file, the connection, the SQL with the error's line and column).
Table RunQuery(const QuerySpec& query, const FetchWatch& watch);

/// A values query's one record as named values; InputError for no record or more than one.
NamedValues ValuesOfRecord(Table&& table, const std::string& origin);

/// The value of a placeholder: the last parameter of that name (ASCII letters in any case);
/// nullptr when there is none.
const std::string* FindParameter(const QueryParameters& parameters, const std::string& name);

namespace detail {
Table RunSqliteQuery(const QuerySpec& query, const FetchWatch& watch);
Table RunPostgresQuery(const QuerySpec& query, const FetchWatch& watch);
void CheckPostgresConnection(const std::string& connection);
/// The message for a placeholder without a parameter.
std::string MissingParameterMessage(const QuerySpec& query, const std::string& name);
}  // namespace detail

}  // namespace tarpan::cli
