// The commands: each checks its arguments, makes sure the components are registered, and
// drives Gannet through EngineClient.
#include "cli/commands.h"

#include <pthread.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cli/components.h"
#include "cli/cut_texts.h"
#include "cli/data_source.h"
#include "cli/engine_client.h"
#include "cli/errors.h"
#include "cli/job.h"
#include "cli/mark_check.h"
#include "cli/output_file.h"
#include "cli/pdf_export.h"
#include "cli/progress.h"
#include "cli/report_outputs.h"
#include "cli/template_page.h"
#include "cli/template_reading.h"
#include "cli/text_encoding.h"
#include "engine/plover.h"
#include "engine/plover_tables.h"
#include "spreadsheet/xlsx/xlsx.h"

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

// A query's result, with the records counted on the progress bar; Ctrl-C cancels the query
// (the run then ends as cancelled, on the names row alone).
Table Fetch(const QuerySpec& query, EngineClient& engine, bool quiet) {
  ProgressBar bar(ProgressBar::ShouldShow(quiet));
  FetchWatch watch;
  watch.progress = [&](size_t rows) { bar.Update(0, "fetching: " + std::to_string(rows) + " records"); };
  watch.cancelled = [&] {
    engine.ProcessMessages();
    return engine.Interrupted();
  };
  Table table = RunQuery(query, watch);
  if (table.rows == 0) table = Table(1, 1);
  return table;
}

std::string SourceName(const DataSpec& spec) {
  return spec.file == "-" ? std::string("standard input") : spec.file.string();
}

RunData LoadRunData(const DataSpec& spec, const NamedValues& values, EngineClient& engine, bool quiet,
                    CutTexts& cuts) {
  Table table = spec.query ? Fetch(*spec.query, engine, quiet) : LoadTable(spec, engine.Application());
  cuts.NoteTable(table, spec.names, SourceName(spec));
  cuts.NoteValues(values, "the values outside the table");
  RunData run{ToArray(std::move(table)), std::nullopt};
  if (!values.empty()) run.noTable = NoTableArray(values, spec.names);
  return run;
}

