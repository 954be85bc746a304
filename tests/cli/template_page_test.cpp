// The template page's pieces that need no browser: reading the engine's description, the cells
// an error names, and the escaping of template texts.
#include <gtest/gtest.h>

#include "cli/template_page.h"
#include "cli/template_reading.h"

namespace tarpan::cli {
namespace {

// The sample holds the awkward forms: a comma in the sheet name, parentheses inside a field name,
// a field that is also a key, and a Level 2 without totals or key lines. The cell is the last
// parenthesised part of an entry.
constexpr const char* kDescription =
    "Template: sheet 'Sales, 2026' of /t/sales.xlsx\n"
    "Level column: D\n"
    "Level 0: up band rows 1-2, down band rows 6\n"
    "  fields: none\n"
    "  totals: Amount,sum,sum (C6)\n"
    "  counters: none\n"
    "  global counters: (B6)\n"
    "  key: none (arrival order)\n"
    "Level 1: up band rows 3, down band rows 5\n"
    "  fields: Region (A3), Name (with parentheses) (B3)\n"
    "  totals: Amount,sum (C5)\n"
    "  counters: none\n"
    "  key: Region, descending\n"
    "  collapsed rows: up none; down 1\n"
    "Level 2: up band rows 4, down band rows none\n"
    "  fields: Amount (C4)\n"
    "  counters: (A4)\n"
    "Next report keys: North, South\n"
    "Flags: 4096\n";

TEST(TemplateReading, ReadsLevelsCellsAndKeys) {
  TemplateReading r = ReadTemplateDescription(kDescription);
  EXPECT_EQ(r.sheet, "Sales, 2026");
  EXPECT_EQ(r.levelColumn, 4);
  ASSERT_EQ(r.levels.size(), 3u);
  // "rows 1-2" becomes first 1 and count 2, a single row has count 1, and "none" is told by count
  // 0.
  EXPECT_EQ(r.levels[0].up.first, 1);
  EXPECT_EQ(r.levels[0].up.count, 2);
  EXPECT_EQ(r.levels[2].down.count, 0);
  // The last row comes from Level 0's down band, not from the level listed last.
  EXPECT_EQ(r.LastRow(), 6);
  EXPECT_EQ(r.nextReportKeys, "North, South");
  EXPECT_EQ(r.flags, "4096");

  struct Case {
    int row, column;
    MarkKind kind;
    const char* name;
    int level;
  };
  // A3 is listed under fields, yet is expected as Key because the key line names Region.
  // "Amount,sum,sum" makes C6 a total of totals and "Amount,sum" makes C5 a plain total; the name
  // keeps only the part before the first comma. Counters have no name.
  const Case cases[] = {
      {6, 3, MarkKind::TotalOfTotals, "Amount", 0}, {6, 2, MarkKind::GlobalCounter, "", 0},
      {3, 1, MarkKind::Key, "Region", 1},           {3, 2, MarkKind::Field, "Name (with parentheses)", 1},
      {5, 3, MarkKind::Total, "Amount", 1},         {4, 1, MarkKind::Counter, "", 2},
      {4, 3, MarkKind::Field, "Amount", 2},
  };
  for (const Case& c : cases) {
    const MarkedCell* cell = r.CellAt(c.row, c.column);
    // Stops the test on a missing cell, since the checks below dereference the pointer.
    ASSERT_NE(cell, nullptr) << c.row << "," << c.column;
    EXPECT_EQ(cell->kind, c.kind) << c.name;
    EXPECT_EQ(cell->name, c.name);
    EXPECT_EQ(cell->level, c.level) << c.name;
  }
  EXPECT_EQ(r.CellAt(3, 1)->direction, "descending");
  auto band = r.BandOf(4);
  ASSERT_TRUE(band);
  // `first` is the level here, not a row: row 4 is the up band of Level 2. Row 7 lies below every
  // band and gives nothing.
  EXPECT_EQ(band->first, 2);
  EXPECT_FALSE(r.BandOf(7));
}

// The cells are what follows "cells:" on the indented line, after either kind of line end. A range
// is kept whole, and a message without that line gives an empty string.
TEST(TemplateReading, ErrorCells) {
  EXPECT_EQ(ErrorCells("Level 1 has no end.\r\n\tcells: B1:B258"), "B1:B258");
  EXPECT_EQ(ErrorCells("bad\n\tcells: A3"), "A3");
  EXPECT_EQ(ErrorCells("no cells named"), "");
}

// An ampersand is escaped even when it already starts an entity, so the page shows the text as
// written. Control characters, Unicode noncharacters and invalid bytes each become one U+FFFD,
// while tab and newline stay. CR LF and a lone CR both become a single newline.
TEST(TemplatePage, EscapesEveryTemplateText) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\x01b" would
  // be one escape, not a control character and a letter.
  const std::pair<const char*, const char*> cases[] = {
      {"<script>", "&lt;script&gt;"},
      {"\"onmouseover=", "&quot;onmouseover="},
      {"'a'", "&#39;a&#39;"},
      {"&amp;", "&amp;amp;"},
      {"a\x01"
       "b\x7F",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"tab\tline\n", "tab\tline\n"},
      {"not correct: \r\n\tcells: D1", "not correct: \n\tcells: D1"},  // the engine's line ends
      {"old\rmac", "old\nmac"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"c1 \xC2\x85|\xC2\x9F|\xC2\xA0",
       "c1 \xEF\xBF\xBD|\xEF\xBF\xBD|\xC2\xA0"},  // U+0085, U+009F; NBSP stays
      {"\xEF\xB7\x90\xEF\xB7\xAF\xEF\xB7\xB0",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xB7\xB0"},  // U+FDD0, U+FDEF; U+FDF0 stays
      {"\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80"},      // U+1FFFE, U+10FFFF; an emoji stays
      {"bad \xFF\xC3", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},  // bytes that are no UTF-8
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
  };
  for (const auto& [text, html] : cases) EXPECT_EQ(EscapeHtml(text), html) << text;
}

}  // namespace
}  // namespace tarpan::cli
