// The spreadsheet session: attaching to or starting the application, finding and opening
// workbooks by normalized full name, the open-workbooks list, closing the workbooks a run
// opened, creating report folders, and TemplateOpen with its error exit.
#include "engine/spreadsheet/session.h"

#include <fstream>

#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

namespace fs = std::filesystem;
using automation::AutomationError;
using automation::InvokeKind;
using automation::LateBound;
using automation::SafeArray;

String Text(const fs::path& p) { return String::FromUtf8(p.string()); }

fs::path Fixture(const char* name) { return tarpan::test::FixturePath("templates", name); }

// Both dimensions run from 1 to 2: row 1 holds the headings and row 2 the record a, 1.
Variant NamesAndOneRecord() {
  SafeArray a(automation::VarType::Variant, {{1, 2}, {1, 2}});
  a.Put({1, 1}, Variant(String(u"Name")));
  a.Put({1, 2}, Variant(String(u"Amount")));
  a.Put({2, 1}, Variant(String(u"a")));
  a.Put({2, 2}, Variant(1));
  return Variant(std::move(a));
}

// Changes the working folder for the scope.
class ScopedWorkingFolder {
 public:
  // The current folder is read in the initializer, before the body changes it, so the destructor
  // can go back to it.
  explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedWorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Each test gets its own application and temporary folder, while the session state behind Shared()
// outlasts a test. It is therefore reset both before the application is created and before it
// quits.
class SessionTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!fs::exists(tarpan::test::ModulePath("spreadsheet")))
      GTEST_SKIP() << "the spreadsheet application is not built";
    EngineTest::SetUp();
    ResetShared();
    app_ = automation::CreateLateBound(u"Excel.Application");
  }
  void TearDown() override {
    // Drops the session's own reference to the application before the application is told to quit.
    ResetShared();
    Quit(app_);
    EngineTest::TearDown();
  }

  static void ResetShared() {
    ClearLastError();
    Shared().SessionActive = false;
    Shared().SessionApplication.Reset();
  }
  static void Quit(LateBound& app) {
    std::vector<Variant> none;
    if (app) app.TryInvoke(u"Quit", InvokeKind::Method, none, nullptr, nullptr);
    app.Reset();
  }
  static bool IsLive(const LateBound& app) {
    std::vector<Variant> none;
    return automation::Succeeded(app.TryInvoke(u"Name", InvokeKind::PropertyGet, none, nullptr, nullptr));
  }

  LateBound Books() const { return app_.Object(u"Workbooks"); }
  int32_t BookCount() const { return Books().Get(u"Count").I4(); }
  LateBound Open(const fs::path& file) const { return Books().Object(u"Open", Text(file)); }
  // A new workbook saved as `file`.
  LateBound SavedBook(const fs::path& file) const {
    LateBound book = Books().Object(u"Add");
    book.Call(u"SaveAs", Text(file));
    return book;
  }
  // Names come in the collection's order, counted from 1, and callers compare them element by
  // element, so the order in which workbooks were opened matters.
  std::vector<std::string> FullNames() const {
    std::vector<std::string> names;
    for (int32_t i = 1; i <= BookCount(); ++i)
      names.push_back(Books().Object(u"Item", i).Get(u"FullName").Str().ToUtf8());
    return names;
  }

  // OpenWorkbookSheet as the report run calls it, on `app_`.
  bool OpenTemplate(String& book, String& sheet, int32_t flags = 0) {
    // The call gets a copy of the reference, so app_ still names the test's own application
    // afterwards.
    LateBound application = app_, workbook, found;
    String list;
    Status opened = OpenWorkbookSheet(application, flags, workbook, found, book, sheet, list, false, false);
    sheet_ = found;
    workbook_ = workbook;
    // The returned status and the shared last-error record must agree; the helper's own result is
    // taken from the record.
    EXPECT_EQ(opened.Failed(), LastFailed()) << "the outcome is the last-error record's";
    return !LastFailed();
  }

  // Hands `application` to a new Gannet through XLApp.
  static LateBound GannetWith(const LateBound& application) {
    LateBound gannet = NewGannet();
    std::vector<Variant> args{Variant(application.Get())};
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and this
    // function has to return one.
    EXPECT_EQ(gannet.TryInvoke(u"XLApp", InvokeKind::PropertyPutRef, args, nullptr, nullptr),
              automation::S_OK);
    return gannet;
  }

  LateBound app_;
  LateBound workbook_;
  LateBound sheet_;
  // TearDown quits the application before members are destroyed, so the workbooks in this folder
  // are closed by the time it goes.
  tarpan::test::TempDir dir_;
};