std::string ReadQueryFile(const std::string& file) {
  std::ifstream in(ExistingFile(file, "query file"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QueryParameters ParametersOf(const ReportOptions& o) {
  QueryParameters parameters;
  for (const std::string& p : o.parameters) parameters.push_back(ParseParameter(p));
  return parameters;
}

// The query of --query / --query-file on the DATA database; nullopt when DATA is a file.
std::optional<QuerySpec> QueryOf(const ReportOptions& o) {
  bool database = DatabaseKindOf(o.dataFile) != DatabaseKind::NotADatabase;
  if (!database) {
    if (!o.query.empty() || !o.queryFile.empty() || !o.valuesQuery.empty())
      throw UsageError(
          "--query, --query-file and --values-query need a database as DATA "
          "(sqlite:PATH or postgresql://...)");
    return std::nullopt;
  }
  CheckDatabase(o.dataFile);
  if (o.query.empty() == o.queryFile.empty())
    throw UsageError(
        "DATA is a database: give the query with --query SQL or --query-file FILE.sql (one of them)");
  QuerySpec q{o.dataFile, o.query, "--query", ParametersOf(o)};
  if (!o.queryFile.empty()) q = QuerySpec{o.dataFile, ReadQueryFile(o.queryFile), o.queryFile, q.parameters};
  return q;
}

NamedValues ValuesOf(const ReportOptions& o) {
  NamedValues values;
  if (!o.valuesFile.empty()) values = LoadValues(ExistingFile(o.valuesFile, "values file"), o.encoding);
  if (!o.valuesQuery.empty()) {
    QuerySpec q{o.dataFile, o.valuesQuery, "--values-query", ParametersOf(o)};
    for (auto& value : ValuesOfRecord(RunQuery(q, FetchWatch{}), q.origin))
      values.push_back(std::move(value));
  }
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
  spec.query = QueryOf(o);
  if (!o.encoding.empty()) CheckEncodingName(o.encoding);
  spec.encoding = o.encoding;
  return spec;
}

fs::path OutputPath(const ReportOptions& o) {
  if (o.output.empty()) throw UsageError("the report needs an output file: -o OUTPUT.xlsx");
  fs::path out = fs::absolute(o.output);
  if (Lower(out.extension().string()) != ".xlsx" && !IsPdfPath(out))
    throw UsageError("OUTPUT must be an .xlsx or a .pdf file: " + o.output);
  return out;
}

// A chained report ready to run from the CreateNextReport handler.
struct ChainedRun {
  RunData data;
  ReportFiles files;
};

// A job entry's query runs on the command's database unless it names its own, with the
// command's parameters under its own.
void InheritQuery(JobEntry& e, const DataSpec& main, const std::string& jobFile) {
  if (!e.data.query) return;
  QuerySpec& q = *e.data.query;
  if (q.database.empty()) {
    if (!main.query)
      throw InputError(jobFile + ": key \"" + e.key +
                       "\": \"query\" needs \"database\" (DATA is no database)");
    q.database = main.query->database;
  }
  if (main.query)
    q.parameters.insert(q.parameters.begin(), main.query->parameters.begin(), main.query->parameters.end());
}

// The job file's entries, in file order, with their runs in the same order.
struct Job {
  std::vector<JobEntry> entries;
  std::vector<ChainedRun> runs;

  ChainedRun* Find(const std::string& key) {
    std::optional<size_t> i = FindEntry(entries, key);
    return i && *i < runs.size() ? &runs[*i] : nullptr;  // runs stop early when a Ctrl-C came
  }
};

// The keys a template sheet lists; none when the scan fails (the run then reports the failure).
std::vector<std::string> ListedKeysOf(EngineClient& engine, const TemplateSheet& sheet) {
  try {
    return engine.ChainedKeys(ReportFiles{"", "", sheet.sheet, sheet.file.string()});
  } catch (const AutomationError&) {
    return {};
  }
}

/// The warning about data texts the report cuts ("" when none): the fields of the templates
/// are read only when a text is long enough to be cut.
std::string CutWarning(EngineClient& engine, const CutTexts& cuts, const std::string& templateSheet,
                       const fs::path& templateFile, const std::vector<ChainedRun>& chained) {
  if (!cuts.Any()) return "";
  std::vector<ReportFiles> templates = {ReportFiles{"", "", templateSheet, templateFile.string()}};
  for (const ChainedRun& run : chained) templates.push_back(run.files);
  std::vector<std::string> fields;
  for (const ReportFiles& t : templates)
    for (auto& [name, level] : engine.Fields(t)) fields.push_back(std::move(name));
  return cuts.Warning(fields);
}

Job LoadJob(const std::string& jobFile, const TemplateSheet& main, const DataSpec& mainData,
            EngineClient& engine, bool quiet, CutTexts& cuts) {
  Job job;
  if (jobFile.empty()) return job;
  fs::path file = ExistingFile(jobFile, "job file");
  job.entries = ReadJob(file);
  for (JobEntry& e : job.entries)
    if (e.templateFile) e.templateFile = ExistingFile(e.templateFile->string(), "template");
  CheckChainCycles(file, job.entries, main,
                   [&](const TemplateSheet& sheet) { return ListedKeysOf(engine, sheet); });
  for (JobEntry& e : job.entries) {
    if (engine.Interrupted()) break;  // the run ends as cancelled: no more queries
    InheritQuery(e, mainData, jobFile);
    ReportFiles files{"", "", e.templateSheet,
                      e.templateFile ? e.templateFile->string() : main.file.string()};
    job.runs.push_back(ChainedRun{LoadRunData(e.data, e.values, engine, quiet, cuts), files});
  }
  return job;
}

/// What to do about an engine error whose text alone does not say it.
std::string HintFor(const AutomationError& e) {
  if (automation::ErrorNumberOf(e.Number()) == plover::ploverErrLastColNotFound)
    return "\n  the level column is the column of the mark level0 in row 1, one of the columns B to IV (2 to "
           "256): a template has at most 255 columns before it";
  return "";
}

// The engine works on a copy of OUTPUT beside it: its messages name OUTPUT, the file the user
// gave (an existing OUTPUT that cannot be read fails the run and stays as it is).
AutomationError NamingOutput(const AutomationError& e, const fs::path& work, const fs::path& output) {
  automation::ErrorInfo info = e.Info();
  std::string text = info.description.ToUtf8();
  const std::string from = work.string(), to = output.string();
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  info.description = automation::String::FromUtf8(text);
  return AutomationError(e.Number(), info);
}

template <class F>
int Guarded(F&& command) {
  try {
    return command();
  } catch (const AutomationError& e) {
    return Fail(DescribeError(e) + HintFor(e));
  } catch (const InputError& e) {
    return Fail(e.what());
  }
}

/// SIGINT held back for the life of the object: a Ctrl-C meanwhile arrives when it ends.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

/// Renames the work files over their targets (`commit`) unless a Ctrl-C has come first; a
/// Ctrl-C during the renames waits for their end and is then reported as too late.
void CommitUnlessInterrupted(EngineClient& engine, const std::function<void()>& commit,
                             const RunObserver& observe, bool quiet) {
  {
    InterruptsHeld held;
    engine.ProcessMessages();
    if (engine.Interrupted()) throw CancelledError();
    commit();
  }
  observe(RunPoint::Committed, -1);
  engine.ProcessMessages();
  if (engine.Interrupted() && !quiet)
    std::fprintf(stderr, "tarpan: interrupted too late: the report is complete\n");
}

// CreateNextReport: the job's run for the key, on the same Gannet; `label` names it meanwhile.
void RunChainedReports(EngineClient& engine, Job& chained, const ReportOptions& o, std::string& label,
                       const RunObserver& observe) {
  engine.OnNextReport([&engine, &chained, &o, &label, observe](const std::string& key) {
    ChainedRun* run = chained.Find(key);
    if (!run) {
      if (!o.jobFile.empty() && !o.quiet)
        std::fprintf(stderr, "tarpan: the job file has no entry for key '%s'; skipped\n", key.c_str());
      return;
    }
    observe(RunPoint::NextReport, -1);
    label = key;
    engine.CreateReport(run->data.data, run->files, run->data.NoTable());
    label.clear();
  });
}

int Report(const ReportOptions& o, const RunObserver& observer) {
  const RunObserver observe = observer ? observer : [](RunPoint, int) {};
  fs::path templateFile = ExistingFile(o.templateFile, "template");
  fs::path output = OutputPath(o);
  CheckPdfOutput(output, o.pdf);
  int32_t flags = RunFlags(o);
  DataSpec spec = DataSpecOf(o);
  NamedValues values = ValuesOf(o);
  EnsureComponents(ExecutableFolder() / ".." / "lib");

  EngineClient engine;
  engine.CancelOnInterrupt();
  CutTexts cuts;
  RunData main = LoadRunData(spec, values, engine, o.quiet, cuts);
  Job chained = LoadJob(o.jobFile, TemplateSheet{templateFile, o.templateSheet}, spec, engine, o.quiet, cuts);
  const std::string cutWarning =
      o.quiet ? "" : CutWarning(engine, cuts, o.templateSheet, templateFile, chained.runs);
  observe(RunPoint::DataLoaded, -1);
  engine.ProcessMessages();  // a Ctrl-C while reading makes the run end at once with 10010

  ReportOutputs out(output, o.pdf, o.overwrite);
  ProgressBar bar(ProgressBar::ShouldShow(o.quiet));
  std::string label;
  engine.OnProgress([&](int percent) {
    bar.Update(percent, label);
    observe(RunPoint::Progress, percent);
  });
  RunChainedReports(engine, chained, o, label, observe);
  engine.SetFlags(flags);
  const fs::path& work = out.workbook.WorkPath();
  ReportFiles files{o.reportSheet, work.string(), o.templateSheet, templateFile.string()};
  try {
    engine.CreateReport(main.data, files, main.NoTable());
  } catch (const AutomationError& e) {
    throw NamingOutput(e, work, output);
  }
  observe(RunPoint::EngineDone, -1);
  engine.SaveIfUnsaved(work.string());
  observe(RunPoint::Saved, -1);
  out.ConvertPdf(engine);
  CommitUnlessInterrupted(
      engine, [&] { out.Commit(); }, observe, o.quiet);
  bar.Finish();
  if (!cutWarning.empty()) std::fprintf(stderr, "tarpan: warning: %s\n", cutWarning.c_str());
  if (!o.quiet) out.Tell();
  if (o.exitWhenCommitted) ExitAtOnce(0);
  return 0;
}

// The template sheet as the page draws it: the one the engine read, else the one asked for,
// else the active sheet.
const spreadsheet::Worksheet& PageSheet(const spreadsheet::Workbook& book, const std::string& read,
                                        const std::string& asked) {
  for (const std::string& name : {read, asked})
    if (const spreadsheet::Worksheet* sheet = name.empty() ? nullptr : book.findSheet(name)) return *sheet;
  return book.sheet(book.activeSheetIndex());
}

void WritePage(const ReportFiles& files, const TemplateOptions& o, const TemplateReading* reading,
               const CheckError* error) {
  std::unique_ptr<spreadsheet::Workbook> book;
  try {
    book = spreadsheet::xlsx::load(files.templateWorkbook);
  } catch (const spreadsheet::FileError& e) {
    throw InputError(e.what());
  }
  std::string page =
      TemplatePage(PageSheet(*book, reading ? reading->sheet : "", o.templateSheet), reading, error);
  PendingOutput pending(fs::absolute(o.html), true);
  std::FILE* file = std::fopen(pending.WorkPath().c_str(), "wb");
  bool written = file && std::fwrite(page.data(), 1, page.size(), file) == page.size();
  if (file && std::fclose(file) != 0) written = false;
  if (!written) throw InputError(o.html + ": cannot be written");
  pending.Commit();
}

// check --html: the page is written for a malformed template too, with the error drawn on it.
int CheckWithPage(EngineClient& engine, const ReportFiles& files, const TemplateOptions& o) {
  std::string text;
  try {
    text = engine.DescribeTemplate(files);
  } catch (const AutomationError& e) {
    std::string message = e.Description().ToUtf8();
    CheckError error{automation::ErrorNumberOf(e.Number()), message, ErrorCells(message)};
    WritePage(files, o, nullptr, &error);
    throw;
  }
  TemplateReading reading = ReadTemplateDescription(text);
  WritePage(files, o, &reading, nullptr);
  std::fputs(text.c_str(), stdout);
  return 0;
}

ReportFiles TemplateFiles(const TemplateOptions& o) {
  return ReportFiles{"", "", o.templateSheet, ExistingFile(o.templateFile, "template").string()};
}

}  // namespace

const std::vector<std::pair<std::string, int32_t>>& FlagNames() {
#define FLAG_NAME(Name, value) {#Name, value},
  static const std::vector<std::pair<std::string, int32_t>> names = {PLOVER_FLAGS(FLAG_NAME)};
#undef FLAG_NAME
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

int RunReport(const ReportOptions& options, const RunObserver& observer) {
  return Guarded([&] { return Report(options, observer); });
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
    if (!options.html.empty()) return CheckWithPage(engine, files, options);
    std::string text = engine.DescribeTemplate(files);
    std::fputs(text.c_str(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    for (const std::string& warning :
         TemplateMarkWarnings(engine.Application(), files.templateWorkbook, files.templateSheet, text))
      std::fprintf(stderr, "tarpan: warning: %s\n", warning.c_str());
    return 0;
  });
}

}  // namespace tarpan::cli
