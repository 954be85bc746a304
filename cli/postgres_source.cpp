// The PostgreSQL client: a non-blocking connection (so that Ctrl-C is seen while it is made),
// a session whose transactions are read-only, the query sent with its `:NAME` placeholders as
// numbered parameters, and the records read in single-row mode straight into the table (no
// whole result is ever held). A cancel request is sent with PQcancel.
//
// Values come as texts and are typed by their column's type: bool, int2/int4/int8/oid, float4/
// float8, numeric, date, time, timetz, timestamp and timestamptz (times as written in the
// session's zone); every other type as its text.
#include <libpq-fe.h>
#include <poll.h>

#include <cctype>
#include <memory>
#include <string>

#include "cli/errors.h"
#include "cli/query_source.h"
#include "cli/sql_text.h"
#include "cli/sql_values.h"

namespace tarpan::cli::detail {

namespace {

using automation::Variant;

constexpr int kPollMilliseconds = 100;
constexpr size_t kRowsPerBatch = 10000;

// The column types of the catalog (pg_type.oid), fixed since PostgreSQL 7.
enum TypeOid : Oid {
  kBool = 16,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kDate = 1082,
  kTime = 1083,
  kTimestamp = 1114,
  kTimestampTz = 1184,
  kTimeTz = 1266,
  kNumeric = 1700,
};

struct FinishConnection {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ClearResult {
  void operator()(PGresult* r) const { PQclear(r); }
};
struct FreeOptions {
  void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Connection = std::unique_ptr<PGconn, FinishConnection>;
using Result = std::unique_ptr<PGresult, ClearResult>;

// What libpq reads: a URI as it is, "postgresql:" alone as the environment, and the keyword=value
// settings after "postgresql:".
std::string ConnInfo(const std::string& database) {
  if (database.starts_with("postgresql://") || database.starts_with("postgres://")) return database;
  return database.substr(std::string("postgresql:").size());
}

// "scheme://user:password@host...": a ':' in the user part before the host's '@'.
bool UriHasPassword(std::string_view uri) {
  size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = uri.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?"));
  size_t at = authority.rfind('@');
  return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

bool MayHoldPassword(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("password") != std::string::npos || UriHasPassword(text);
}

using Converter = Variant (*)(std::string_view);

Variant BoolOfText(std::string_view text) { return Variant(text == "t"); }

Converter ConverterOf(Oid type) {
  switch (type) {
    case kBool:
      return BoolOfText;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return IntegerValueOfText;
    case kFloat4:
    case kFloat8:
      return DoubleValueOfText;
    case kNumeric:
      return DecimalValue;
    case kDate:
    case kTime:
    case kTimeTz:
    case kTimestamp:
    case kTimestampTz:
      return DateValueOfText;
    default:
      return TextValue;
  }
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Waits until the connection's socket is ready (or the poll interval passed). False when the
// socket is gone.
bool WaitForSocket(PGconn* c, bool forWriting) {
  pollfd fd{PQsocket(c), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  if (fd.fd < 0) return false;
  poll(&fd, 1, kPollMilliseconds);  // a signal (Ctrl-C) ends it early
  return true;
}

bool Cancelled(const FetchWatch& watch) { return watch.cancelled && watch.cancelled(); }

// Connects; nullptr when the watch cancelled first.
Connection Connect(const QuerySpec& q, const FetchWatch& watch) {
  std::string info = ConnInfo(q.database);
  const char* keywords[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
  const char* values[] = {info.c_str(), "UTF8", "tarpan", nullptr};
  Connection c(PQconnectStartParams(keywords, values, 1));
  if (!c) throw InputError("postgresql: out of memory");
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED || PQstatus(c.get()) == CONNECTION_BAD)
      throw InputError("postgresql: " + Trimmed(PQerrorMessage(c.get())));
    if (Cancelled(watch)) return nullptr;
    if (!WaitForSocket(c.get(), state == PGRES_POLLING_WRITING))
      throw InputError("postgresql: " + Trimmed(PQerrorMessage(c.get())));
    state = PQconnectPoll(c.get());
  }
  return c;
}

void StartReadOnlySession(const QuerySpec& q, PGconn* c) {
  Result r(PQexec(c,
                  "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY; SET DateStyle TO ISO, YMD; "
                  "SET IntervalStyle TO postgres; SET extra_float_digits TO 3; BEGIN READ ONLY"));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
    throw InputError(q.origin + ": " + Trimmed(PQerrorMessage(c)));
}

std::string ErrorMessage(const QuerySpec& q, const NumberedSql& numbered, const PGresult* r) {
  const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  std::string message = q.origin + ": " + (primary ? primary : Trimmed(PQresultErrorMessage(r)));
  if (const char* position = PQresultErrorField(r, PG_DIAG_STATEMENT_POSITION)) {
    size_t offset = ByteOffsetOfCharacter(numbered.text, std::stoul(position));
    message += "\n  at " + DescribeOffset(q.sql, numbered.OriginalOffset(offset));
  }
  if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL))
    message += "\n  " + std::string(detail);
  if (const char* hint = PQresultErrorField(r, PG_DIAG_MESSAGE_HINT))
    message += "\n  hint: " + std::string(hint);
  return message;
}

// Reads the records of a sent query into a table of names and records.
class Fetch {
 public:
  Fetch(const QuerySpec& q, const NumberedSql& numbered, PGconn* c, const FetchWatch& watch)
      : q_(q), numbered_(numbered), c_(c), watch_(watch) {}

