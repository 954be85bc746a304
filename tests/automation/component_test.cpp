// Components end to end: the test greeter module registered into a private registry (through
// the runtime and through the `register` tool), created by ProgID and class id through
// dlopen, called late-bound, released until its module unloads; and every way creation fails.
#include "automation/component.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "automation/events.h"
#include "automation/registry.h"
#include "tests/automation/component/greeter.h"
#include "tests/support/support.h"

namespace automation {
namespace {

using greeter::IGreeter;
using greeter::kGreeterClsid;

std::filesystem::path GreeterModule() { return tarpan::test::ModulePath("tarpan_test_component"); }
std::filesystem::path TypeLibOnlyModule() { return tarpan::test::ModulePath("tarpan_test_typelib_only"); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed read is
// reported with its key and name, and the caller goes on with whatever the string then holds.
std::string Get(const std::string& key, const std::string& name = "") {
  std::string value;
  EXPECT_EQ(RegGetValue(key, name, &value), S_OK) << key << " / " << name;
  return value;
}

// Asks a loaded module whether it could be unloaded, without loading it.
HRESULT ModuleCanUnloadNow(const std::filesystem::path& module) {
  // RTLD_NOLOAD gives a handle only if the module is already resident, so asking cannot load it.
  // The handle still takes a reference, which the dlclose below gives back. Without that the
  // module would stay mapped and the later unload checks would fail.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return E_UNEXPECTED;
  auto entry = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, kDllCanUnloadNow));
  // A module that is not loaded and one without the entry point both give E_UNEXPECTED, so neither
  // can be mistaken for the S_OK or S_FALSE that the tests expect from the entry itself.
  HRESULT hr = entry ? entry() : E_UNEXPECTED;
  dlclose(handle);
  return hr;
}

std::string ErrorText() {
  std::optional<ErrorInfo> info = TakeErrorInfo();
  return info ? info->description.ToUtf8() : std::string();
}

// GoogleTest builds a new fixture object for each test, so registrations and files made in one
// test do not reach the next. The tests pass keys relative to the registry root, with levels
// separated by backslashes.
class ComponentTest : public ::testing::Test {
 protected:
  // The second argument of RegisterServerModule selects the direction: false registers, true
  // unregisters. A failing ASSERT here returns from this helper and not from the test that called
  // it.
  void RegisterGreeter() { ASSERT_EQ(RegisterServerModule(GreeterModule(), false), S_OK); }
  std::string ClassKey() const { return "CLSID\\" + kGreeterClsid.ToString(); }

