// Reading job files with nlohmann-json.
#include "cli/job.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/errors.h"

namespace tarpan::cli {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// EntryOf compares each member of an entry with these names, case included, and rejects the
// others. A new member must be added here as well as read in EntryOf, or job files that use it are
// refused.
const char* const kMembers[] = {"data",       "template_sheet", "template", "values",
                                "data_sheet", "delimiter",      "names",    "query",
                                "database",   "query_file",     "params",   "encoding"};

// Gives an empty text both for a member that is absent and for one written as "", so callers treat
// the two alike. Any other type, null and numbers included, is an error rather than a conversion.
std::string Text(const json& entry, const char* member, const std::string& where) {
  auto it = entry.find(member);
  if (it == entry.end()) return {};
  if (!it->is_string()) throw InputError(where + ": \"" + member + "\" must be a text");
  return it->get<std::string>();
}

// A text names a values file, taken relative to the job file's folder and read with the entry's
// "encoding"; an object holds the values themselves.
NamedValues ValuesOf(const json& entry, const fs::path& folder, const std::string& where) {
  auto it = entry.find("values");
  if (it == entry.end()) return {};
  if (it->is_string()) return LoadValues(folder / it->get<std::string>(), Text(entry, "encoding", where));
  if (!it->is_object()) throw InputError(where + ": \"values\" must be an object or a file name");
  // The object is written back to JSON text so that it goes through the same reader as other JSON
  // values: 10 becomes a Long, 0.2 a Double, and a nested array or object is refused. The ordered
  // json type keeps the members in file order on the way.
  std::istringstream text(it->dump());
  return ReadJsonValues(text, where + ": \"values\"");
}

// Collects the parameters as texts in file order. Booleans, nulls and nested values are refused.
QueryParameters ParamsOf(const json& entry, const std::string& where) {
  QueryParameters parameters;
  auto it = entry.find("params");
  if (it == entry.end()) return parameters;
  if (!it->is_object()) throw InputError(where + ": \"params\" must be an object of texts");
  for (const auto& [name, value] : it->items()) {
    if (!value.is_string() && !value.is_number())
      throw InputError(where + ": param \"" + name + "\" must be a text");
    // dump() would put quotes around a text, so only numbers go through it: "East" stays East and
    // 2024 becomes the text 2024.
    parameters.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
  }
  return parameters;
}

// "sqlite:PATH" relative to the job file's folder; other connections as written.
std::string DatabaseOf(const json& entry, const fs::path& folder, const std::string& where) {
  std::string database = Text(entry, "database", where);
  if (database.empty()) return database;
  try {
    // A bad connection text is a UsageError on the command line, which ends with a hint to --help.
    // Here the text comes from a file, so it is rethrown as an InputError naming the job file and
    // key.
    CheckDatabase(database);
  } catch (const UsageError& e) {
    throw InputError(where + ": " + e.what());
  }
  // "sqlite:" is seven characters long. With the folder /jobs, "sqlite:sales.db" becomes
  // "sqlite:/jobs/sales.db", while an absolute path replaces the folder and stays as written.
  if (DatabaseKindOf(database) == DatabaseKind::Sqlite)
    return "sqlite:" + (folder / database.substr(7)).string();
  return database;
}

// Gives nullopt for an entry without a query, which EntryOf then expects to have "data". The SQL
// comes from exactly one of the two members.
std::optional<QuerySpec> QueryOf(const json& entry, const fs::path& folder, const std::string& where) {
  std::string sql = Text(entry, "query", where), file = Text(entry, "query_file", where);
  std::string database = DatabaseOf(entry, folder, where);
  if (sql.empty() && file.empty()) {
    // Without a query these members would have no effect, so they are refused instead of being
    // dropped silently. Even an empty "params" object counts as given.
    if (!database.empty() || entry.contains("params"))
      throw InputError(where + ": \"database\" and \"params\" go with \"query\" or \"query_file\"");
    return std::nullopt;
  }
  if (!sql.empty() && !file.empty()) throw InputError(where + ": give \"query\" or \"query_file\", not both");
  // The third field says where the SQL stands: first the job file and key, replaced below by the
  // file's path when the SQL comes from a query file.
  QuerySpec q{database, sql, where + ": query", ParamsOf(entry, where)};
  if (!file.empty()) {
    std::ifstream in(folder / file, std::ios::binary);
    if (!in) throw InputError(where + ": " + (folder / file).string() + ": no such query file");
    q.sql.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    q.origin = (folder / file).string();
  }
  return q;
}

// Builds one entry and checks it on the way; `where` starts every message with the job file and
// key. The query is read before "data" because it decides whether "data" is required or forbidden.
JobEntry EntryOf(const std::string& key, const json& entry, const fs::path& folder,
                 const std::string& where) {
  if (!entry.is_object()) throw InputError(where + ": expected an object");
  for (const auto& [member, value] : entry.items())
    if (std::find(std::begin(kMembers), std::end(kMembers), member) == std::end(kMembers))
      throw InputError(where + ": unknown member \"" + member + "\"");
  JobEntry e;
  e.key = key;
  e.data.query = QueryOf(entry, folder, where);
  std::string data = Text(entry, "data", where);
  if (data.empty() && !e.data.query) throw InputError(where + ": \"data\" (or \"query\") is missing");
  if (!data.empty() && e.data.query) throw InputError(where + ": \"data\" and a query exclude each other");
  // With a query `data` is empty and this yields just the folder, so the file means something only
  // when data.query is not set.
  e.data.file = folder / data;
  e.data.sheet = Text(entry, "data_sheet", where);
  e.data.encoding = Text(entry, "encoding", where);
  // An absent or empty member leaves the default of DataSpec in place; the names position below
  // works the same way.
  if (std::string d = Text(entry, "delimiter", where); !d.empty()) e.data.delimiter = ParseDelimiter(d);
  if (std::string n = Text(entry, "names", where); !n.empty()) e.data.names = ParseNamesAt(n);
  if (std::string t = Text(entry, "template", where); !t.empty()) e.templateFile = folder / t;
  e.templateSheet = Text(entry, "template_sheet", where);
  e.values = ValuesOf(entry, folder, where);
  return e;
}

// Works byte by byte, so letters that take several bytes in UTF-8 are not matched across case. The
// cast matters: tolower is undefined for negative char values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The depth-first walk of CheckChainCycles: the entries on the current path and those finished.
class ChainWalk {
 public:
  // Keeps references to all three arguments, so they must outlive the walk. Each entry starts as
  // Unseen.
  ChainWalk(const std::vector<JobEntry>& job, const TemplateSheet& main, const ListedKeys& keysOf)
      : job_(job), main_(main), keysOf_(keysOf), state_(job.size(), State::Unseen) {}

