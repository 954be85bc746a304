// The commands: each checks its arguments, makes sure the components are registered, and
// drives Gannet through EngineClient.
#include "cli/commands.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/components.h"
#include "cli/data_source.h"
#include "cli/engine_client.h"
#include "cli/errors.h"
#include "cli/job.h"
#include "cli/output_file.h"
#include "cli/pdf_export.h"
#include "cli/progress.h"
#include "cli/template_page.h"
#include "cli/template_reading.h"
#include "engine/plover.h"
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

RunData LoadRunData(const DataSpec& spec, const NamedValues& values, EngineClient& engine, bool quiet) {
  Table table = spec.query ? Fetch(*spec.query, engine, quiet) : LoadTable(spec, engine.Application());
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
  if (!o.valuesFile.empty()) values = LoadValues(ExistingFile(o.valuesFile, "values file"));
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
  return spec;
}

fs::path OutputPath(const ReportOptions& o) {
  if (o.output.empty()) throw UsageError("the report needs an output file: -o OUTPUT.xlsx");
  fs::path out = fs::absolute(o.output);
  if (Lower(out.extension().string()) != ".xlsx" && !IsPdfPath(out))
    throw UsageError("OUTPUT must be an .xlsx or a .pdf file: " + o.output);
  return out;
}

// The PDF the run writes, if any: OUTPUT itself, or --pdf besides an .xlsx OUTPUT.
std::optional<fs::path> PdfPath(const ReportOptions& o, const fs::path& output) {
  if (IsPdfPath(output)) {
    if (!o.pdf.empty()) throw UsageError("--pdf goes with an .xlsx OUTPUT; OUTPUT is a PDF already");
    return output;
  }
  if (o.pdf.empty()) return std::nullopt;
  fs::path pdf = fs::absolute(o.pdf);
  if (!IsPdfPath(pdf)) throw UsageError("--pdf must name a .pdf file: " + o.pdf);
  return pdf;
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

std::vector<std::pair<std::string, ChainedRun>> LoadJob(const std::string& jobFile,
                                                        const fs::path& templateFile, const DataSpec& main,
                                                        EngineClient& engine, bool quiet) {
  std::vector<std::pair<std::string, ChainedRun>> runs;
  if (jobFile.empty()) return runs;
  for (JobEntry& e : ReadJob(ExistingFile(jobFile, "job file"))) {
    if (engine.Interrupted()) break;  // the run ends as cancelled: no more queries
    InheritQuery(e, main, jobFile);
    fs::path templ = e.templateFile ? ExistingFile(e.templateFile->string(), "template") : templateFile;
    ReportFiles files{"", "", e.templateSheet, templ.string()};
    runs.emplace_back(e.key, ChainedRun{LoadRunData(e.data, e.values, engine, quiet), files});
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

// The PDF of the report sheet of the saved work file; a Ctrl-C stops the conversion.
void ConvertReportSheet(EngineClient& engine, const fs::path& work, const PdfSettings& settings,
                        PendingPdf& pdf) {
  auto writeSheet = [&](const fs::path& into) { engine.SaveReportSheetAs(work.string(), into.string()); };
  auto interrupted = [&] {
    engine.ProcessMessages();
    return engine.Interrupted();
  };
  try {
    pdf.Convert(writeSheet, settings, interrupted);
  } catch (const PendingPdf::Cancelled&) {
    throw InputError("the report was cancelled (Ctrl-C) while its PDF was converted; nothing was written");
  }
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
  std::optional<fs::path> pdfPath = PdfPath(o, output);
  PdfSettings pdfSettings = PdfSettings::FromEnvironment();
  if (pdfPath) {  // a missing LibreOffice or an unusable target is said before the run
    FindOffice(pdfSettings);
    CheckPdfTarget(*pdfPath);
  }
  int32_t flags = RunFlags(o);
  DataSpec spec = DataSpecOf(o);
  NamedValues values = ValuesOf(o);
  EnsureComponents(ExecutableFolder() / ".." / "lib");

  EngineClient engine;
  engine.CancelOnInterrupt();
  RunData main = LoadRunData(spec, values, engine, o.quiet);
  auto chained = LoadJob(o.jobFile, templateFile, spec, engine, o.quiet);
  engine.ProcessMessages();  // a Ctrl-C while reading makes the run end at once with 10010

  // A PDF alone comes from a new workbook that is never kept.
  bool pdfOnly = pdfPath && *pdfPath == output;
  PendingOutput pending(pdfOnly ? fs::path(output).replace_extension(".xlsx") : output,
                        pdfOnly || o.overwrite);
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
  std::optional<PendingPdf> pdf;
  if (pdfPath) {
    pdf.emplace(*pdfPath);
    ConvertReportSheet(engine, pending.WorkPath(), pdfSettings, *pdf);
  }
  if (!pdfOnly) pending.Commit();
  if (pdf) pdf->Commit();
  bar.Finish();
  if (!o.quiet) {
    if (!pdfOnly) std::fprintf(stderr, "tarpan: wrote %s\n", output.c_str());
    if (pdf) std::fprintf(stderr, "tarpan: wrote %s\n", pdfPath->c_str());
  }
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
    if (!options.html.empty()) return CheckWithPage(engine, files, options);
    std::string text = engine.DescribeTemplate(files);
    std::fputs(text.c_str(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    return 0;
  });
}

}  // namespace tarpan::cli
