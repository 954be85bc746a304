// The report run's nesting and naming cases: report and template in one workbook and sheet,
// a failing chained run, a component made inside a CreateNextReport handler, a chained run
// on the component that runs the outer report, and a template that chains to itself.
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "automation/conversion.h"
#include "automation/events.h"
#include "automation/locale.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "engine/run.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

namespace fs = std::filesystem;
using automation::AutomationError;
using automation::InvokeKind;
using automation::LateBound;
using automation::SafeArray;

String Fixture(const char* name) {
  return String::FromUtf8(tarpan::test::FixturePath("templates", name).string());
}

// One heading row and two records, so the sales template raises two keys, North and then South.
// Callers pass the table by reference and keep it in a local for the length of the call.
Variant SalesData() {
  return Table({{String(u"Region"), String(u"Product"), String(u"Amount")},
                {String(u"North"), String(u"A"), Variant(10)},
                {String(u"South"), String(u"C"), Variant(5)}});
}

// A chained report of one record, the key, on the one-level list.
void ChainedList(const LateBound& gannet, const String& key,
                 const String& templ = Fixture("one_level.xlsx")) {
  Variant data = Table({{String(u"Name"), String(u"Amount")}, {Variant(key), Variant(1)}});
  // The four names are report sheet, report workbook, template sheet and template workbook. The
  // first three stay empty here, so only the template is chosen.
  gannet.Call(u"CreateReport", Variant::Reference(&data), Files(String(), String(), String(), templ));
}

class RunCasesTest : public EngineTest {
 protected:
  void SetUp() override {
    // The skip returns before anything is created, but TearDown still runs. That is why it tests
    // the cookie and the application before using them.
    if (!fs::exists(tarpan::test::ModulePath("spreadsheet")))
      GTEST_SKIP() << "the spreadsheet application is not built";
    EngineTest::SetUp();
    app_ = automation::CreateLateBound(u"Excel.Application");
    gannet_ = NewGannet();
  }
  void TearDown() override {
    // The sink is unhooked while the component is still held, then the component is released, and
    // only then is the application told to quit.
    if (cookie_) automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie_);
    gannet_.Reset();
    std::vector<Variant> none;
    if (app_) app_.TryInvoke(u"Quit", InvokeKind::Method, none, nullptr, nullptr);
    EngineTest::TearDown();
  }

  // Calls `handler` with each key CreateNextReport raises on gannet_.
  void OnNextReport(std::function<void(const String&)> handler) {
    // The new sink and cookie replace the previous ones, so a test that connects more than once
    // must disconnect in between.
    sink_ = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
    // The function object is copied into the sink's callback because the parameter ends with this
    // method. Whatever the handler captured by reference must still live while the sink is
    // connected.
    sink_->On(kDispCreateNextReport, [handler](std::span<Variant> a) {
      handler(a[0].Str());
      return automation::S_OK;
    });
    ASSERT_EQ(automation::Connect(gannet_.Get(), DIID_GannetEvents, sink_.Get(), &cookie_), automation::S_OK);
  }

  void Run(const Variant& files, int32_t flags = 0) {
    std::vector<Variant> args{Variant(app_.Get())};
    // The component gets this test's application before the run, so the workbooks a test inspects
    // through app_ are the ones the run worked on.
    ASSERT_EQ(gannet_.TryInvoke(u"XLApp", InvokeKind::PropertyPutRef, args, nullptr, nullptr),
              automation::S_OK);
    gannet_.Put(u"Flags", flags);
    Variant data = SalesData();
    // A failed run raises its error out of this call. Tests that expect one wrap the whole helper
    // in ErrorOf.
    gannet_.Call(u"CreateReport", Variant::Reference(&data), files);
  }
  void RunSales(int32_t flags = 0) { Run(Files(String(), String(), String(), Fixture("sales.xlsx")), flags); }

  LateBound Books() const { return app_.Object(u"Workbooks"); }
  // Takes the first sheet of the last workbook in the collection: with two workbooks open that is
  // Item 2, as the index starts at 1. It fits only while the report's workbook is the last one
  // opened.
  LateBound ReportSheet() const {
    LateBound books = Books();
    return books.Object(u"Item", books.Get(u"Count").I4()).Object(u"Sheets", 1);
  }
  // Cells are compared as text, so numbers, strings and empty cells go through one check; an empty
  // cell is expected as "".
  static std::string Value(const LateBound& sheet, int32_t row, int32_t column) {
    String text;
    automation::ToText(sheet.Object(u"Cells", row, column).Get(u"Value"), &text);
    return text.ToUtf8();
  }

  // Declared first among the members, so the locale is set before SetUp runs and put back only
  // after the other members are gone.
  automation::ScopedUserLocale english_{"en_US"};
  LateBound app_;
  LateBound gannet_;
  automation::ComPtr<automation::EventSink> sink_;
  // Zero means no connection. A test that disconnects by itself sets it back to zero, or TearDown
  // would disconnect the same cookie again.
  uint32_t cookie_ = 0;
};

