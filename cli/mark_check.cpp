// Mark-like texts: each cell of the level column split at commas, pieces trimmed, compared
// without regard to case with the marks of the template's levels.
#include "cli/mark_check.h"

#include <cctype>
#include <sstream>

#include "automation/conversion.h"
#include "automation/error.h"

namespace tarpan::cli {

namespace {

using automation::AutomationError;
using automation::LateBound;
using automation::String;
using automation::Variant;

// The rows the engine looks at for marks.
constexpr int kLastMarkRow = 258;

// The text is UTF-8, so bytes above 127 can be negative as plain char; the cast through unsigned
// char keeps them in the range tolower accepts.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only spaces are cut; tabs and line breaks stay part of the piece. A text of spaces alone gives
// an empty string.
std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// An empty piece between two commas is kept, while a trailing comma adds none: "a,,b," gives "a",
// "" and "b". Empty pieces do no harm, as neither mark test accepts them.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  std::stringstream in(text);
  for (std::string piece; std::getline(in, piece, ',');) pieces.push_back(Trimmed(piece));
  return pieces;
}

/// The level of a mark ("level2", "\level2", "/level2"), or -1 when the text is not one.
int MarkLevel(const std::string& lower, bool& bottom) {
  std::string rest = lower;
  // Set from the slash alone, before the rest is checked, so `bottom` means something only when
  // the returned level is not -1.
  bottom = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (bottom) rest.erase(0, 1);
  if (!rest.starts_with("level")) return -1;
  std::string digits = rest.substr(5);
  // Three digits at most keep stoi below within range. "level0" passes here, "level01" does not.
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return -1;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::stoi(digits);
}

// Looser than MarkLevel on purpose of the warning: it strips any number of leading slashes and
// ignores what follows "level", so "//level2" and "levelx" both count.
bool LooksLikeMark(const std::string& lower) {
  std::string rest = lower;
  while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
  return rest.starts_with("level");
}

// Reads the letters as base 26 digits from A = 1, so "C" is 3 and "AB" is 1 * 26 + 2 = 28. Nothing
// but letters may be passed in.
int ColumnNumber(const std::string& name) {
  int n = 0;
  for (char c : name) n = n * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  return n;
}

}  // namespace

std::vector<std::string> MarkLikeTexts(const Table& column, const std::string& columnName, int deepest) {
  std::vector<std::string> warnings;
  for (size_t r = 0; r < column.rows; ++r) {
    String text;
    if (column.At(r, 0).IsEmpty() || automation::Failed(automation::ToText(column.At(r, 0), &text))) continue;
    bool lastRow = false;
    for (const std::string& piece : Pieces(text.ToUtf8())) {
      std::string lower = Lower(piece);
      bool bottom = false;
      int level = MarkLevel(lower, bottom);
      // A well-formed mark deeper than the template falls through to the warning: with `deepest`
      // 2, "level99" gives 99 and is reported.
      if (level >= 0 && level <= deepest) {
        // Only noted here; the loop over rows ends after the remaining pieces of this cell have
        // been checked too.
        lastRow = lastRow || (bottom && level == 0);
        continue;
      }
      if (!LooksLikeMark(lower)) continue;
      // Rows count from 0 here and from 1 in the sheet, so r = 6 in column "C" is reported as C7.
      std::string cell = columnName + std::to_string(r + 1);
      warnings.push_back(cell + ": '" + piece +
                         "' looks like a level mark but is none: the template's levels are 0 to " +
                         std::to_string(deepest) + ", marked levelN, \\levelN or /levelN");
    }
    if (lastRow) break;
  }
  return warnings;
}

std::vector<std::string> TemplateMarkWarnings(const LateBound& application, const std::string& templateFile,
                                              const std::string& sheetName, const std::string& description) {
  std::string columnName;
  int deepest = -1;
  std::istringstream lines(description);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Level column: ")) columnName = Trimmed(line.substr(14));
    // Levels are counted, not parsed: starting from -1, three such lines give `deepest` 2. The
    // "Level column: " line has a letter at index 6 and is not counted.
    if (line.starts_with("Level ") && std::isdigit(static_cast<unsigned char>(line[6]))) ++deepest;
  }
  if (columnName.empty() || deepest < 0) return {};
  int number = ColumnNumber(columnName);
  // Outside the try blocks, so a workbook that cannot be opened is an error for the caller, not an
  // empty list of warnings.
  LateBound book = application.Object(u"Workbooks")
                       .Object(u"Open", String::FromUtf8(templateFile), Variant::Missing(), true);
  std::vector<std::string> warnings;
  try {
    LateBound sheet =
        sheetName.empty() ? book.Object(u"Sheets", 1) : book.Object(u"Sheets", String::FromUtf8(sheetName));
    Variant first(sheet.Object(u"Cells", 1, number).Get());
    Variant last(sheet.Object(u"Cells", kLastMarkRow, number).Get());
    // Both corners lie in one column and the first is row 1, so element r of the array is the cell
    // in row r + 1, as MarkLikeTexts expects.
    Variant values = sheet.Object(u"Range", first, last).Get(u"Value");
    const automation::SafeArray& a = *values.Resolved().ArrayValue();
    Table column(a.ElementCount(), 1);
    for (size_t r = 0; r < column.rows; ++r) column.At(r, 0) = a.ElementAt(r);
    warnings = MarkLikeTexts(column, columnName, deepest);
  } catch (const AutomationError&) {
    // The engine read this sheet a moment ago; without its column there is nothing to warn of.
  }
  // Reached after a failed read as well, since the AutomationError was caught above, so the
  // workbook does not stay open in the application.
  try {
    book.Call(u"Close", false);
  } catch (const AutomationError&) {
    // Opened read-only: nothing to lose.
  }
  return warnings;
}

}  // namespace tarpan::cli