  tarpan::test::ScopedRegistry registry_;
  tarpan::test::TempDir dir_;
};

TEST_F(ComponentTest, RegistrationWritesTheStandardKeys) {
  RegisterGreeter();
  std::string clsid = kGreeterClsid.ToString(), lib = greeter::kGreeterLibId.ToString();
  // Registration stores the resolved path, so the expected one is made canonical too. A build
  // directory reached through a symbolic link would otherwise fail the comparison.
  std::string path = std::filesystem::canonical(GreeterModule()).string();
  const std::pair<std::string, std::string> expected[] = {
      {"Tarpan.TestGreeter.1", "TestGreeter Class"},
      {"Tarpan.TestGreeter.1\\CLSID", clsid},
      {"Tarpan.TestGreeter", "TestGreeter Class"},
      {"Tarpan.TestGreeter\\CLSID", clsid},
      {ClassKey(), "TestGreeter Class"},
      {ClassKey() + "\\ProgID", "Tarpan.TestGreeter.1"},
      {ClassKey() + "\\VersionIndependentProgID", "Tarpan.TestGreeter"},
      {ClassKey() + "\\InprocServer32", path},
      {ClassKey() + "\\TypeLib", lib},
      {"TypeLib\\" + lib + "\\1.0", "Tarpan Test Greeter 1.0"},
      {"TypeLib\\" + lib + "\\1.0\\0\\linux64", path},
      {"TypeLib\\" + lib + "\\1.0\\FLAGS", "0"},
      {"TypeLib\\" + lib + "\\1.0\\HELPDIR", std::filesystem::path(path).parent_path().string()},
      {"Interface\\" + IGreeter::kIID.ToString(), "IGreeter"},
      {"Interface\\" + IGreeter::kIID.ToString() + "\\TypeLib", lib},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(Get(key), value) << key;
  // The threading model is a named value on the same key whose unnamed value holds the module
  // path, so it does not fit the table above.
  EXPECT_EQ(Get(ClassKey() + "\\InprocServer32", "ThreadingModel"), "Apartment");
}

TEST_F(ComponentTest, RegistrationRecreatesTheClassKeyFromScratch) {
  // Plants a subkey that the module does not write itself. It can disappear only if registration
  // deletes the whole class key before writing, and not if it merely overwrites the known values.
  ASSERT_EQ(RegSetValue(ClassKey() + "\\Stale", "", "old"), S_OK);
  RegisterGreeter();
  EXPECT_FALSE(RegKeyExists(ClassKey() + "\\Stale"));
}

TEST_F(ComponentTest, UnregistrationRemovesTheClassButNeverTheClsidKey) {
  // A second, unrelated class gives CLSID a child that must survive. The last check compares the
  // full list of subkeys, so it catches both a deleted neighbour and a leftover of the greeter.
  ASSERT_EQ(RegSetValue("CLSID\\{00000000-0000-0000-0000-0000000000AA}", "", "Other"), S_OK);
  RegisterGreeter();
  ASSERT_EQ(RegisterServerModule(GreeterModule(), true), S_OK);
  for (std::string key :
       {std::string("Tarpan.TestGreeter.1"), std::string("Tarpan.TestGreeter"), ClassKey(),
        "TypeLib\\" + greeter::kGreeterLibId.ToString(), "Interface\\" + IGreeter::kIID.ToString()})
    EXPECT_FALSE(RegKeyExists(key)) << key;
  EXPECT_EQ(RegSubkeys("CLSID"), std::vector<std::string>{"{00000000-0000-0000-0000-0000000000AA}"});
}

TEST_F(ComponentTest, ModuleInAFolderWithAQuoteRegistersItsExactPath) {
  // The folder name holds an apostrophe, a space and double quotes, so quoting or escaping added
  // anywhere on the way to the registry shows up as a different path.
  std::filesystem::path folder = dir_ / "Tom's \"reports\"";
  std::filesystem::create_directories(folder);
  std::filesystem::path copy = folder / "libgreeter.so";
  std::filesystem::copy_file(GreeterModule(), copy);
  ASSERT_EQ(RegisterServerModule(copy, false), S_OK);
  EXPECT_EQ(Get(ClassKey() + "\\InprocServer32"), std::filesystem::canonical(copy).string());
}

TEST_F(ComponentTest, BothProgIdsNameTheClass) {
  RegisterGreeter();
  // The third spelling differs only in case, so it checks that the ProgID lookup ignores case.
  for (std::u16string_view progId : {u"Tarpan.TestGreeter.1", u"Tarpan.TestGreeter", u"tarpan.testgreeter"}) {
    Guid clsid;
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    EXPECT_EQ(clsid, kGreeterClsid);
  }
  String progId;
  // Two ProgIDs lead to the class, but the way back gives one: the versioned name stored under the
  // class's ProgID key.
  EXPECT_EQ(ProgIDFromCLSID(kGreeterClsid, &progId), S_OK);
  EXPECT_EQ(progId, String(u"Tarpan.TestGreeter.1"));
}

TEST_F(ComponentTest, CreatedByProgIdCalledLateBoundAndUnloadedAfterRelease) {
  RegisterGreeter();
  {
    // The inner block bounds the object's life. While it is held, the module answers S_FALSE and
    // FreeUnusedLibraries must leave it mapped.
    LateBound greeter = CreateLateBound(u"Tarpan.TestGreeter");
    EXPECT_EQ(greeter.Call(u"Greet", String(u"Ada")).Str(), String(u"Hello, Ada!"));
    EXPECT_EQ(greeter.Get(u"Greetings").I4(), 1);
    EXPECT_TRUE(IsModuleLoaded(GreeterModule()));
    EXPECT_EQ(ModuleCanUnloadNow(GreeterModule()), S_FALSE);
    FreeUnusedLibraries();  // the object still needs its module
    EXPECT_TRUE(IsModuleLoaded(GreeterModule()));
  }
  // S_OK also shows that the module is still resident after the last release, since an unloaded
  // one would give E_UNEXPECTED. Unloading happens only in the FreeUnusedLibraries call that
  // follows.
  EXPECT_EQ(ModuleCanUnloadNow(GreeterModule()), S_OK);
  FreeUnusedLibraries();
  EXPECT_FALSE(IsModuleLoaded(GreeterModule()));
}

TEST_F(ComponentTest, EarlyBoundByClassIdAfterReload) {
  RegisterGreeter();
  for (int round = 0; round < 2; ++round) {  // the second round loads the module again
    ComPtr<IGreeter> greeter;
    ASSERT_EQ(CreateInstance(kGreeterClsid, &greeter), S_OK);
    String text;
    EXPECT_EQ(greeter->Greet(u"Bo", &text), S_OK);
    EXPECT_EQ(text, String(u"Hello, Bo!"));
    // The release has to come before FreeUnusedLibraries. A live object would keep the module in
    // place, and the second round would not load it anew.
    greeter.Reset();
    FreeUnusedLibraries();
  }
}

TEST_F(ComponentTest, LockServerKeepsTheModuleLoaded) {
  RegisterGreeter();
  // Each call fetches a factory whose pointer dies at the end of the calling statement. Between
  // locking and unlocking the test holds no factory, so the lock alone must keep the module
  // loaded, and it must be possible to undo it through a factory fetched later.
  auto factory = [] {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(GetClassObject(kGreeterClsid, IClassFactory::kIID, f.PutVoid()), S_OK);
    return f;
  };
  ASSERT_EQ(factory()->LockServer(true), S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(GreeterModule()), S_FALSE);
  FreeUnusedLibraries();
  EXPECT_TRUE(IsModuleLoaded(GreeterModule()));
  ASSERT_EQ(factory()->LockServer(false), S_OK);
  EXPECT_EQ(ModuleCanUnloadNow(GreeterModule()), S_OK);
  FreeUnusedLibraries();
  EXPECT_FALSE(IsModuleLoaded(GreeterModule()));
}

TEST_F(ComponentTest, FactoryRefusesAggregation) {
  RegisterGreeter();
  ComPtr<IGreeter> outer;
  ASSERT_EQ(CreateInstance(kGreeterClsid, &outer), S_OK);
  ComPtr<IUnknown> inner;
  // IUnknown is the interface that COM lets an aggregating caller ask for, so the refusal is due
  // to the outer object and not to the requested interface.
  EXPECT_EQ(CreateInstance(kGreeterClsid, outer.Get(), IUnknown::kIID, inner.PutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(inner);
}

TEST_F(ComponentTest, SinkConnectedToACreatedObjectReceivesItsEvent) {
  RegisterGreeter();
  ComPtr<IGreeter> greeter;
  ASSERT_EQ(CreateInstance(u"Tarpan.TestGreeter.1", &greeter), S_OK);
  ComPtr<EventSink> sink = MakeObject<EventSink>(greeter::kGreeterEventsIid);
  String heard;
  // The handler writes to a local by reference. The check after Greet does not wait, so the event
  // has to be delivered before Greet returns.
  sink->On(greeter::kGreetedEvent, [&](std::span<Variant> args) {
    heard = args[0].Str();
    return S_OK;
  });
  uint32_t cookie = 0;
  ASSERT_EQ(Connect(greeter.Get(), greeter::kGreeterEventsIid, sink.Get(), &cookie), S_OK);
  String text;
  ASSERT_EQ(greeter->Greet(u"Cy", &text), S_OK);
  EXPECT_EQ(heard, String(u"Hello, Cy!"));
  EXPECT_EQ(Disconnect(greeter.Get(), greeter::kGreeterEventsIid, cookie), S_OK);
}

// Each way of failing to create an object has its own number.
TEST_F(ComponentTest, CreationFailuresAreToldApart) {
  const Guid missingModuleClass = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E21}");
  const Guid noFactoryClass = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E22}");
  const Guid notALibraryClass = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E23}");
  const Guid unknownToModuleClass = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E24}");
  const Guid unregisteredClass = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E25}");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before creation tries to load it.
  std::ofstream(dir_ / "text.so") << "not a shared object";
  // Writes the two links that creation follows, ProgID to class id and class id to module path.
  // With both in place, each class gets as far as its module and fails there.
  auto registerAt = [](const Guid& clsid, const std::string& progId, const std::filesystem::path& module) {
    ASSERT_EQ(RegSetValue(progId + "\\CLSID", "", clsid.ToString()), S_OK);
    ASSERT_EQ(RegSetValue("CLSID\\" + clsid.ToString() + "\\InprocServer32", "", module.string()), S_OK);
  };
  registerAt(missingModuleClass, "Test.MissingModule", dir_ / "missing.so");
  registerAt(noFactoryClass, "Test.NoFactory", TypeLibOnlyModule());
  registerAt(notALibraryClass, "Test.NotALibrary", dir_ / "text.so");
  registerAt(unknownToModuleClass, "Test.UnknownToModule", GreeterModule());
  // This ProgID leads to a class id without a class key, so the lookup stops one step later than
  // for an unknown ProgID and gives a different error.
  ASSERT_EQ(RegSetValue("Test.Unregistered\\CLSID", "", unregisteredClass.ToString()), S_OK);
  ASSERT_EQ(RegSetValue("Test.BadClassId\\CLSID", "", "not a guid"), S_OK);

  struct Case {
    std::u16string_view progId;
    HRESULT expected;
    const char* inText;  // part of the error description
  };
  const Case cases[] = {
      {u"Test.NoSuchProgId", CO_E_CLASSSTRING, "Test.NoSuchProgId"},
      {u"", CO_E_CLASSSTRING, "Invalid class string"},
      {u"CLSID\\x", CO_E_CLASSSTRING, "Invalid class string"},
      {u"Test.BadClassId", CO_E_CLASSSTRING, "Test.BadClassId"},
      {u"Test.Unregistered", REGDB_E_CLASSNOTREG, "5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E25"},
      {u"Test.MissingModule", CO_E_DLLNOTFOUND, "No such file"},
      {u"Test.NotALibrary", CO_E_DLLNOTFOUND, "text.so"},
      {u"Test.NoFactory", CO_E_ERRORINDLL, "DllGetClassObject"},
      {u"Test.UnknownToModule", CLASS_E_CLASSNOTAVAILABLE, ""},
  };
  for (const Case& c : cases) {
    // Clears the error left by the previous row, so an old description cannot satisfy the text
    // check of this one. A row with an empty inText checks the number alone, because find matches
    // empty text at position 0.
    ClearErrorInfo();
    ComPtr<IUnknown> object;
    EXPECT_EQ(CreateInstance(c.progId, nullptr, IUnknown::kIID, object.PutVoid()), c.expected)
        << Utf16ToUtf8(c.progId);
    EXPECT_FALSE(object);
    std::string text = ErrorText();
    EXPECT_NE(text.find(c.inText), std::string::npos) << Utf16ToUtf8(c.progId) << ": " << text;
  }
}

