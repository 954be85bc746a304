// What the template sheet holds besides cells reaches the report: the logo picture, the chart,
// the notes, the table, validations and conditional formats, with and without inserted rows,
// in a new report workbook and in an existing one. The saved report is read back by openpyxl
// and its package checked (every relationship reaches a part, every part has a content type).
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "automation/conversion.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

namespace fs = std::filesystem;
using automation::InvokeKind;
using automation::LateBound;
using automation::SafeArray;
using automation::String;
using automation::Variant;
using nlohmann::json;

String Text(const fs::path& p) { return String::FromUtf8(p.string()); }

json Dump(const fs::path& path) {
  std::string script =
      (tarpan::test::SourceDir() / "tests/spreadsheet/parts/fixtures/parts_dump.py").string();
  std::string cmd = "/usr/bin/python3 '" + script + "' '" + path.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int rc = pclose(p);
  if (rc != 0) ADD_FAILURE() << "openpyxl could not read " << path << ":\n" << out;
  return rc == 0 ? json::parse(out) : json{};
}

const json& SheetOf(const json& d, const std::string& title) {
  for (const auto& s : d["sheets"])
    if (s["title"] == title) return s;
  static const json none;
  ADD_FAILURE() << "no sheet " << title;
  return none;
}

Variant SalesData() {
  return Table({{String(u"Region"), String(u"Product"), String(u"Amount")},
                {String(u"North"), String(u"Apples"), Variant(120)},
                {String(u"North"), String(u"Pears"), Variant(80)},
                {String(u"South"), String(u"Plums"), Variant(45)}});
}

class ReportPartsTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!fs::exists(tarpan::test::ModulePath("spreadsheet")))
      GTEST_SKIP() << "the spreadsheet application is not built";
    EngineTest::SetUp();
    app_ = automation::CreateLateBound(u"Excel.Application");
    gannet_ = NewGannet();
  }
  void TearDown() override {
    gannet_.Reset();
    std::vector<Variant> none;
    if (app_) app_.TryInvoke(u"Quit", InvokeKind::Method, none, nullptr, nullptr);
    app_.Reset();
    EngineTest::TearDown();
  }

  // A report of the sales template saved as `report` (sheet `sheet`, empty: the default).
  void Run(const fs::path& report, const String& sheet, int32_t flags) {
    std::vector<Variant> args{Variant(app_.Get())};
    ASSERT_EQ(gannet_.TryInvoke(u"XLApp", InvokeKind::PropertyPutRef, args, nullptr, nullptr),
              automation::S_OK);
    gannet_.Put(u"Flags", flags | ploverFlagReportSave);
    String n[4] = {sheet, Text(report), String(), Text(tarpan::test::FixturePath("parts", "report.xlsx"))};
    Variant data = SalesData();
    gannet_.Call(u"CreateReport", Variant::Reference(&data), Variant(SafeArray::Strings(n, 0)));
  }

  automation::ScopedUserLocale english_{"en_US"};
  LateBound app_;
  LateBound gannet_;
  tarpan::test::TempDir dir_;
};

// The records' rows take the record band's formats by AutoFill: validations and conditional
// formats extend over them; notes come with band copies only (the first record of a group), as
// a fill of formats carries none.
TEST_F(ReportPartsTest, TheReportHoldsEveryItemOfTheTemplateOnce) {
  struct Case {
    bool existing;  // into a copy of an existing workbook, in place of its sheet "Report"
    int32_t flags;
    const char *chartFrom, *chartTo, *series, *table, *link;
  } cases[] = {
      {false, 0, "E7", "J18", "$B$3:$B$4", "G9:H11", "G13"},
      {false, ploverFlagInsertRows, "E8", "J19", "$B$3:$B$5", "G10:H12", "G14"},
      {true, 0, "E7", "J18", "$B$3:$B$4", "G9:H11", "G13"},
      {true, ploverFlagInsertRows, "E8", "J19", "$B$3:$B$5", "G10:H12", "G14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.existing ? "existing" : "new") + " workbook, flags " +
                 std::to_string(c.flags));
    const fs::path out =
        dir_ / (std::string(c.existing ? "existing" : "new") + std::to_string(c.flags) + ".xlsx");
    if (c.existing) fs::copy_file(tarpan::test::FixturePath("parts", "existing.xlsx"), out);
    const std::string name = c.existing ? "Report" : "Sheet1";
    Run(out, c.existing ? String(u"Report") : String(), c.flags);
    app_.Object(u"Workbooks").Object(u"Item", 1).Call(u"Close", false);  // the report; saved
    const json d = Dump(out);
    EXPECT_EQ(d["problems"], json::array());
    const json& s = SheetOf(d, name);
    EXPECT_EQ(s["values"]["A9"], "Grand total");
    EXPECT_EQ(s["values"]["B9"], 245);
    ASSERT_EQ(s["images"].size(), 1u);
    EXPECT_EQ(s["images"][0]["from"], "E1");
    EXPECT_EQ(s["images"][0]["pixel"], json({200, 30, 30}));
    ASSERT_EQ(s["charts"].size(), 1u);
    EXPECT_EQ(s["charts"][0]["from"], c.chartFrom);
    EXPECT_EQ(s["charts"][0]["to"], c.chartTo);
    EXPECT_EQ(s["charts"][0]["refs"], json({name + "!" + c.series}));
    EXPECT_EQ(s["tables"], json({{"Info", c.table}}));
    const json notes = {{"A1", "Title note"}, {"A3", "Record note"}, {"A7", "Record note"}};
    EXPECT_EQ(s["comments"], notes);
    EXPECT_EQ(d["raw"][name]["note_shapes"], json({"A1", "A3", "A7"}));
    EXPECT_EQ(s["validations"], json({"B3:B4 B7"}));
    EXPECT_EQ(s["conditional"], json({"B3:B4 B7 B3>100"}));
    EXPECT_EQ(s["hyperlinks"], json({{c.link, "https://example.com/"}}));
    EXPECT_EQ(s["print_titles"], "1:2");
    EXPECT_EQ(d["raw"][name]["anchors"].size(), 3u);  // the chart, the logo, the text box
    EXPECT_EQ(d["raw"][name]["header_pictures"], 1);
    // Our loader reads the report back; saved again, it keeps every item.
    const fs::path again = dir_ / ("again-" + out.filename().string());
    LateBound book = app_.Object(u"Workbooks").Object(u"Open", Text(out));
    EXPECT_EQ(
        book.Object(u"Sheets", String::FromUtf8(name)).Object(u"Range", String(u"A9")).Get(u"Value").Str(),
        String(u"Grand total"));
    book.Call(u"SaveAs", Text(again));
    book.Call(u"Close", false);
    const json twice = Dump(again);
    EXPECT_EQ(twice["problems"], json::array());
    EXPECT_EQ(SheetOf(twice, name)["charts"], s["charts"]);
    EXPECT_EQ(SheetOf(twice, name)["comments"], notes);
    if (c.existing) {
      EXPECT_EQ(d["sheets"].size(), 2u);
      EXPECT_EQ(SheetOf(d, "Keep")["comments"], json({{"A1", "Kept note"}}));
    }
  }
}

}  // namespace
}  // namespace plover::test
