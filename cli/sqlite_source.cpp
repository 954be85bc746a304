// The SQLite client: the file opened read-only (never created), one read-only statement,
// `:NAME` parameters bound as texts, records stepped straight into the table. A progress
// handler polls the cancel request every few thousand virtual machine steps, so a long query
// stops at once (it interrupts the statement as sqlite3_interrupt does).
//
// SQLite types values, not columns: INTEGER, REAL, TEXT, BLOB (as hexadecimal text) and NULL
// come through as such; the declared type of a table column adds BOOLEAN (integers as
// True/False), DATE / DATETIME / TIMESTAMP / TIME (ISO 8601 texts as dates) and
// DECIMAL / NUMERIC / MONEY (as exact decimals).
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/errors.h"
#include "cli/query_source.h"
#include "cli/sql_text.h"
#include "cli/sql_values.h"

namespace tarpan::cli::detail {

namespace {

using automation::Variant;

constexpr int kStepsBetweenPolls = 20000;
// Counted in records, without the row of names; RunSqliteQuery reports progress each time this
// many more have arrived.
constexpr size_t kRowsPerBatch = 10000;

// Closing a null handle does nothing, so a failed open needs no special case.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

enum class Declared { Other, Boolean, Date, Decimal };

// Looks for parts of the declared type in any letter case, so "decimal(10,2)" is Decimal and
// "DATETIME" is Date. SQLite gives no declared type for an expression, hence the null test.
Declared DeclaredKind(const char* declared) {
  if (!declared) return Declared::Other;
  std::string d(declared);
  for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (d.find("BOOL") != std::string::npos) return Declared::Boolean;
  if (d.find("DATE") != std::string::npos || d.find("TIME") != std::string::npos) return Declared::Date;
  if (d.find("DEC") != std::string::npos || d.find("NUMERIC") != std::string::npos ||
      d.find("MONEY") != std::string::npos)
    return Declared::Decimal;
  return Declared::Other;
}

// The text is fetched before its size, because fetching may convert the value and the size must be
// that of the converted UTF-8. The view points into SQLite's memory and ends with the next step,
// so use it at once.
std::string_view TextOf(sqlite3_stmt* s, int c) {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
  return {text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, c))};
}

std::string HexOf(const void* data, int size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(static_cast<size_t>(size) * 2);
  for (int i = 0; i < size; ++i) {
    unsigned char b = static_cast<const unsigned char*>(data)[i];
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

Variant CellValue(sqlite3_stmt* s, int c, Declared declared) {
  // The type is asked for before any value is fetched: a fetch may convert the value, and SQLite
  // leaves the type undefined after that.
  switch (sqlite3_column_type(s, c)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      int64_t value = sqlite3_column_int64(s, c);
      if (declared == Declared::Boolean) return Variant(value != 0);
      return IntegerValue(value);
    }
    case SQLITE_FLOAT: {
      double value = sqlite3_column_double(s, c);
      if (declared != Declared::Decimal) return Variant(value);
      // to_chars writes the shortest decimal that reads back as the same double, so a stored 0.1
      // reaches DecimalValue as "0.1" and becomes an exact Currency instead of carrying binary
      // noise.
      char text[32];
      auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
      if (ec != std::errc()) return Variant(value);  // far too small or large for a Currency
      return DecimalValue(std::string_view(text, static_cast<size_t>(end - text)));
    }
    case SQLITE_TEXT:
      if (declared == Declared::Date) return DateValueOfText(TextOf(s, c));
      if (declared == Declared::Decimal) return DecimalValue(TextOf(s, c));
      return TextValue(TextOf(s, c));
    // What remains is a BLOB; an empty one has size 0, so HexOf reads nothing and the cell is an
    // empty text.
    default:
      return TextValue(HexOf(sqlite3_column_blob(s, c), sqlite3_column_bytes(s, c)));
  }
}

// Cuts the first seven characters off `database`; the caller must pass at least that many, or
// substr throws std::out_of_range.
std::string PathOf(const QuerySpec& q) { return q.database.substr(7); }

Database Open(const QuerySpec& q) {
  std::string path = PathOf(q);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw InputError(q.database + ": no such file");
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the result is tested, as SQLite usually hands out a handle even when opening
  // fails; that handle holds the message and must be closed. It is null when memory ran out, and
  // then sqlite3_errstr supplies the text.
  Database db(raw);
  if (rc != SQLITE_OK) throw InputError(q.database + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  sqlite3_extended_result_codes(raw, 1);
  // Reading the schema tells a file that is no database ("file is not a database") at once,
  // even for a query that reads no table.
  if (sqlite3_exec(raw, "PRAGMA query_only = 1; SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr,
                   nullptr) != SQLITE_OK)
    throw InputError(q.database + ": " + sqlite3_errmsg(raw));
  return db;
}

// SQLite's offset counts bytes in the text it was given. Prepare passes q.sql unchanged, so the
// offset can go to DescribeOffset as it is; a negative one means the error has no place in the
// text.
[[noreturn]] void Fail(const QuerySpec& q, sqlite3* db) {
  std::string message = q.origin + ": " + sqlite3_errmsg(db);
  int offset = sqlite3_error_offset(db);
  if (offset >= 0) message += "\n  at " + DescribeOffset(q.sql, static_cast<size_t>(offset));
  throw InputError(message);
}

// Judges what follows the first statement: "; -- done" passes, "; SELECT 2" does not. A comment
// without an end runs to the end of the text, and the line feed after a `--` comment is removed as
// a blank on the next turn.
bool OnlyBlanksAndComments(std::string_view rest) {
  while (!rest.empty()) {
    if (std::isspace(static_cast<unsigned char>(rest.front())) || rest.front() == ';') {
      rest.remove_prefix(1);
    } else if (rest.starts_with("--")) {
      size_t end = rest.find('\n');
      rest.remove_prefix(end == rest.npos ? rest.size() : end);
    } else if (rest.starts_with("/*")) {
      size_t end = rest.find("*/");
      rest.remove_prefix(end == rest.npos ? rest.size() : end + 2);
    } else {
      return false;
    }
  }
  return true;
}

Statement Prepare(const QuerySpec& q, sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, q.sql.c_str(), static_cast<int>(q.sql.size()), &raw, &tail) != SQLITE_OK)
    Fail(q, db);
  Statement s(raw);
  // A text of blanks and comments prepares without an error but yields no statement, so this test
  // must come before the calls that use `raw`.
  if (!s) throw InputError(q.origin + ": the query is empty");
  // `tail` points into q.sql's own buffer, so the rest is as long as the distance from there to
  // the buffer's end.
  if (!OnlyBlanksAndComments(std::string_view(tail, q.sql.data() + q.sql.size() - tail)))
    throw InputError(q.origin + ": a query is one statement; this text holds more");
  if (!sqlite3_stmt_readonly(raw))
    throw InputError(q.origin + ": the statement would change the database; a report only reads");
  if (sqlite3_column_count(raw) == 0) throw InputError(q.origin + ": the query returns no columns");
  return s;
}

