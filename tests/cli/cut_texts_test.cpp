// CutTexts: long texts found in every names layout, counted only for the template's fields.
#include "cli/cut_texts.h"

#include <gtest/gtest.h>

namespace tarpan::cli {
namespace {

using automation::String;
using automation::Variant;

Variant Text(const std::string& s) { return Variant(String::FromUtf8(s)); }

TEST(CutTexts, EveryLayoutNamesTheRecordAndTheField) {
  // The two lengths sit on either side of the limit: one character over is cut, exactly the limit
  // still fits.
  const std::string cut(kCellTextLimit + 1, 'x'), fits(kCellTextLimit, 'y');
  // Names, then records (North, fits), (South, cut), in each layout.
  struct Case {
    NamesAt names;
    std::vector<std::vector<std::string>> cells;
  } cases[] = {
      {NamesAt::FirstRow, {{"Region", "Note"}, {"North", fits}, {"South", cut}}},
      {NamesAt::LastRow, {{"North", fits}, {"South", cut}, {"Region", "Note"}}},
      {NamesAt::FirstColumn, {{"Region", "North", "South"}, {"Note", fits, cut}}},
      {NamesAt::LastColumn, {{"North", "South", "Region"}, {fits, cut, "Note"}}},
  };
  for (const Case& c : cases) {
    // The first row sets the width, so the rows of a case must all have the same length.
    Table t(c.cells.size(), c.cells[0].size());
    for (size_t r = 0; r < t.rows; ++r)
      for (size_t k = 0; k < t.columns; ++k) t.At(r, k) = Text(c.cells[r][k]);
    CutTexts cuts;
    cuts.NoteTable(t, c.names, "d.csv");
    EXPECT_TRUE(cuts.Any());
    // NoteTable gathers the long texts and Warning picks by field, so the same object can answer
    // for several field lists. Any is true even though this list yields no warning.
    EXPECT_EQ(cuts.Warning({"Region"}), "") << "only Note is cut";
    // Case and surrounding spaces do not matter in the match, and the warning shows the name as
    // the table spells it.
    std::string w = cuts.Warning({" note "});
    EXPECT_TRUE(w.starts_with("1 data text is longer than a report cell takes")) << w;
    // Records count from 1 without the names, so South is record 2 in every layout, even where the
    // names come last.
    EXPECT_TRUE(w.ends_with("the first: d.csv, record 2, \"Note\"")) << w;
  }
}

TEST(CutTexts, ValuesOutsideTheTableCountToo) {
  CutTexts cuts;
  // The text of 5000 is over the limit and the number is not counted. These values have no record,
  // so the warning gives just the source and the name.
  cuts.NoteValues({{String(u"Title"), Text(std::string(5000, 't'))}, {String(u"Rate"), Variant(0.5)}},
                  "v.json");
  EXPECT_EQ(
      cuts.Warning({"Title", "Rate"}),
      "1 data text is longer than a report cell takes (1820 characters) and cut to that length; the first: "
      "v.json, \"Title\"");
}

// A table searched in pieces (on one worker or several) counts the same texts and names the same
// first one, in the layouts whose names row comes first and last.
TEST(CutTexts, PiecesOfATableNoteWhatOnePassNotes) {
  const std::string cut(kCellTextLimit + 1, 'x');
  const size_t records = 30;
  struct Case {
    NamesAt names;
    std::string first;
  } cases[] = {{NamesAt::FirstRow, "d.csv, record 3, \"B\""},
               {NamesAt::LastColumn, "d.csv, record 4, \"B\""}};
  for (const Case& c : cases) {
    const bool byRows = c.names == NamesAt::FirstRow;
    // With the names last they take index 30, after records 0 to 29; with the names first the
    // records are 1 to 30.
    const size_t namesAt = byRows ? 0 : records;
    Table t = byRows ? Table(records + 1, 3) : Table(3, records + 1);
    // Lets the same filling code serve both layouts. It returns a reference, so assigning through
    // it writes into the table.
    auto cell = [&](size_t record, size_t f) -> Variant& {
      return byRows ? t.At(record, f) : t.At(f, record);
    };
    for (size_t f = 0; f < 3; ++f) cell(namesAt, f) = Text(std::string(1, static_cast<char>('A' + f)));
    // Three records with long texts in B and C make 6. Index 3 is record 3 after a names row, but
    // record 4 when the records start at index 0.
    for (size_t record : {3, 17, 29}) cell(record, 1) = cell(record, 2) = Text(cut);
    for (const WorkSplit& split : {WorkSplit{0, 1}, WorkSplit{1, 1}, WorkSplit{16, 4}, WorkSplit{100, 3}}) {
      // A new object for each split, since counts from an earlier one would otherwise add to the
      // 6.
      CutTexts cuts;
      cuts.NoteTable(t, c.names, "d.csv", split);
      std::string w = cuts.Warning({"B", "C"});
      EXPECT_TRUE(w.starts_with("6 data texts are")) << w;
      // B precedes C within the record, and the first text must not depend on which piece is
      // finished first.
      EXPECT_TRUE(w.ends_with("the first: " + c.first)) << w;
    }
  }
}

}  // namespace
}  // namespace tarpan::cli