  // The keys of the first cycle found below `sheet`, from the entry that repeats to itself.
  std::vector<std::string> CycleBelow(const TemplateSheet& sheet) {
    // The loop holds a reference into keys_ while the recursion below adds to that map. This works
    // because a std::map never moves its elements on insertion; a container that does would break
    // it.
    for (const std::string& key : KeysOf(sheet)) {
      std::optional<size_t> next = FindEntry(job_, key);
      // A key without an entry leads nowhere. A finished entry has no cycle below it, so one
      // reached by several paths is walked only once.
      if (!next || state_[*next] == State::Done) continue;
      // If A's sheet lists B and B's sheet lists A, the path is A, B when A turns up again, and
      // the result is A, B, A.
      if (state_[*next] == State::OnPath) return CycleTo(*next);
      state_[*next] = State::OnPath;
      path_.push_back(*next);
      // Returns with the path and states left as they are, so a walk that found a cycle can't be
      // used again.
      if (auto cycle = CycleBelow(SheetOf(job_[*next])); !cycle.empty()) return cycle;
      path_.pop_back();
      state_[*next] = State::Done;
    }
    return {};
  }

 private:
  enum class State { Unseen, OnPath, Done };

  TemplateSheet SheetOf(const JobEntry& e) const {
    return TemplateSheet{e.templateFile ? *e.templateFile : main_.file, e.templateSheet};
  }

  // Caches the keys by workbook and sheet, so two spellings of one path, or of one sheet name in
  // other case, ask keysOf_ once. If the path can't be resolved, it is used as written.
  const std::vector<std::string>& KeysOf(const TemplateSheet& sheet) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(sheet.file, ec);
    std::string id = (ec ? sheet.file : canonical).string() + '\n' + Lower(sheet.sheet);
    auto it = keys_.find(id);
    if (it == keys_.end()) it = keys_.emplace(id, keysOf_(sheet)).first;
    return it->second;
  }

  // Drops the entries that only lead to the cycle: with the path M, A, B and the entry A, the
  // result is A, B, A.
  std::vector<std::string> CycleTo(size_t entry) const {
    std::vector<std::string> keys;
    auto from = std::find(path_.begin(), path_.end(), entry);
    for (auto it = from; it != path_.end(); ++it) keys.push_back(job_[*it].key);
    keys.push_back(job_[entry].key);
    return keys;
  }

  const std::vector<JobEntry>& job_;
  const TemplateSheet& main_;
  const ListedKeys& keysOf_;
  std::vector<State> state_;
  // Indexes into job_ of the entries marked OnPath, outermost first.
  std::vector<size_t> path_;
  std::map<std::string, std::vector<std::string>> keys_;
};

}  // namespace

// Takes two passes so that an exact match wins even when it stands later: with the entries "north"
// and "North", the key "North" gives 1, while "NORTH" gives 0.
std::optional<size_t> FindEntry(const std::vector<JobEntry>& job, const std::string& key) {
  for (size_t i = 0; i < job.size(); ++i)
    if (job[i].key == key) return i;
  for (size_t i = 0; i < job.size(); ++i)
    if (Lower(job[i].key) == Lower(key)) return i;
  return std::nullopt;
}

void CheckChainCycles(const fs::path& file, const std::vector<JobEntry>& job, const TemplateSheet& main,
                      const ListedKeys& keysOf) {
  std::vector<std::string> cycle = ChainWalk(job, main, keysOf).CycleBelow(main);
  if (cycle.empty()) return;
  std::string chain;
  // The first and last keys are the same entry, so the text reads "A -> B -> A".
  for (const std::string& key : cycle) chain += (chain.empty() ? "" : " -> ") + key;
  throw InputError(file.string() + ": key \"" + cycle.front() + "\" chains back to itself (" + chain +
                   "): its report would never end");
}

std::vector<JobEntry> ReadJob(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError(file.string() + ": no such job file");
  json doc;
  try {
    doc = json::parse(in);
  } catch (const json::exception& e) {  // malformed, or a number beyond the range of a double
    throw InputError(file.string() + ": not valid JSON (" + e.what() + ")");
  }
  if (!doc.is_object()) throw InputError(file.string() + ": a job file is an object with one member per key");
  // Made absolute first, since a bare name such as "job.json" has no parent path, and so that the
  // entries' paths don't depend on the current folder later.
  fs::path folder = fs::absolute(file).parent_path();
  std::vector<JobEntry> job;
  for (const auto& [key, entry] : doc.items())
    job.push_back(EntryOf(key, entry, folder, file.string() + ": key \"" + key + "\""));
  return job;
}

}  // namespace tarpan::cli