TEST_F(SessionTest, AnApplicationThatHasQuitIsReplacedByTheRunningOneOrANewOne) {
  struct Case {
    int32_t flags;
    bool attachesToTheRunningOne;
  } cases[] = {{0, true}, {ploverFlagExcelNew, false}};
  for (const Case& c : cases) {
    LateBound closed = automation::CreateLateBound(u"Excel.Application");
    // A second reference to the same application, so the component is handed one that has already
    // quit. app_ is the other one, still running.
    LateBound handedIn = closed;
    closed.Call(u"Quit");
    LateBound gannet = GannetWith(handedIn);
    gannet.Put(u"Flags", c.flags | ploverFlagReportSave);
    // The flags are part of the file name, so the second case cannot pass on the file the first
    // one saved.
    fs::path report = dir_ / ("report" + std::to_string(c.flags) + ".xlsx");
    Variant data = NamesAndOneRecord();
    gannet.Call(u"CreateReport", Variant::Reference(&data),
                Files(String(), Text(report), String(), Text(Fixture("one_level.xlsx"))));
    EXPECT_TRUE(fs::exists(report)) << c.flags;
    // Tells where the report was made. With flags 0 it is the only workbook open in app_; with the
    // flag for a new application app_ holds none, though the file exists.
    EXPECT_EQ(FullNames(), c.attachesToTheRunningOne ? std::vector<std::string>{report.string()}
                                                     : std::vector<std::string>{})
        << c.flags;
    // Closes from the last to the first, because closing a workbook moves those after it down by
    // one.
    for (int32_t i = BookCount(); i >= 1; --i) Books().Object(u"Item", i).Call(u"Close", false);
  }
}

TEST_F(SessionTest, AFreshApplicationIsMinimizedEvenWhenAskedNotTo) {
  // The flag keeps a normal window only when a workbook was already open. The case without one has
  // to come first, since each pass leaves its workbooks open for the next.
  struct Case {
    int32_t flags;
    bool bookOpenBefore;
    int32_t windowState;
  } cases[] = {
      {ploverFlagViewNotMinimizedOnStart, false, xlMinimized},
      {ploverFlagViewNotMinimizedOnStart, true, xlNormal},
      {0, true, xlMinimized},
  };
  for (const Case& c : cases) {
    // Opening a template leaves the session marked active, so each case starts again from an
    // inactive one.
    ResetShared();
    app_.Put(u"WindowState", xlNormal);
    app_.Put(u"ScreenUpdating", true);
    if (c.bookOpenBefore) Books().Call(u"Add");
    String book = Text(Fixture("sales.xlsx")), sheet;
    ASSERT_TRUE(OpenTemplate(book, sheet, c.flags)) << Shared().LastErrDescription.ToUtf8();
    EXPECT_EQ(app_.Get(u"WindowState").I4(), c.windowState) << c.flags << " " << c.bookOpenBefore;
    EXPECT_FALSE(app_.Get(u"ScreenUpdating").BoolValue());
    EXPECT_TRUE(Shared().SessionActive);
  }
}