TEST_F(RunCasesTest, ReportAndTemplateInOneSheetLeaveTheTemplateAlone) {
  // The second spelling differs from the template sheet's name only in case and has to give the
  // same outcome.
  for (const char16_t* reportSheet : {u"Sales", u"SALES"}) {
    LateBound templ = Books().Object(u"Open", Fixture("sales.xlsx"));
    Run(Files(String(reportSheet), Fixture("sales.xlsx"), String(u"Sales"), Fixture("sales.xlsx")));
    // The workbook was already open, so a count of 1 shows that the run used it for both roles
    // instead of opening it again.
    ASSERT_EQ(Books().Get(u"Count").I4(), 1);
    LateBound sheets = templ.Object(u"Sheets");
    ASSERT_EQ(sheets.Get(u"Count").I4(), 2);
    LateBound report = sheets.Object(u"Item", 1), original = sheets.Object(u"Item", String(u"Sales"));
    EXPECT_NE(report.Get(u"Name").Str(), String(u"Sales"));
    EXPECT_EQ(Value(report, 3, 1), "A");
    EXPECT_EQ(Value(report, 3, 3), "");
    EXPECT_EQ(Value(original, 3, 1), "#Product");
    EXPECT_EQ(Value(original, 3, 3), "level2, \\level2");
    // Closed without saving, so the second pass starts from the stored template and the count of 1
    // holds again.
    templ.Call(u"Close", false);
  }
}

TEST_F(RunCasesTest, AFailingChainedRunStopsTheChainAndTheOuterCallRaisesItsError) {
  std::vector<std::string> keys;
  LateBound gannet = gannet_;
  const String missing = Fixture("missing.xlsx");
  OnNextReport([&](const String& key) {
    // Recorded before the chained call, because that call raises and nothing after it in the
    // handler would run.
    keys.push_back(key.ToUtf8());
    ChainedList(gannet, key, missing);
  });
  app_.Put(u"Visible", false);
  AutomationError e = ErrorOf([&] { RunSales(ploverFlagReportProtect); });
  EXPECT_EQ(keys, std::vector<std::string>{"North"});
  EXPECT_EQ(e.Source(), String(u"Tarpan (v.4.0) - Create"));
  EXPECT_TRUE(e.Description().ToUtf8().starts_with("FullName = '" + missing.ToUtf8() + "'\r\r"))
      << e.Description().ToUtf8();
  EXPECT_TRUE(app_.Get(u"Visible").BoolValue());
  // Protection was asked for but not applied, while the total in row 8 is there: the outer rows
  // were written before the chain failed, and the finishing steps were skipped.
  EXPECT_FALSE(ReportSheet().Get(u"ProtectContents").BoolValue());  // not finished
  EXPECT_EQ(Value(ReportSheet(), 8, 1), "Grand total");
}

TEST_F(RunCasesTest, AComponentMadeInAHandlerLeavesTheOuterRunGoing) {
  OnNextReport([&](const String& key) {
    // This component lives only for one event and is given no application. Its single record still
    // lands below the outer total in row 8: North in row 9, South in row 10.
    LateBound inner = NewGannet();
    ChainedList(inner, key);
  });
  RunSales();
  LateBound sheet = ReportSheet();
  EXPECT_EQ(Value(sheet, 8, 1), "Grand total");
  EXPECT_EQ(Value(sheet, 9, 2), "North");
  EXPECT_EQ(Value(sheet, 10, 2), "South");
  EXPECT_TRUE(app_.Get(u"Visible").BoolValue());
}