TEST_F(ComponentTest, CreateLateBoundThrowsTheCreationError) {
  try {
    // The exception is caught by hand because both its number and its text are examined. FAIL is
    // reached only when nothing was thrown.
    CreateLateBound(u"Test.NoSuchProgId");
    FAIL() << "no exception";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.Number(), CO_E_CLASSSTRING);
    EXPECT_NE(std::string(e.what()).find("Test.NoSuchProgId"), std::string::npos) << e.what();
  }
}

TEST_F(ComponentTest, RegisteringAModuleNeedsItsEntryPoints) {
  EXPECT_EQ(RegisterServerModule(dir_ / "missing.so", false), CO_E_DLLNOTFOUND);
  EXPECT_EQ(RegisterServerModule(TypeLibOnlyModule(), false), CO_E_ERRORINDLL);
  EXPECT_EQ(RegisterServerModule(TypeLibOnlyModule(), true), CO_E_ERRORINDLL);
  // Reads the error of the last call, the unregistering one, so the description must name the
  // entry point that this direction needs.
  EXPECT_NE(ErrorText().find("DllUnregisterServer"), std::string::npos);
}

TEST_F(ComponentTest, RegisterClassesRefusesProgIdsThatAreNotOneKeyName) {
  // A ProgID becomes a key directly under the root. Empty text names no key, a backslash would
  // make two levels, and CLSID is the parent of the class keys, so unregistering it as a ProgID
  // would take other classes along.
  for (const char* progId : {"", "CLSID", "A\\B"}) {
    ClassRegistration c{kGreeterClsid, progId, "", "x", "Apartment", Guid{}};
    EXPECT_EQ(RegisterClasses({&c, 1}, "/lib.so"), E_INVALIDARG) << progId;
    EXPECT_EQ(UnregisterClasses({&c, 1}), E_INVALIDARG) << progId;
  }
  // The refusal has to come before the first write, so no class key may be left from the three
  // attempts.
  EXPECT_FALSE(RegKeyExists("CLSID\\" + kGreeterClsid.ToString()));
}