TEST_F(SessionTest, AnEmptyTemplateNameTakesTheFirstOpenWorkbook) {
  // Opened before the blank workbook, so this is the first in the collection and the one an empty
  // name must pick.
  Open(Fixture("sales.xlsx"));
  Books().Call(u"Add");
  String book, sheet;
  ASSERT_TRUE(OpenTemplate(book, sheet)) << Shared().LastErrDescription.ToUtf8();
  // The name that was passed in empty comes back as the canonical full path, and the sheet name is
  // filled in as well.
  EXPECT_EQ(book, Text(fs::canonical(Fixture("sales.xlsx"))));
  EXPECT_EQ(sheet, String(u"Sales"));
  EXPECT_EQ(sheet_.Get(u"Name").Str(), String(u"Sales"));
}

TEST_F(SessionTest, AnEmptyTemplateNameWithNothingOpenFailsWithTheApplicationsFirstLine) {
  // The application's own refusal is fetched first, so the expected message is built from its text
  // and not from a fixed wording.
  std::vector<Variant> args{Variant(String())};
  automation::ErrorInfo refusal;
  ASSERT_TRUE(automation::Failed(Books().TryInvoke(u"Open", InvokeKind::Method, args, nullptr, &refusal)));
  // The view only borrows from `refusal`, which has to stay alive until the first line is copied.
  std::u16string_view text = refusal.description.View();
  // Without a line break `find` returns npos, and the whole text counts as the first line.
  String firstLine(text.substr(0, text.find(u'\n')));

  String book, sheet;
  EXPECT_FALSE(OpenTemplate(book, sheet));
  EXPECT_EQ(Shared().LastErrDescription, String(u"FullName = ''\r\r") + firstLine);
  EXPECT_NE(Shared().LastErrNumber, 0);
}

TEST_F(SessionTest, AWorkbookOpenedThroughASymlinkedFolderIsFoundByEitherPath) {
  fs::create_directory(dir_ / "real");
  fs::copy_file(Fixture("sales.xlsx"), dir_ / "real" / "t.xlsx");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  // Only the folder is resolved and the file name appended, which gives the one spelling both
  // paths must lead to.
  const String canonical = Text(fs::canonical(dir_ / "real") / "t.xlsx");
  struct Case {
    const char* openedAs;
    const char* askedAs;
  } cases[] = {{"real", "link"}, {"link", "real"}};
  for (const Case& c : cases) {
    LateBound opened = Open(dir_ / c.openedAs / "t.xlsx");
    String asked = Text(dir_ / c.askedAs / "t.xlsx");
    LateBound found = OpenWorkbook(app_, asked, false);
    ASSERT_TRUE(found) << Shared().LastErrDescription.ToUtf8();
    // Still one workbook: the open one was recognized through the other path and not opened a
    // second time. `asked` is rewritten to the canonical path on the way.
    EXPECT_EQ(BookCount(), 1) << c.openedAs;
    EXPECT_EQ(asked, canonical);
    found.Call(u"Close", false);
  }
}

TEST_F(SessionTest, FullNamesDifferingInCaseAreDifferentFiles) {
  fs::copy_file(Fixture("sales.xlsx"), dir_ / "t.xlsx");
  Open(dir_ / "t.xlsx");
  // Only t.xlsx was created. The open workbook must not be taken as a match, so the request goes
  // on to an open that fails and leaves the count at 1.
  String asked = Text(dir_ / "T.xlsx");
  EXPECT_FALSE(OpenWorkbook(app_, asked, false));
  EXPECT_TRUE(
      Shared().LastErrDescription.ToUtf8().starts_with("FullName = '" + (dir_ / "T.xlsx").string() + "'\r\r"))
      << Shared().LastErrDescription.ToUtf8();
  EXPECT_EQ(BookCount(), 1);
}

