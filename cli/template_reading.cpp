// Parsing the engine's template description, line by line:
//   Template: sheet 'Sales' of /path/sales.xlsx
//   Level column: D
//   Level 1: up band rows 3, down band rows 5
//     fields: Region (A3)
//     totals: Amount,sum (C5)
//     counters: (A4)
//     key: Region, ascending
//   Next report keys: none
#include "cli/template_reading.h"

#include <algorithm>

#include "spreadsheet/model/reference.h"

namespace tarpan::cli {

namespace {

// Giving rfind the position 0 lets it match only at the start, so the rest of the string is never
// searched.
bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// "3", "3-5" or "none".
BandRows ParseRows(const std::string& text) {
  // The empty result has count 0, so its Contains is false for every row.
  if (text == "none" || text.empty()) return {};
  size_t dash = text.find('-');
  int first = std::atoi(text.c_str());
  // atoi stops at the dash, so "3-5" gives first 3 and last 5, hence a count of 3; a lone "3"
  // gives a count of 1.
  int last = dash == std::string::npos ? first : std::atoi(text.c_str() + dash + 1);
  return {first, std::max(0, last - first + 1)};
}

// Items "Name (A3), Other (B4)" or "(A4), (B5)": each ends with a cell name in parentheses.
std::vector<std::pair<std::string, spreadsheet::CellRef>> ParseItems(const std::string& text) {
  std::vector<std::pair<std::string, spreadsheet::CellRef>> items;
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('(', at), close = text.find(')', open == std::string::npos ? at : open);
    if (open == std::string::npos || close == std::string::npos) break;
    // The cell name is the last parenthesised part before ", " or the end.
    while (true) {
      // A name may hold parentheses itself, so a closing one ends the item only before ", " or at
      // the end of the text. In "Price (net) (B4)" the first pair is passed over, leaving the name
      // "Price (net)" and the cell B4.
      size_t next = text.find(')', close + 1);
      bool ends = close + 1 == text.size() || text.compare(close + 1, 2, ", ") == 0;
      if (ends || next == std::string::npos) break;
      open = text.find('(', close);
      close = next;
    }
    // The extra 1 drops the space before the parenthesis; for "(A4)" open equals at and the name
    // stays empty.
    std::string name = text.substr(at, open > at ? open - at - 1 : 0);
    // An item whose cell name does not parse is dropped, and the scan goes on with the next one.
    if (auto cell = spreadsheet::parseCellRef(text.substr(open + 1, close - open - 1)))
      items.emplace_back(name, *cell);
    // Steps over the parenthesis, the comma and the space; after the last item this lies past the
    // end and stops the loop.
    at = close + 3;
  }
  return items;
}

void AddCells(TemplateReading& r, int level, MarkKind kind, const std::string& items) {
  for (auto& [name, cell] : ParseItems(items)) {
    MarkKind k = kind;
    std::string field = name;
    if (kind == MarkKind::Total) {
      size_t sums = 0;
      // "Amount,sum" counts one and stays a Total; "Amount,sum,sum" counts two and becomes
      // TotalOfTotals. Both are then stored under the name "Amount", the form MarkKey compares
      // with.
      for (size_t at = field.find(",sum"); at != std::string::npos; at = field.find(",sum", at + 1)) ++sums;
      if (sums > 1) k = MarkKind::TotalOfTotals;
      field = field.substr(0, field.find(','));
    }
    r.cells.push_back({cell.row, cell.col, level, k, field, ""});
  }
}

// "Region, ascending" or "Amount (a total), descending": the level's key cell gets the kind.
void MarkKey(TemplateReading& r, int level, const std::string& text) {
  // Searching from the right keeps a comma inside the field name out of the direction.
  size_t comma = text.rfind(", ");
  if (StartsWith(text, "none") || comma == std::string::npos) return;
  std::string name = text.substr(0, comma), direction = text.substr(comma + 2);
  if (size_t total = name.find(" (a total)"); total != std::string::npos) name.erase(total);
  // Only cells already stored can match, so the level's key line has to come after its fields and
  // totals lines. Each cell of the level with that name is marked, not just the first.
  for (MarkedCell& c : r.cells)
    if (c.level == level && c.name == name) {
      // A total used as a key keeps its own kind and is told apart by its direction alone.
      if (c.kind == MarkKind::Field) c.kind = MarkKind::Key;
      c.direction = direction;
    }
}

void ReadLevelLine(TemplateReading& r, LevelReading& level, const std::string& name,
                   const std::string& value) {
  if (name == "fields") AddCells(r, level.level, MarkKind::Field, value);
  if (name == "totals") AddCells(r, level.level, MarkKind::Total, value);
  if (name == "counters") AddCells(r, level.level, MarkKind::Counter, value);
  if (name == "global counters") AddCells(r, level.level, MarkKind::GlobalCounter, value);
  if (name == "key") MarkKey(r, level.level, value);
  if (name == "collapsed rows") level.collapsed = value;
  // Matched by prefix, so the label may carry more words before its colon.
  if (StartsWith(name, "page breaks")) level.pageBreaks = value;
}

LevelReading ReadLevelHead(const std::string& line) {
  LevelReading level;
  // Skips the six characters of "Level "; atoi then stops at the colon.
  level.level = std::atoi(line.c_str() + 6);
  // Relies on the caller having found ": " in the line.
  std::string rest = line.substr(line.find(": ") + 2);
  const std::string up = "up band rows ", down = ", down band rows ";
  size_t split = rest.find(down);
  // A head in another form still yields a level, with both bands empty.
  if (StartsWith(rest, up) && split != std::string::npos) {
    level.up = ParseRows(rest.substr(up.size(), split - up.size()));
    level.down = ParseRows(rest.substr(split + down.size()));
  }
  return level;
}

}  // namespace

