// Reading job files with nlohmann-json.
#include "cli/job.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/errors.h"

namespace tarpan::cli {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const char* const kMembers[] = {"data",       "template_sheet", "template", "values",
                                "data_sheet", "delimiter",      "names",    "encoding"};

std::string Text(const json& entry, const char* member, const std::string& where) {
  auto it = entry.find(member);
  if (it == entry.end()) return {};
  if (!it->is_string()) throw InputError(where + ": \"" + member + "\" must be a text");
  return it->get<std::string>();
}

NamedValues ValuesOf(const json& entry, const fs::path& folder, const std::string& where) {
  auto it = entry.find("values");
  if (it == entry.end()) return {};
  if (it->is_string()) return LoadValues(folder / it->get<std::string>(), Text(entry, "encoding", where));
  if (!it->is_object()) throw InputError(where + ": \"values\" must be an object or a file name");
  std::istringstream text(it->dump());
  return ReadJsonValues(text, where + ": \"values\"");
}

JobEntry EntryOf(const std::string& key, const json& entry, const fs::path& folder,
                 const std::string& where) {
  if (!entry.is_object()) throw InputError(where + ": expected an object");
  for (const auto& [member, value] : entry.items())
    if (std::find(std::begin(kMembers), std::end(kMembers), member) == std::end(kMembers))
      throw InputError(where + ": unknown member \"" + member + "\"");
  JobEntry e;
  e.key = key;
  std::string data = Text(entry, "data", where);
  if (data.empty()) throw InputError(where + ": \"data\" is missing");
  e.data.file = folder / data;
  e.data.sheet = Text(entry, "data_sheet", where);
  e.data.encoding = Text(entry, "encoding", where);
  if (std::string d = Text(entry, "delimiter", where); !d.empty()) e.data.delimiter = ParseDelimiter(d);
  if (std::string n = Text(entry, "names", where); !n.empty()) e.data.names = ParseNamesAt(n);
  if (std::string t = Text(entry, "template", where); !t.empty()) e.templateFile = folder / t;
  e.templateSheet = Text(entry, "template_sheet", where);
  e.values = ValuesOf(entry, folder, where);
  return e;
}

}  // namespace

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
  fs::path folder = fs::absolute(file).parent_path();
  std::vector<JobEntry> job;
  for (const auto& [key, entry] : doc.items())
    job.push_back(EntryOf(key, entry, folder, file.string() + ": key \"" + key + "\""));
  return job;
}

}  // namespace tarpan::cli