TEST_F(SessionTest, TheOpenWorkbooksListIsRecordedOnce) {
  String unsaved = Books().Object(u"Add").Get(u"Name").Str();
  SavedBook(dir_ / "x.xlsx");
  String list;
  ASSERT_TRUE(ListOpenWorkbooks(app_, list).Ok());
  // Each entry starts with a tab. A workbook never saved is listed as a slash and its name, a
  // saved one by its full path.
  const String expected =
      String(u"\t/") + unsaved + String(u"\t") + Text(fs::canonical(dir_.Path()) / "x.xlsx");
  EXPECT_EQ(list, expected);
  // The list is already filled, so the second call succeeds but must not add this third workbook.
  Books().Call(u"Add");
  ASSERT_TRUE(ListOpenWorkbooks(app_, list).Ok());
  EXPECT_EQ(list, expected);
}

TEST_F(SessionTest, ClosingOtherWorkbooksMatchesWholeNames) {
  const fs::path folder = fs::canonical(dir_.Path());
  // `keep` is what the call receives and `remaining` what must stay open. Keeping x.xlsx must not
  // spare x2.xlsx, X.xlsx in the other case matches nothing, and an empty list closes everything.
  struct Case {
    std::vector<std::string> keep;
    std::vector<std::string> remaining;
  } cases[] = {
      {{"x.xlsx"}, {"x.xlsx"}},
      {{"x2.xlsx", "/Book"}, {"x2.xlsx", "Book"}},
      {{"X.xlsx"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SavedBook(folder / "x.xlsx");
    SavedBook(folder / "x2.xlsx");
    std::string unsaved = Books().Object(u"Add").Get(u"Name").Str().ToUtf8();
    // Book stands for the name the application gave the unsaved workbook, and /Book for its entry
    // in the open-workbooks list; other names become full paths in the test folder.
    auto resolve = [&](const std::string& name) {
      if (name == "Book") return unsaved;
      if (name == "/Book") return "/" + unsaved;
      return (folder / name).string();
    };
    String keep;
    // Builds the same tab-led form that ListOpenWorkbooks records.
    for (const std::string& k : c.keep) keep = keep + String(u"\t") + String::FromUtf8(resolve(k));
    CloseOtherWorkbooks(app_, keep);
    std::vector<std::string> expected;
    for (const std::string& r : c.remaining) expected.push_back(resolve(r));
    EXPECT_EQ(FullNames(), expected) << keep.ToUtf8();
    for (int32_t i = BookCount(); i >= 1; --i) Books().Object(u"Item", i).Call(u"Close", false);
  }
}

TEST_F(SessionTest, MakeFoldersCreatesEveryMissingLevel) {
  // The relative path rep/ is resolved against the working folder, so it is created inside the
  // temporary one.
  ScopedWorkingFolder cwd(dir_.Path());
  // The temporary stream closes at the end of this statement, leaving a plain file that blocks the
  // folder below it in a later case.
  std::ofstream(dir_ / "file") << "x";
  // Covers a trailing slash, a missing parent, a relative path, a folder that exists already and
  // the root, all of which succeed. A file in the way gives the path access error, an empty path
  // the path not found error.
  struct Case {
    std::string path;
    bool ok;
    int32_t number;
    std::vector<std::string> made;
  } cases[] = {
      {(dir_ / "a" / "b" / "").string(), true, 0, {"a", "a/b"}},
      {(dir_ / "c" / "d").string(), true, 0, {"c", "c/d"}},
      {"rep/", true, 0, {"rep"}},
      {(dir_ / "a").string(), true, 0, {"a"}},
      {"/", true, 0, {}},
      {(dir_ / "file" / "sub").string(), false, kErrPathAccess, {}},
      {"", false, kErrPathNotFound, {}},
  };
  for (const Case& c : cases) {
    // The error number is checked in every case, so one left from the case before must not show
    // through.
    ClearLastError();
    EXPECT_EQ(MakeFolders(String::FromUtf8(c.path)), c.ok) << c.path;
    EXPECT_EQ(Shared().LastErrNumber, c.number) << c.path;
    for (const std::string& m : c.made) EXPECT_TRUE(fs::is_directory(dir_ / m)) << c.path << ": " << m;
  }
  ClearLastError();
}

TEST_F(SessionTest, AHiddenTemplateSheetIsFoundButNotSelected) {
  for (const char* fixture : {"hidden_sheet.xlsx", "very_hidden_sheet.xlsx"}) {
    ResetShared();
    // Asked for in lower case on purpose: the sheet is called Hidden and is found all the same.
    String book = Text(Fixture(fixture)), sheet(u"hidden");
    ASSERT_TRUE(OpenTemplate(book, sheet)) << fixture << ": " << Shared().LastErrDescription.ToUtf8();
    EXPECT_EQ(sheet_.Get(u"Name").Str(), String(u"Hidden"));
    // A sheet that is not visible is returned to the caller, but the front sheet stays the active
    // one.
    EXPECT_EQ(workbook_.Object(u"ActiveSheet").Get(u"Name").Str(), String(u"Front"));
  }
}

TEST_F(SessionTest, AMissingTemplateSheetIsNamedInTheError) {
  String book = Text(Fixture("sales.xlsx")), sheet(u"Nope");
  EXPECT_FALSE(OpenTemplate(book, sheet));
  EXPECT_EQ(Shared().LastErrDescription, String(u"Sheets 'Nope' not found."));
}

TEST_F(SessionTest, TemplateOpenKeepsTheWindowAsItWas) {
  // A minimized window ends up with the application hidden, a normal one with it visible; the
  // window state itself must not change.
  struct Case {
    int32_t windowState;
    bool visibleAfter;
  } cases[] = {{xlMinimized, false}, {xlNormal, true}};
  for (const Case& c : cases) {
    app_.Put(u"Visible", true);
    app_.Put(u"WindowState", c.windowState);
    LateBound gannet = GannetWith(app_);
    gannet.Call(u"TemplateOpen", Files(String(), String(), String(u"Sales"), Text(Fixture("sales.xlsx"))));
    EXPECT_EQ(app_.Get(u"WindowState").I4(), c.windowState);
    EXPECT_EQ(app_.Get(u"Visible").BoolValue(), c.visibleAfter) << c.windowState;
    EXPECT_TRUE(app_.Get(u"ScreenUpdating").BoolValue());
    LateBound book = app_.Object(u"ActiveWorkbook");
    EXPECT_EQ(book.Get(u"FullName").Str(), Text(Fixture("sales.xlsx")));
    // Opening and selecting the sheet must not mark the template as changed.
    EXPECT_TRUE(book.Get(u"Saved").BoolValue());
    book.Call(u"Close", false);
  }
}

TEST_F(SessionTest, TemplateOpenFailureShowsTheApplication) {
  struct Case {
    fs::path book;
    const char16_t* sheet;
    // Compared as a prefix only, because for a missing file the application's own message follows
    // the two carriage returns.
    std::string description;
  } cases[] = {
      {dir_ / "missing.xlsx", u"", "FullName = '" + (dir_ / "missing.xlsx").string() + "'\r\r"},
      {Fixture("sales.xlsx"), u"Nope", "Sheets 'Nope' not found."},
  };
  for (const Case& c : cases) {
    // Both are switched off first, so finding them on afterwards shows that the error exit
    // restored them.
    app_.Put(u"Visible", false);
    app_.Put(u"ScreenUpdating", false);
    LateBound gannet = GannetWith(app_);
    AutomationError e = ErrorOf(
        [&] { gannet.Call(u"TemplateOpen", Files(String(), String(), String(c.sheet), Text(c.book))); });
    EXPECT_EQ(e.Source(), String(u"Tarpan (v.4.0) - TemplateOpen"));
    EXPECT_TRUE(e.Description().ToUtf8().starts_with(c.description)) << e.Description().ToUtf8();
    EXPECT_TRUE(app_.Get(u"Visible").BoolValue());
    EXPECT_TRUE(app_.Get(u"ScreenUpdating").BoolValue());
  }
}

}  // namespace
}  // namespace plover::test