const char* KindName(MarkKind kind) {
  switch (kind) {
    case MarkKind::Field:
      return "field";
    case MarkKind::Key:
      return "key";
    case MarkKind::Total:
      return "total";
    case MarkKind::TotalOfTotals:
      return "total of totals";
    case MarkKind::Counter:
      return "counter";
    case MarkKind::GlobalCounter:
      return "global counter";
  }
  return "field";
}

std::optional<std::pair<int, bool>> TemplateReading::BandOf(int row) const {
  // The deepest level first: an inner band lies inside the rows of the outer levels' span.
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    // The flag is true for the up band and false for the down band. The reverse walk finds the
    // deepest level only if outer levels were described first, since levels keep the order of
    // their lines.
    if (it->up.Contains(row)) return std::pair{it->level, true};
    if (it->down.Contains(row)) return std::pair{it->level, false};
  }
  return std::nullopt;
}

int TemplateReading::LastRow() const {
  int last = 0;
  for (const LevelReading& l : levels) {
    // A band at row 3 with count 1 ends at 3; an empty one gives -1 and cannot win, so the result
    // is 0 without any bands.
    last = std::max(last, l.up.first + l.up.count - 1);
    last = std::max(last, l.down.first + l.down.count - 1);
  }
  return last;
}

// The pointer leads into the cells vector and is valid only until that vector changes; null means
// an unmarked cell.
const MarkedCell* TemplateReading::CellAt(int row, int column) const {
  for (const MarkedCell& c : cells)
    if (c.row == row && c.column == column) return &c;
  return nullptr;
}

TemplateReading ReadTemplateDescription(const std::string& text) {
  TemplateReading r;
  LevelReading* level = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // Splits at the first ": ", so later ones stay in the value.
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon), value = line.substr(colon + 2);
    // An indented line before any level head falls through and matches none of the other branches.
    if (StartsWith(line, "  ") && level) {
      ReadLevelLine(r, *level, name.substr(2), value);
    } else if (StartsWith(line, "Level column")) {
      // Must be tested before the plain "Level " prefix, which this line also has.
      r.levelColumn = spreadsheet::columnFromLetters(value);
    } else if (StartsWith(line, "Level ")) {
      r.levels.push_back(ReadLevelHead(line));
      // Taken anew after each push_back, because growing the vector can move the earlier levels.
      level = &r.levels.back();
    } else if (name == "Template") {
      // The first quote and the last "' of " enclose the name, so an apostrophe within it
      // survives.
      size_t open = value.find('\''), close = value.rfind("' of ");
      if (open != std::string::npos && close != std::string::npos && close > open)
        r.sheet = value.substr(open + 1, close - open - 1);
    } else if (name == "Next report keys") {
      r.nextReportKeys = value;
    } else if (name == "Flags") {
      r.flags = value;
    }
  }
  return r;
}

std::string ErrorCells(const std::string& errorText) {
  const std::string mark = "cells: ";
  size_t at = errorText.rfind(mark);
  if (at == std::string::npos) return "";
  // The range ends at the first whitespace, or at the end of the text if none follows.
  size_t end = errorText.find_first_of(" \r\n\t", at + mark.size());
  return errorText.substr(at + mark.size(),
                          end == std::string::npos ? std::string::npos : end - at - mark.size());
}

}  // namespace tarpan::cli