TEST_F(ComponentTest, ModulePathOfFindsTheSharedObject) {
  // The versioned file that libautomation.so leads to: libautomation.so.MAJOR.MINOR.PATCH.
  EXPECT_TRUE(ModulePathOf(reinterpret_cast<const void*>(&RegistryFile))
                  .filename()
                  .string()
                  .starts_with("libautomation.so."));
  int local = 0;
  EXPECT_TRUE(ModulePathOf(&local).empty());  // the stack belongs to no module
}

// The `register` tool, run as a separate process against the test's registry.
class RegisterToolTest : public ComponentTest {
 protected:
  // Runs the tool through the shell with both output streams sent to one file. The redirection
  // truncates that file, so output_ holds the latest run alone. Callers quote their own arguments.
  // The result is the exit code, or -1 if the process did not exit normally, for example when a
  // signal ended it.
  int Run(const std::string& arguments) {
    std::string command = "'" + (tarpan::test::BinaryDir() / "bin" / "register").string() + "' " + arguments +
                          " >'" + (dir_ / "out").string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(dir_ / "out");
    std::ostringstream text;
    text << in.rdbuf();
    output_ = text.str();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output_;
};

TEST_F(RegisterToolTest, RegistersAndUnregistersAModule) {
  std::string module = "'" + GreeterModule().string() + "'";
  ASSERT_EQ(Run(module), 0) << output_;
  EXPECT_NE(output_.find("Registered"), std::string::npos) << output_;
  EXPECT_TRUE(RegKeyExists(ClassKey() + "\\InprocServer32"));
  ASSERT_EQ(Run(module + " --unregister"), 0) << output_;
  EXPECT_NE(output_.find("Unregistered"), std::string::npos) << output_;
  EXPECT_FALSE(RegKeyExists(ClassKey()));
}

TEST_F(RegisterToolTest, FailuresGiveTheNumberAndText) {
  // The same two modules fail in RegisteringAModuleNeedsItsEntryPoints with CO_E_DLLNOTFOUND and
  // CO_E_ERRORINDLL. These are the numbers of those errors as the tool prints them.
  const std::pair<std::string, std::string> cases[] = {
      {"'" + (dir_ / "missing.so").string() + "'", "0x800401F8"},
      {"'" + TypeLibOnlyModule().string() + "'", "0x800401F9"},
  };
  for (const auto& [arguments, number] : cases) {
    EXPECT_EQ(Run(arguments), 1) << arguments;
    EXPECT_NE(output_.find(number), std::string::npos) << output_;
  }
  // Exit code 2 stands for a wrong number of modules on the command line, apart from the 1 of a
  // registration that was tried and failed.
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("a.so b.so"), 2);
}

}  // namespace
}  // namespace automation