void Bind(const QuerySpec& q, sqlite3_stmt* s) {
  // Parameters count from 1, and a name used twice has one number, so it is bound once. Forms such
  // as ?, @NAME and $NAME are refused; a plain ? has no name at all, hence the null test.
  for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
    const char* placeholder = sqlite3_bind_parameter_name(s, i);
    if (!placeholder || placeholder[0] != ':')
      throw InputError(q.origin + ": use :NAME placeholders (parameter " + std::to_string(i) + " is " +
                       (placeholder ? placeholder : "?") + ")");
    std::string name(placeholder + 1);
    const std::string* value = FindParameter(q.parameters, name);
    if (!value) throw InputError(MissingParameterMessage(q, name));
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how long
    // the parameter's string lives.
    sqlite3_bind_text(s, i, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
  }
}

// The names become row 0 of the table, so table.rows is one more than the number of records from
// here on.
Table NamesRow(sqlite3_stmt* s) {
  int columns = sqlite3_column_count(s);
  Table t(1, static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) t.At(0, static_cast<size_t>(c)) = TextValue(sqlite3_column_name(s, c));
  return t;
}

}  // namespace

// The statement is declared after the database and so is finalized before it is closed, on a
// normal return as well as when Fail throws.
Table RunSqliteQuery(const QuerySpec& q, const FetchWatch& watch) {
  Database db = Open(q);
  Statement statement = Prepare(q, db.get());
  sqlite3_stmt* s = statement.get();
  Bind(q, s);
  Table table = NamesRow(s);
  const int columns = sqlite3_column_count(s);
  std::vector<Declared> declared;
  for (int c = 0; c < columns; ++c) declared.push_back(DeclaredKind(sqlite3_column_decltype(s, c)));

  // The callback is a plain C function and gets the watch through its void pointer. The const_cast
  // only satisfies that signature; the callback casts back to const. The connection closes before
  // this function returns, so the pointer does not outlive `watch`.
  if (watch.cancelled)
    sqlite3_progress_handler(
        db.get(), kStepsBetweenPolls,
        [](void* w) { return static_cast<const FetchWatch*>(w)->cancelled() ? 1 : 0; },
        const_cast<FetchWatch*>(&watch));
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    // A cancelled query is no error: the fetched records are dropped and the names alone returned.
    // Cells and row count change together to keep cells.size() == rows * columns.
    if (rc == SQLITE_INTERRUPT) {
      table.cells.resize(table.columns);
      table.rows = 1;
      return table;
    }
    if (rc != SQLITE_ROW) Fail(q, db.get());
    for (int c = 0; c < columns; ++c)
      table.cells.push_back(CellValue(s, c, declared[static_cast<size_t>(c)]));
    // The count includes the names, so after 10000 records it is 10001, the remainder is 1 and
    // 10000 is reported. It rises only once the whole record is stored.
    if (++table.rows % kRowsPerBatch == 1 && watch.progress) watch.progress(table.rows - 1);
  }
  if (watch.progress) watch.progress(table.rows - 1);
  return table;
}

}  // namespace tarpan::cli::detail
