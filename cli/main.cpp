// tarpan: the command-line client of the report engine.
//
//   tarpan report TEMPLATE DATA -o OUTPUT [options]   write a report
//   tarpan fields TEMPLATE                             list the template's fields
//   tarpan check TEMPLATE                              check the template's markup
//   tarpan --version                                   the versions of tarpan and its components
//
// Exit status: 0 success, 1 an error of the engine or of an input file, 2 a usage error.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "automation/error.h"
#include "cli/commands.h"
#include "cli/components.h"
#include "cli/errors.h"
#include "cli/version.h"

namespace {

using namespace tarpan::cli;

// Gives one indented line per flag for the help text. It is built from FlagNames(), so the help
// follows that table without a second list to maintain.
std::string FlagList() {
  std::string list;
  for (const auto& [name, value] : FlagNames()) list += "  " + name + " (" + std::to_string(value) + ")\n";
  return list;
}

// Binds each option to a field of `o`, which CLI11 fills only during parse. So `o` must outlive
// the parsing, and its fields hold their defaults until then. Only presence and form are checked
// here; whether the options fit together is left to the command.
void AddReport(CLI::App& app, ReportOptions& o) {
  CLI::App* c = app.add_subcommand("report", "Write a report from a template and a data file");
  c->add_option("TEMPLATE", o.templateFile, "The template workbook (.xlsx)")->required();
  c->add_option("DATA", o.dataFile,
                "The data: .csv, .tsv, .json, .xlsx, - for CSV on standard input, or a database: "
                "sqlite:PATH, postgresql://..., postgresql: (the PG* environment)")
      ->required();
  c->add_option("--query", o.query, "The SQL query that gives the data (DATA a database)");
  c->add_option("--query-file", o.queryFile, "A file holding the SQL query");
  c->add_option("--values-query", o.valuesQuery,
                "A SQL query whose one record gives the values outside the table");
  // A list option would otherwise go on taking the arguments after it, so that "--param year=2024
  // sales.xlsx" would swallow the template. allow_extra_args(false) limits each use to one value,
  // and take_all keeps the values of all uses. --set and --flag below need the same pair.
  c->add_option("--param", o.parameters,
                "A value for :NAME in the queries (repeatable), bound, never spliced")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->take_all();
  c->add_option("-o,--output", o.output, "The report to write: a workbook (.xlsx) or a PDF (.pdf)")
      ->required();
  c->add_option("--pdf", o.pdf, "Also write the report sheet as a PDF (needs LibreOffice)");
  c->add_option("--template-sheet", o.templateSheet, "The template sheet (default: the first)");
  c->add_option("--report-sheet", o.reportSheet, "The name of the report sheet");
  c->add_option("--data-sheet", o.dataSheet, "The sheet of .xlsx data (default: the first)");
  c->add_option("--values", o.valuesFile, "Values outside the table: a JSON object or a two-row CSV");
  c->add_option("--set", o.settings, "One value outside the table (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->take_all();
  c->add_option("--flag", o.flagNames, "A flag by name (repeatable), e.g. InsertRows")
      ->type_name("NAME")
      ->allow_extra_args(false)
      ->take_all();
  c->add_option("--flags", o.flags, "Flags as a number, added to the named ones");
  c->add_option("--job", o.jobFile, "Chained reports: a JSON object with one entry per key of the template");
  c->add_option("--delimiter", o.delimiter, "The CSV delimiter (one character, or tab)");
  c->add_option("--names", o.names,
                "Where the names stand: first-row (default), last-row, first-column, last-column");
  c->add_option(
      "--encoding", o.encoding,
      "The encoding of CSV/TSV data, e.g. windows-1252 (default: UTF-8, or UTF-16 by byte-order mark)");
  c->add_flag("--overwrite", o.overwrite, "Start from a new workbook even when OUTPUT exists");
  c->add_flag("-q,--quiet", o.quiet, "No progress bar and no messages but errors");
  // The text is put together whenever the program starts, not only for --help. FlagList() returns
  // a std::string, which is what lets the literals around it be joined with +.
  c->footer(
      "Without --overwrite an existing OUTPUT keeps its other sheets; the report sheet is added\n"
      "(or replaces the sheet of the --report-sheet name); one that cannot be read fails the run and\n"
      "stays as it is. The report is always saved.\n"
      "A PDF (-o FILE.pdf or --pdf FILE.pdf) is the report sheet as LibreOffice prints it, with the\n"
      "template's page setup; TARPAN_SOFFICE names the LibreOffice program, TARPAN_PDF_TIMEOUT its\n"
      "time limit in seconds (default 300).\n\n"
      "Flags (for --flag, without the ploverFlag prefix):\n" +
      FlagList() +
      "\nExamples:\n"
      "  tarpan report sales.xlsx sales.csv -o report.xlsx\n"
      "  tarpan report invoice.xlsx items.json -o invoice.pdf --values header.json\n"
      "  tarpan report invoice.xlsx items.json -o invoice.xlsx --values header.json --set Number=2024-17\n"
      "  tarpan report regions.xlsx totals.csv -o out.xlsx --job regions.json --flag InsertRows\n"
      "  generate-data | tarpan report sales.xlsx - -o report.xlsx --quiet\n"
      "  tarpan report sales.xlsx sqlite:sales.db -o report.xlsx --param year=2024 \\\n"
      "      --query 'SELECT region AS Region, amount AS Amount FROM sales WHERE year = :year'\n"
      "  PGHOST=db PGDATABASE=shop tarpan report sales.xlsx postgresql: -o report.xlsx --query-file q.sql");
}

// Shared by the commands that need only a template and a sheet. The subcommand belongs to `app`;
// the pointer is returned so that the caller can add options of its own. An example of several
// lines must bring its own indentation after the first.
CLI::App* AddTemplateCommand(CLI::App& app, const char* name, const char* what, TemplateOptions& o,
                             const std::string& example) {
  CLI::App* c = app.add_subcommand(name, what);
  c->add_option("TEMPLATE", o.templateFile, "The template workbook (.xlsx)")->required();
  c->add_option("--template-sheet", o.templateSheet, "The template sheet (default: the first)");
  c->footer("Example:\n  " + example);
  return c;
}

// The version text, after registering the components of a build folder as the commands do.
std::string Versions() {
  try {
    // The folder is found from the program's own place, not the current folder: for
    // /build/bin/tarpan it is /build/bin/../lib.
    EnsureComponents(ExecutableFolder() / ".." / "lib");
  } catch (const automation::AutomationError&) {
    // The text says which component is not registered.
  }
  std::string text = VersionText();
  // Removes the last character without looking at it, so VersionText() must return a text that
  // isn't empty and ends with a newline.
  text.pop_back();  // CLI11 ends the text with a newline itself
  return text;
}

// get_subcommands() without a filter gives the subcommands met in parsing, not all those defined.
// So "tarpan report" without its arguments points to "tarpan report --help", and an error before
// any command is recognized gives the general hint.
std::string HelpHint(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands())
    return "run 'tarpan " + sub->get_name() + " --help' for its options";
  return "run 'tarpan --help' for the commands";
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): anything unexpected ends the program with its message
int main(int argc, char** argv) {
  CLI::App app{"tarpan: writes spreadsheet reports from templates and data"};
  // Exactly one command must be given. The dispatch at the end relies on this when it takes
  // whatever is neither report nor fields to be check.
  app.require_subcommand(1);
  // Versions is passed as a function, so components are looked up for the version text only when
  // --version is given.
  app.set_version_flag("--version", Versions, "Show the versions of tarpan and of its components");
  app.footer("Run 'tarpan COMMAND --help' for a command's options and examples.");
  // The option structs live in main because the parser writes into them and the commands read them
  // afterwards.
  ReportOptions report;
  // Set here by the program itself; no command-line option is bound to it.
  report.exitWhenCommitted = true;
  // Two separate structs, since both commands bind options of the same names and each needs its
  // own target.
  TemplateOptions fields, check;
  AddReport(app, report);
  AddTemplateCommand(app, "fields", "List the template's fields, one line each: name and level", fields,
                     "tarpan fields sales.xlsx --template-sheet Sales");
  // The pointer is kept because --html belongs to check alone.
  CLI::App* checkCommand =
      AddTemplateCommand(app, "check", "Check the template's markup (exit status 0 or 1)", check,
                         "tarpan check sales.xlsx\n  tarpan check sales.xlsx --html sales.html");
  checkCommand->add_option("--html", check.html,
                           "Also draw the template with what the engine reads from it into this HTML page");
  try {
    // Success is itself a ParseError in CLI11, so it must be caught first; in the other order
    // --help and --version would be reported as errors with status 2.
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help or --version
    // Prints the help or version text and returns 0.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Printed here rather than through app.exit, whose exit codes differ from one kind of parse
    // error to another; the command promises 2 for them all.
    std::fprintf(stderr, "tarpan: %s\n%s\n", e.what(), HelpHint(app).c_str());
    return 2;
  }
  try {
    if (app.got_subcommand("report")) return RunReport(report);
    if (app.got_subcommand("fields")) return RunFields(fields);
    return RunCheck(check);
  } catch (const UsageError& e) {
    // Some wrong usage shows only once a command runs. It gets the same message form, hint and
    // status as an error of the parser, so callers can't tell the two apart.
    std::fprintf(stderr, "tarpan: %s\n%s\n", e.what(), HelpHint(app).c_str());
    return 2;
  }
}