TEST_F(RunCasesTest, AChainedRunOnTheSameComponentLeavesItsFlagsToTheFinishing) {
  // The flags in force when the run finishes decide. Protect outside and 0 in the handler leaves
  // the sheet open; 0 outside and protect in the handler locks it.
  struct Case {
    int32_t outer, chained;
    bool protectedSheet;
  } cases[] = {{ploverFlagReportProtect, 0, false}, {0, ploverFlagReportProtect, true}};
  for (const Case& c : cases) {
    LateBound gannet = gannet_;
    OnNextReport([&](const String& key) {
      gannet.Put(u"Flags", c.chained);
      ChainedList(gannet, key);
    });
    RunSales(c.outer);
    // The handler refers to this pass's `c` and `gannet`, so it is disconnected before they go and
    // before the next pass connects its own.
    automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie_);
    cookie_ = 0;
    LateBound sheet = ReportSheet();
    EXPECT_EQ(Value(sheet, 10, 2), "South");
    EXPECT_EQ(sheet.Get(u"ProtectContents").BoolValue(), c.protectedSheet) << c.outer;
  }
}

TEST_F(RunCasesTest, AReportStartedFromCreatingIsRefusedAndTheRunFailsClearly) {
  LateBound gannet = gannet_;
  bool started = false;
  sink_ = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
  sink_->On(kDispCreating, [&](std::span<Variant> a) {
    if (a[0].I4() < 50 || started) return automation::S_OK;
    // Set before the call, so events raised from here on cannot start a second attempt.
    started = true;
    Variant data = SalesData();
    std::vector<Variant> args{Variant::Reference(&data),
                              Files(String(), String(), String(), Fixture("sales.xlsx"))};
    // The result is dropped and the handler reports success, so the error checked below comes from
    // the outer run itself and not from the handler's return value.
    gannet.TryInvoke(u"CreateReport", InvokeKind::Method, args, nullptr, nullptr);
    return automation::S_OK;
  });
  ASSERT_EQ(automation::Connect(gannet_.Get(), DIID_GannetEvents, sink_.Get(), &cookie_), automation::S_OK);
  AutomationError e = ErrorOf([&] { RunSales(); });
  EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrRunInProgress);
  EXPECT_THAT(e.Description().ToUtf8(), ::testing::HasSubstr("only from CreateNextReport"));
  EXPECT_TRUE(started);

  automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie_);
  cookie_ = 0;
  RunSales();  // nothing of the refused run stays behind: the next report runs
  EXPECT_EQ(Value(ReportSheet(), 8, 1), "Grand total");
}

TEST_F(RunCasesTest, ATemplateThatChainsToItselfStopsAtTheDepthLimit) {
  // The sales template lists the keys North and South; the handler runs it again for each.
  int calls = 0;
  LateBound gannet = gannet_;
  OnNextReport([&](const String&) {
    ++calls;
    Variant data = SalesData();
    gannet.Call(u"CreateReport", Variant::Reference(&data),
                Files(String(), String(), String(), Fixture("sales.xlsx")));
  });
  AutomationError e = ErrorOf([&] { RunSales(ploverFlagReportProtect); });
  EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrChainTooDeep);
  EXPECT_THAT(e.Description().ToUtf8(), ::testing::HasSubstr(std::to_string(kMaxRunDepth)));
  EXPECT_EQ(e.Source(), String(u"Tarpan (v.4.0) - Create"));
  // Each run raises North first and its handler starts the next run, so South is never reached.
  // With a limit of 3, runs one to three would each raise one key, and the fourth run, started by
  // the third call, would be refused.
  EXPECT_EQ(calls, kMaxRunDepth) << "one key per run: the chain stops at the first error";
  EXPECT_TRUE(app_.Get(u"Visible").BoolValue());
  EXPECT_FALSE(ReportSheet().Get(u"ProtectContents").BoolValue());  // not finished

  // With the handler still connected, the next report would chain down to the limit again.
  automation::Disconnect(gannet_.Get(), DIID_GannetEvents, cookie_);
  cookie_ = 0;
  RunSales();  // the depth count is back at zero: the next report runs
  EXPECT_EQ(Value(ReportSheet(), 8, 1), "Grand total");
}

}  // namespace
}  // namespace plover::test
