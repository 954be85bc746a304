// The commands: each checks its arguments, makes sure the components are registered, and
// drives Gannet through EngineClient.
#include "cli/commands.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/components.h"
#include "cli/data_source.h"
#include "cli/engine_client.h"
#include "cli/errors.h"
#include "cli/job.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "engine/plover.h"

namespace tarpan::cli {

namespace {

namespace fs = std::filesystem;
using automation::AutomationError;
using automation::Variant;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

fs::path ExistingFile(const std::string& file, const char* what) {
  fs::path path = fs::absolute(file);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw InputError(file + ": no such " + std::string(what));
  return path;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFullTeardown = true;
#elif defined(__has_feature)
constexpr bool kFullTeardown = __has_feature(address_sanitizer);
#else
constexpr bool kFullTeardown = false;
#endif

// Flushes the C streams and ends the process at once. Builds with AddressSanitizer return
// instead and tear down as usual, so that the leak checker keeps seeing every path.
void ExitAtOnce(int status) {
  if constexpr (kFullTeardown) return;
  std::fflush(nullptr);
  std::_Exit(status);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "tarpan: %s\n", message.c_str());
  return 1;
}

// The data of one run: the data array and the no-table array (absent when there are no values).
struct RunData {
  Variant data;
  std::optional<Variant> noTable;
  Variant* NoTable() { return noTable ? &*noTable : nullptr; }
};

RunData LoadRunData(const DataSpec& spec, const NamedValues& values, const EngineClient& engine) {
  RunData run{ToArray(LoadTable(spec, engine.Application())), std::nullopt};
  if (!values.empty()) run.noTable = NoTableArray(values, spec.names);
  return run;
}

NamedValues ValuesOf(const ReportOptions& o) {
  NamedValues values;
  if (!o.valuesFile.empty()) values = LoadValues(ExistingFile(o.valuesFile, "values file"));
  for (const std::string& s : o.settings) {
    auto setting = ParseSetting(s);
    auto same = [&](const auto& v) { return Lower(v.first.ToUtf8()) == Lower(setting.first.ToUtf8()); };
    if (auto it = std::find_if(values.begin(), values.end(), same); it != values.end())
      it->second = setting.second;
    else
      values.push_back(std::move(setting));
  }
  return values;
}

DataSpec DataSpecOf(const ReportOptions& o) {
  DataSpec spec;
  spec.file = o.dataFile == "-" ? fs::path("-") : fs::absolute(o.dataFile);
  if (!o.delimiter.empty()) spec.delimiter = ParseDelimiter(o.delimiter);
  spec.sheet = o.dataSheet;
  if (!o.names.empty()) spec.names = ParseNamesAt(o.names);
  return spec;
}

fs::path OutputPath(const ReportOptions& o) {
  if (o.output.empty()) throw UsageError("the report needs an output file: -o OUTPUT.xlsx");
  fs::path out = fs::absolute(o.output);
  if (Lower(out.extension().string()) != ".xlsx")
    throw UsageError("OUTPUT must be an .xlsx file: " + o.output);
  return out;
}

// A chained report ready to run from the CreateNextReport handler.
struct ChainedRun {
  RunData data;
  ReportFiles files;
};

std::vector<std::pair<std::string, ChainedRun>> LoadJob(const std::string& jobFile,
                                                        const fs::path& templateFile,
                                                        const EngineClient& engine) {
  std::vector<std::pair<std::string, ChainedRun>> runs;
  if (jobFile.empty()) return runs;
  for (const JobEntry& e : ReadJob(ExistingFile(jobFile, "job file"))) {
    fs::path templ = e.templateFile ? ExistingFile(e.templateFile->string(), "template") : templateFile;
    ReportFiles files{"", "", e.templateSheet, templ.string()};
    runs.emplace_back(e.key, ChainedRun{LoadRunData(e.data, e.values, engine), files});
  }
  return runs;
}

ChainedRun* FindRun(std::vector<std::pair<std::string, ChainedRun>>& runs, const std::string& key) {
  for (auto& [k, run] : runs)
    if (k == key) return &run;
  for (auto& [k, run] : runs)
    if (Lower(k) == Lower(key)) return &run;
  return nullptr;
}

template <class F>
int Guarded(F&& command) {
  try {
    return command();
  } catch (const AutomationError& e) {
    return Fail(DescribeError(e));
  } catch (const InputError& e) {
    return Fail(e.what());
  }
}

int Report(const ReportOptions& o) {
  fs::path templateFile = ExistingFile(o.templateFile, "template");
  fs::path output = OutputPath(o);
  int32_t flags = RunFlags(o);
  DataSpec spec = DataSpecOf(o);
  NamedValues values = ValuesOf(o);
  EnsureComponents(ExecutableFolder() / ".." / "lib");

  EngineClient engine;
  engine.CancelOnInterrupt();
  RunData main = LoadRunData(spec, values, engine);
  auto chained = LoadJob(o.jobFile, templateFile, engine);
  engine.ProcessMessages();  // a Ctrl-C while reading makes the run end at once with 10010

  PendingOutput pending(output, o.overwrite);
  ProgressBar bar(ProgressBar::ShouldShow(o.quiet));
  std::string label;
  engine.OnProgress([&](int percent) { bar.Update(percent, label); });
  engine.OnNextReport([&](const std::string& key) {
    ChainedRun* run = FindRun(chained, key);
    if (!run) {
      if (!o.jobFile.empty() && !o.quiet)
        std::fprintf(stderr, "tarpan: the job file has no entry for key '%s'; skipped\n", key.c_str());
      return;
    }
    label = key;
    engine.CreateReport(run->data.data, run->files, run->data.NoTable());
    label.clear();
  });
  engine.SetFlags(flags);
  ReportFiles files{o.reportSheet, pending.WorkPath().string(), o.templateSheet, templateFile.string()};
  engine.CreateReport(main.data, files, main.NoTable());
  engine.SaveIfUnsaved(pending.WorkPath().string());
  pending.Commit();
  bar.Finish();
  if (!o.quiet) std::fprintf(stderr, "tarpan: wrote %s\n", output.c_str());
  if (o.exitWhenCommitted) ExitAtOnce(0);
  return 0;
}

ReportFiles TemplateFiles(const TemplateOptions& o) {
  return ReportFiles{"", "", o.templateSheet, ExistingFile(o.templateFile, "template").string()};
}

}  // namespace

const std::vector<std::pair<std::string, int32_t>>& FlagNames() {
  using namespace plover;
  static const std::vector<std::pair<std::string, int32_t>> names = {
      {"NamesInFirstRow", ploverFlagNamesInFirstRow},
      {"NamesInLastRow", ploverFlagNamesInLastRow},
      {"NamesInFirstColumn", ploverFlagNamesInFirstColumn},
      {"NamesInLastColumn", ploverFlagNamesInLastColumn},
      {"ViewNotMinimizedOnStart", ploverFlagViewNotMinimizedOnStart},
      {"ExcelNew", ploverFlagExcelNew},
      {"PageBreaks", ploverFlagPageBreaks},
      {"ReportSave", ploverFlagReportSave},
      {"InsertRows", ploverFlagInsertRows},
      {"RemoveDeepLevelIfEmpty", ploverFlagRemoveDeepLevelIfEmpty},
      {"RemoveReportIfEmpty", ploverFlagRemoveReportIfEmpty},
      {"AutoFitDeepLevel", ploverFlagAutoFitDeepLevel},
      {"AutoFitNotDeepLevels", ploverFlagAutoFitNotDeepLevels},
      {"ViewNotNormalOnComplete", ploverFlagViewNotNormalOnComplete},
      {"TemplateScanOnce", ploverFlagTemplateScanOnce},
      {"CellsFontSize1OnStart", ploverFlagCellsFontSize1OnStart},
      {"ReportSaved", ploverFlagReportSaved},
      {"ExcelQuitOnComplete", ploverFlagExcelQuitOnComplete},
      {"ReportProtect", ploverFlagReportProtect},
      {"Print", ploverFlagPrint},
      {"Print2", ploverFlagPrint2},
      {"RemoveDeepLevel", ploverFlagRemoveDeepLevel},
  };
  return names;
}

int32_t FlagValue(const std::string& name) {
  std::string wanted = Lower(name.starts_with("ploverFlag") ? name.substr(10) : name);
  for (const auto& [n, v] : FlagNames())
    if (Lower(n) == wanted) return v;
  throw UsageError("--flag: unknown flag '" + name + "' (see 'tarpan report --help' for the list)");
}

int32_t RunFlags(const ReportOptions& o) {
  int32_t flags = plover::ploverFlagReportSave;
  for (const std::string& name : o.flagNames) flags |= FlagValue(name);
  if (o.flags) {
    if (*o.flags < 0 || *o.flags > 0x7FFFFFFF)
      throw UsageError("--flags: " + std::to_string(*o.flags) + " is not a flag set");
    flags |= static_cast<int32_t>(*o.flags);
  }
  if (!o.names.empty()) flags |= LayoutFlag(ParseNamesAt(o.names));
  return flags;
}

std::string DescribeError(const AutomationError& e) {
  std::string text = e.Description().ToUtf8();
  std::string clean;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      clean += '\n';
    } else {
      clean += text[i];
    }
  }
  int32_t number = automation::ErrorNumberOf(e.Number());
  char code[32];
  if (number >= 0)
    std::snprintf(code, sizeof code, "%d", number);
  else
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(number));
  std::string message = (clean.empty() ? std::string("(no description)") : clean) + "\n  error " + code;
  if (!e.Source().IsEmpty()) message += ", source \"" + e.Source().ToUtf8() + "\"";
  return message;
}

int RunReport(const ReportOptions& options) {
  return Guarded([&] { return Report(options); });
}

int RunFields(const TemplateOptions& options) {
  return Guarded([&] {
    ReportFiles files = TemplateFiles(options);
    EnsureComponents(ExecutableFolder() / ".." / "lib");
    EngineClient engine;
    for (const auto& [name, level] : engine.Fields(files)) std::printf("%s\t%d\n", name.c_str(), level);
    return 0;
  });
}

int RunCheck(const TemplateOptions& options) {
  return Guarded([&] {
    ReportFiles files = TemplateFiles(options);
    EnsureComponents(ExecutableFolder() / ".." / "lib");
    EngineClient engine;
    std::string text = engine.DescribeTemplate(files);
    std::fputs(text.c_str(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    return 0;
  });
}

}  // namespace tarpan::cli
