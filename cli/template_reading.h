// TemplateReading: what the engine read from a template, taken from its template description
// (the text `tarpan check` prints), in a form that can be drawn on the sheet: the level column,
// each level's bands as sheet rows, and every field, total and counter cell with its kind.
//
// Invariants: rows and columns count from 1; a band with no rows has count 0; every marked
// cell lies on a band row of its level.
//
// Example:
//   TemplateReading r = ReadTemplateDescription(engine.DescribeTemplate(files));
//   for (const MarkedCell& c : r.cells) std::printf("%s %s\n", c.name.c_str(), KindName(c.kind));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarpan::cli {

enum class MarkKind { Field, Key, Total, TotalOfTotals, Counter, GlobalCounter };

/// "field", "key", "total", "total of totals", "counter", "global counter".
const char* KindName(MarkKind kind);

struct MarkedCell {
  int row = 0;
  int column = 0;
  int level = 0;
  MarkKind kind = MarkKind::Field;
  std::string name;       // the field's name; empty for counters
  std::string direction;  // a key's order: "ascending" or "descending"
};

struct BandRows {
  int first = 0;
  int count = 0;
  bool Contains(int row) const { return row >= first && row < first + count; }
};

struct LevelReading {
  int level = 0;
  BandRows up, down;
  std::string collapsed;   // the description's collapsed rows of both bands
  std::string pageBreaks;  // the description's page breaks, empty when none
};

struct TemplateReading {
  std::string sheet;  // the template sheet's name
  int levelColumn = 0;
  std::vector<LevelReading> levels;
  std::vector<MarkedCell> cells;
  std::string nextReportKeys;  // the description's text ("none" when there are none)
  std::string flags;           // likewise

  /// The level whose up or down band holds `row`, and which band; nullopt outside the bands.
  std::optional<std::pair<int, bool>> BandOf(int row) const;
  /// The last row of level 0 (the rows below it hold the chained-report keys and the flags).
  int LastRow() const;
  const MarkedCell* CellAt(int row, int column) const;
};

/// Reads the engine's template description. Lines it does not know are passed over.
TemplateReading ReadTemplateDescription(const std::string& text);

/// The cells an engine error names ("... cells: B1:B258" in its text), as an A1 range text;
/// empty when the text names none.
std::string ErrorCells(const std::string& errorText);

}  // namespace tarpan::cli
