// The Gannet component as a client sees it: start-up, errors, cancel, events, help.
#include <stdlib.h>

#include <fstream>

#include "automation/events.h"
#include "automation/message_service.h"
#include "automation/safearray.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::AutomationError;
using automation::LateBound;
using automation::SafeArray;

// Drives a Gannet through late-bound calls and checks what its caller gets back: errors with their
// source and help context, a property, events and help pages. The tests that start a report pass a
// table of one heading without records and four empty names, and call CancelCreateReport first, so
// that the run ends with the cancel error. ErrorOf turns a raised error into a value to check. The
// help test puts a script in place of the viewer and a collector in place of the message handler,
// then reads what each received.
Variant NamesOnlyData() {
  SafeArray a(automation::VarType::Variant, {{1, 1}, {1, 1}});
  a.Put({1, 1}, Variant(String(u"Region")));
  return Variant(std::move(a));
}

Variant FilesRecord() {
  String names[4];
  return Variant(SafeArray::Strings(names, 0));
}

using GannetTest = EngineTest;

TEST_F(GannetTest, StartUpFailsWith10006WhenTheUtilityLibraryIsNotRegistered) {
  // The same call with false made this registration in SetUp; true takes it back, while plover
  // stays registered and can still be asked for.
  ASSERT_EQ(automation::RegisterServerModule(tarpan::test::ModulePath("corvid"), true), automation::S_OK);
  AutomationError e = ErrorOf([] { NewGannet(); });
  EXPECT_EQ(automation::ErrorNumberOf(e.Number()), ploverErrCorvidNotRegistered);
  EXPECT_EQ(e.Description(), String(u"Library 'corvid.dll' is not registered."));
  EXPECT_EQ(e.Source(), String(u"Tarpan (v.4.0) - Initialize"));
  EXPECT_EQ(e.Info().helpContext, static_cast<uint32_t>(ploverContextIdErrors));
}

TEST_F(GannetTest, CancelWithoutARunFailsTheNextReportOnly) {
  LateBound gannet = NewGannet();
  // No run is active, so the request stays pending until the next CreateReport meets it.
  gannet.Call(u"CancelCreateReport");
  Variant data = NamesOnlyData();
  Variant files = FilesRecord();
  AutomationError cancelled =
      ErrorOf([&] { gannet.Call(u"CreateReport", Variant::Reference(&data), files); });
  EXPECT_EQ(automation::ErrorNumberOf(cancelled.Number()), ploverErrUserCancel);
  EXPECT_EQ(cancelled.Description(), String(u"Process canceled by user."));
  EXPECT_EQ(cancelled.Source(), String(u"Tarpan (v.4.0) - Create"));
  EXPECT_EQ(cancelled.Info().helpContext, static_cast<uint32_t>(ploverContextIdErrors));
  // Only the end of the path is compared, because the folder depends on the build.
  EXPECT_TRUE(cancelled.Info().helpFile.ToUtf8().ends_with("/plover.chm"));

  // This run may succeed or fail for another reason, such as the empty names. The cancel number
  // alone is ruled out, since it would mean that the first run had not used up the request.
  try {
    gannet.Call(u"CreateReport", Variant::Reference(&data), files);
  } catch (const AutomationError& e) {
    EXPECT_NE(automation::ErrorNumberOf(e.Number()), ploverErrUserCancel);
  }
}

TEST_F(GannetTest, FlagsRoundTrip) {
  LateBound gannet = NewGannet();
  // Two flags are combined so that losing either of them shows.
  gannet.Put(u"Flags", ploverFlagReportSave | ploverFlagInsertRows);
  EXPECT_EQ(gannet.Get(u"Flags").I4(), ploverFlagReportSave | ploverFlagInsertRows);
}

TEST_F(GannetTest, CreatingReachesEverySink) {
  LateBound gannet = NewGannet();
  std::vector<int32_t> seen[2];
  automation::ComPtr<automation::EventSink> sinks[2];
  uint32_t cookies[2] = {};
  for (int i = 0; i < 2; ++i) {
    sinks[i] = automation::MakeObject<automation::EventSink>(DIID_GannetEvents);
    // The index is captured by value because i changes with the loop; the lists are captured by
    // reference, so they must outlive the connection.
    sinks[i]->On(kDispCreating, [&seen, i](std::span<Variant> args) {
      seen[i].push_back(args[0].I4());
      return automation::S_OK;
    });
    ASSERT_EQ(automation::Connect(gannet.Get(), DIID_GannetEvents, sinks[i].Get(), &cookies[i]),
              automation::S_OK);
  }
  gannet.Call(u"CancelCreateReport");
  Variant data = NamesOnlyData();
  // The error itself is not checked here, but ErrorOf fails the test if the run raises none.
  ErrorOf([&] { gannet.Call(u"CreateReport", Variant::Reference(&data), FilesRecord()); });
  // One event with the value 0 reaches each sink even though the run is cancelled; a repeated
  // event would make the list longer.
  EXPECT_EQ(seen[0], std::vector<int32_t>{0});
  EXPECT_EQ(seen[1], std::vector<int32_t>{0});
  for (int i = 0; i < 2; ++i) automation::Disconnect(gannet.Get(), DIID_GannetEvents, cookies[i]);
}

using tarpan::test::ScopedEnv;

// A viewer that records the address it was given and exits with `status`.
std::string WriteViewer(const tarpan::test::TempDir& dir, int status) {
  std::string path = (dir / "viewer").string();
  // The script appends, so the log gathers the addresses of all calls. The temporary stream closes
  // at the end of this statement, before the script is made executable and run.
  std::ofstream(path) << "#!/bin/sh\necho \"$1\" >> '" << (dir / "log").string() << "'\nexit " << status
                      << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::string ReadAll(const std::filesystem::path& path) {
  // A file that does not exist reads as an empty text, so a viewer that never ran fails the
  // searches in the log.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(GannetTest, HelpFallsBackToTheMainPageThenToAMessage) {
  tarpan::test::TempDir dir;
  ScopedEnv display("DISPLAY", ":0");
  std::vector<automation::Message> messages;
  auto previous = automation::SetMessageHandler([&](const automation::Message& m) { messages.push_back(m); });
  LateBound gannet = NewGannet();
  {
    ScopedEnv viewer("TARPAN_HELP_VIEWER", WriteViewer(dir, 0));
    gannet.Call(u"Help");  // context 0 is no page of the help file: the main page is shown
    EXPECT_NE(ReadAll(dir / "log").find("plover.chm#context-1000"), std::string::npos);
    // The log still holds the first address, so the check looks for this page's own number, 2020.
    gannet.Call(u"Help", 0, ploverContextIdCreateReport);
    EXPECT_NE(ReadAll(dir / "log").find("plover.chm#context-2020"), std::string::npos);
    EXPECT_TRUE(messages.empty());
  }
  {
    // Writes the same script again with exit status 1, which makes Help report the failure as a
    // message.
    ScopedEnv viewer("TARPAN_HELP_VIEWER", WriteViewer(dir, 1));
    gannet.Call(u"Help", 0, ploverContextIdFlags);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, String(u"plover(v.4.0) - HelpShow"));
    std::string text = messages[0].text.ToUtf8();
    // The two ends are checked apart because the path between them depends on the build folder.
    EXPECT_TRUE(text.starts_with("Help file:\r\t'")) << text;
    EXPECT_TRUE(text.ends_with("plover.chm'\r\tnot accessible")) << text;
  }
  automation::SetMessageHandler(previous);
}

}  // namespace
}  // namespace plover::test
