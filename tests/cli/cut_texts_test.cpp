// CutTexts: long texts found in every names layout, counted only for the template's fields.
#include "cli/cut_texts.h"

#include <gtest/gtest.h>

namespace tarpan::cli {
namespace {

using automation::String;
using automation::Variant;

Variant Text(const std::string& s) { return Variant(String::FromUtf8(s)); }

TEST(CutTexts, EveryLayoutNamesTheRecordAndTheField) {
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
    Table t(c.cells.size(), c.cells[0].size());
    for (size_t r = 0; r < t.rows; ++r)
      for (size_t k = 0; k < t.columns; ++k) t.At(r, k) = Text(c.cells[r][k]);
    CutTexts cuts;
    cuts.NoteTable(t, c.names, "d.csv");
    EXPECT_TRUE(cuts.Any());
    EXPECT_EQ(cuts.Warning({"Region"}), "") << "only Note is cut";
    std::string w = cuts.Warning({" note "});
    EXPECT_TRUE(w.starts_with("1 data text is longer than a report cell takes")) << w;
    EXPECT_TRUE(w.ends_with("the first: d.csv, record 2, \"Note\"")) << w;
  }
}

TEST(CutTexts, ValuesOutsideTheTableCountToo) {
  CutTexts cuts;
  cuts.NoteValues({{String(u"Title"), Text(std::string(5000, 't'))}, {String(u"Rate"), Variant(0.5)}},
                  "v.json");
  EXPECT_EQ(
      cuts.Warning({"Title", "Rate"}),
      "1 data text is longer than a report cell takes (1820 characters) and cut to that length; the first: "
      "v.json, \"Title\"");
}

}  // namespace
}  // namespace tarpan::cli