  Table Run() {
    for (;;) {
      if (!WaitUntilReady()) break;
      Result r(PQgetResult(c_));
      if (!r || !Take(r.get())) break;
    }
    if (!error_.empty() && !cancelSent_) throw InputError(error_);
    if (cancelSent_) {
      table_.cells.resize(table_.columns);
      table_.rows = table_.columns ? 1 : 0;
    } else if (table_.columns == 0) {
      throw InputError(q_.origin + ": the query returns no columns");
    }
    if (watch_.progress) watch_.progress(table_.rows ? table_.rows - 1 : 0);
    return std::move(table_);
  }

 private:
  // Waits for the next result, cancelling the query when asked; false when the socket is gone.
  bool WaitUntilReady() {
    while (PQisBusy(c_)) {
      if (!cancelSent_ && Cancelled(watch_)) SendCancel();
      if (!WaitForSocket(c_, false) || !PQconsumeInput(c_)) {
        error_ = q_.origin + ": " + Trimmed(PQerrorMessage(c_));
        return false;
      }
    }
    return true;
  }

  void SendCancel() {
    cancelSent_ = true;
    if (PGcancel* cancel = PQgetCancel(c_)) {
      char ignored[256];
      PQcancel(cancel, ignored, sizeof ignored);
      PQfreeCancel(cancel);
    }
  }

  // Takes one result; false when no more can be read (a COPY, which a report cannot take).
  bool Take(PGresult* r) {
    switch (PQresultStatus(r)) {
      case PGRES_SINGLE_TUPLE:
      case PGRES_TUPLES_OK:
        if (table_.rows == 0) Describe(r);
        AppendRows(r);
        return true;
      case PGRES_COMMAND_OK:
        return true;  // no columns: reported after the last result
      case PGRES_EMPTY_QUERY:
        error_ = q_.origin + ": the query is empty";
        return true;
      case PGRES_COPY_OUT:
      case PGRES_COPY_IN:
      case PGRES_COPY_BOTH:
        error_ = q_.origin + ": COPY gives no records to a report; use SELECT";
        return false;
      default:
        if (error_.empty()) error_ = ErrorMessage(q_, numbered_, r);
        return true;
    }
  }

  void Describe(const PGresult* r) {
    int columns = PQnfields(r);
    table_ = Table(1, static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      table_.At(0, static_cast<size_t>(c)) = TextValue(PQfname(r, c));
      converters_.push_back(ConverterOf(PQftype(r, c)));
    }
  }

  void AppendRows(const PGresult* r) {
    int columns = PQnfields(r);
    for (int row = 0; row < PQntuples(r); ++row) {
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(r, row, c)) {
          table_.cells.push_back(Variant::Null());
          continue;
        }
        std::string_view text(PQgetvalue(r, row, c), static_cast<size_t>(PQgetlength(r, row, c)));
        table_.cells.push_back(converters_[static_cast<size_t>(c)](text));
      }
      if (++table_.rows % kRowsPerBatch == 1 && watch_.progress) {
        watch_.progress(table_.rows - 1);
        if (!cancelSent_ && Cancelled(watch_)) SendCancel();
      }
    }
  }

  const QuerySpec& q_;
  const NumberedSql& numbered_;
  PGconn* c_;
  const FetchWatch& watch_;
  Table table_;
  std::vector<Converter> converters_;
  std::string error_;
  bool cancelSent_ = false;
};

}  // namespace

void CheckPostgresConnection(const std::string& connection) {
  const std::string refused =
      "the PostgreSQL connection holds a password; a password is never taken from the command line "
      "or a job file: put it in a password file (~/.pgpass, or the file PGPASSFILE names) or use "
      "PGSERVICE";
  std::string info = ConnInfo(connection);
  if (UriHasPassword(info)) throw UsageError(refused);
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(info.c_str(), &error));
  if (!options) {
    // libpq quotes pieces of the text it cannot read, which may be pieces of a password.
    std::string message = !error ? "out of memory" : MayHoldPassword(info) ? "malformed" : Trimmed(error);
    PQfreemem(error);
    throw UsageError("the PostgreSQL connection cannot be read: " + message);
  }
  for (PQconninfoOption* o = options.get(); o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val && *o->val) throw UsageError(refused);
}

Table RunPostgresQuery(const QuerySpec& q, const FetchWatch& watch) {
  CheckPostgresConnection(q.database);
  NumberedSql numbered = NumberPlaceholders(q.sql);
  std::vector<const char*> values;
  for (const std::string& name : numbered.names) {
    const std::string* value = FindParameter(q.parameters, name);
    if (!value) throw InputError(MissingParameterMessage(q, name));
    values.push_back(value->c_str());
  }
  Connection c = Connect(q, watch);
  if (!c) return Table();
  StartReadOnlySession(q, c.get());
  if (!PQsendQueryParams(c.get(), numbered.text.c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0))
    throw InputError(q.origin + ": " + Trimmed(PQerrorMessage(c.get())));
  PQsetSingleRowMode(c.get());
  Table table = Fetch(q, numbered, c.get(), watch).Run();
  Result rollback(PQexec(c.get(), "ROLLBACK"));  // freed at once: the session ends anyway
  return table;
}

}  // namespace tarpan::cli::detail
