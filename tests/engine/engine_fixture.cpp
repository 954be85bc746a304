// The engine test fixture.
#include "tests/engine/engine_fixture.h"

#include <filesystem>

#include "automation/conversion.h"
#include "automation/safearray.h"

namespace plover::test {

// Builds the inputs of a report run, keeps the component registrations around a test and reads the
// finished report back as text. EngineTest::SetUp registers the modules before anything is created
// from them. HandedApplicationTest then creates a spreadsheet application and a Gannet and hands
// the first to the second. Run passes the data and the names to CreateReport, and Cells reads the
// sheet that ReportSheet finds in that same application.
automation::Variant Table(std::vector<std::vector<automation::Variant>> rows) {
  // The first row sets the column count, so there must be at least one row, and no later row may
  // be longer than the first.
  automation::SafeArray a(automation::VarType::Variant, {{1, static_cast<uint32_t>(rows.size())},
                                                         {1, static_cast<uint32_t>(rows[0].size())}});
  // Shifts the indexes from 0 to 1: rows[0][1] goes to element {1, 2}.
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      a.Put({static_cast<int32_t>(r + 1), static_cast<int32_t>(c + 1)}, rows[r][c]);
  return automation::Variant(std::move(a));
}

automation::Variant Files(const automation::String& reportSheet, const automation::String& report,
                          const automation::String& templateSheet, const automation::String& templ) {
  automation::String names[4] = {reportSheet, report, templateSheet, templ};
  return automation::Variant(automation::SafeArray::Strings(names, 0));
}

void EngineTest::SetUp() {
  Register("corvid");
  Register("plover");
  // The spreadsheet module is optional here, so tests that need no application still run without
  // it.
  if (std::filesystem::exists(tarpan::test::ModulePath("spreadsheet"))) Register("spreadsheet");
}

void EngineTest::TearDown() { automation::FreeUnusedLibraries(); }

void EngineTest::Register(const std::string& module) {
  ASSERT_EQ(automation::RegisterServerModule(tarpan::test::ModulePath(module), false), automation::S_OK)
      << module;
}

automation::LateBound EngineTest::NewGannet() { return automation::CreateLateBound(u"Plover.Gannet"); }

void HandedApplicationTest::SetUp() {
  // The check comes before the base SetUp, so a skipped test registers and creates nothing.
  if (!std::filesystem::exists(tarpan::test::ModulePath("spreadsheet")))
    GTEST_SKIP() << "the spreadsheet application is not built";
  EngineTest::SetUp();
  app_ = automation::CreateLateBound(u"Excel.Application");
  gannet_ = NewGannet();
  std::vector<automation::Variant> args{automation::Variant(app_.Get())};
  automation::ErrorInfo e;
  ASSERT_EQ(gannet_.TryInvoke(u"XLApp", automation::InvokeKind::PropertyPutRef, args, nullptr, &e),
            automation::S_OK);
}

void HandedApplicationTest::TearDown() {
  // The Gannet was handed the application, so it is let go before the application is told to quit.
  gannet_.Reset();
  // TearDown also runs after a skipped SetUp, when app_ is still empty.
  if (app_) app_.Call(u"Quit");
  app_.Reset();
  EngineTest::TearDown();
}

void HandedApplicationTest::Run(const char* fixture, automation::Variant data, int32_t flags,
                                automation::Variant noTable) {
  gannet_.Put(u"Flags", flags);
  automation::Variant files =
      Files(automation::String(), automation::String(), automation::String(),
            automation::String::FromUtf8(tarpan::test::FixturePath("templates", fixture).string()));
  // data and noTable are passed as references to the parameters, which live until the call
  // returns.
  gannet_.Call(u"CreateReport", automation::Variant::Reference(&data), files,
               automation::Variant::Reference(&noTable));
}

automation::LateBound HandedApplicationTest::ReportSheet() {
  automation::LateBound books = app_.Object(u"Workbooks");
  // Item counts from 1, so the index Count picks the last workbook; one must be open.
  return books.Object(u"Item", books.Get(u"Count").I4()).Object(u"Sheets", 1);
}

HandedApplicationTest::Grid HandedApplicationTest::Cells(int32_t rows, int32_t columns) {
  automation::LateBound sheet = ReportSheet();
  Grid grid;
  // Sheet cells count from 1 and the grid from 0: cell (2, 1) becomes grid[1][0].
  for (int32_t r = 1; r <= rows; ++r) {
    std::vector<std::string> line;
    for (int32_t c = 1; c <= columns; ++c) {
      automation::String text;
      automation::ToText(sheet.Object(u"Cells", r, c).Get(u"Value"), &text);
      line.push_back(text.ToUtf8());
    }
    grid.push_back(line);
  }
  return grid;
}

}  // namespace plover::test
