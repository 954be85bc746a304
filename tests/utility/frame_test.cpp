// The server frame through the built module's entry points: class objects, creation and
// aggregation, the lock count, the error convention and the support query, the type library
// and the version record.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "automation/error.h"
#include "tests/utility/corvid_module.h"
#include "utility/corvid.h"
#include "utility/frame.h"

namespace corvid {
namespace {

using automation::ComPtr;
using automation::IClassFactory;
using automation::IUnknown;
using test::CorvidModule;
namespace ah = automation;

// A minimal outer object for aggregation.
class Outer : public ah::Object<Outer, ah::IDispatch> {
  // The aggregation cases hand this object over as the outer pointer and make no dispatch call on
  // it themselves, so these members can answer E_NOTIMPL.
  HRESULT GetTypeInfoCount(uint32_t*) override { return ah::E_NOTIMPL; }
  HRESULT GetTypeInfo(const TypeInfo**) override { return ah::E_NOTIMPL; }
  HRESULT GetIDsOfNames(std::u16string_view, ah::DispId*) override { return ah::E_NOTIMPL; }
  HRESULT Invoke(ah::DispId, ah::InvokeKind, std::span<Variant>, Variant*) override { return ah::E_NOTIMPL; }
};

TEST(ClassObject, UnknownClassIsNotAvailableAndLeavesNoObject) {
  // A non-null start value proves that the failing call writes null. Had it begun as nullptr, an
  // untouched out pointer would pass as well.
  void* out = reinterpret_cast<void*>(1);
  Guid unknown = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000199}");
  EXPECT_EQ(CorvidModule::Get().getClassObject(unknown, IClassFactory::kIID, &out),
            ah::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // The class is a known one here, so the null out pointer alone causes E_POINTER.
  EXPECT_EQ(CorvidModule::Get().getClassObject(kClsidFenString, IClassFactory::kIID, nullptr), ah::E_POINTER);
}

TEST(ClassObject, IsCreatedOnceAndShared) {
  // Both references are held at once, so equal addresses below cannot come from a freed class
  // object whose memory was used again.
  ComPtr<IClassFactory> first, second;
  ASSERT_EQ(CorvidModule::Get().getClassObject(kClsidFenString, IClassFactory::kIID, first.PutVoid()),
            ah::S_OK);
  ASSERT_EQ(CorvidModule::Get().getClassObject(kClsidFenString, IUnknown::kIID, second.PutVoid()), ah::S_OK);
  // The two requests named different interfaces. COM identity is defined on IUnknown, so both
  // pointers are brought to that type before they are compared.
  EXPECT_EQ(static_cast<IUnknown*>(first.Get()), static_cast<IUnknown*>(second.Get()));
}

struct AggregationCase {
  const char* name;
  Guid clsid;
  Guid iid;
  // Result of Create when an outer object is passed, for this class and this requested interface.
  HRESULT expected;
};

class Aggregation : public testing::TestWithParam<AggregationCase> {};

TEST_P(Aggregation, FollowsTheClassRule) {
  const AggregationCase& c = GetParam();
  ComPtr<ah::IDispatch> outer = ah::MakeObject<Outer>();
  void* inner = nullptr;
  HRESULT hr = CorvidModule::Get().Create(c.clsid, outer.Get(), c.iid, &inner);
  // A build may leave classes out. Such a row is skipped, while a wrong aggregation answer from a
  // class that is present still fails.
  if (hr == ah::CLASS_E_CLASSNOTAVAILABLE) GTEST_SKIP() << c.name << " is not in this build";
  EXPECT_EQ(hr, c.expected);
  // The out pointer must be null exactly when creation failed, which checks both directions in one
  // comparison.
  EXPECT_EQ(inner == nullptr, ah::Failed(hr));
  // Create returns an owned reference in a raw pointer, so it is released by hand. The cast from
  // void* is valid because the rows that expect success ask for IUnknown.
  if (inner) static_cast<IUnknown*>(inner)->Release();
}

// The two FenCollection rows differ just in the requested interface: with an outer, creation must
// ask for IUnknown, and asking for kIidFenCollection directly is refused. The index in the test
// name keeps these rows apart, as FenCollection2 and FenCollection3; GoogleTest requires unique
// names.
INSTANTIATE_TEST_SUITE_P(
    Classes, Aggregation,
    testing::Values(AggregationCase{"FenString", kClsidFenString, IUnknown::kIID, ah::CLASS_E_NOAGGREGATION},
                    AggregationCase{"FenArray", kClsidFenArray, IUnknown::kIID, ah::CLASS_E_NOAGGREGATION},
                    AggregationCase{"FenCollection", kClsidFenCollection, IUnknown::kIID, ah::S_OK},
                    AggregationCase{"FenCollection", kClsidFenCollection, kIidFenCollection,
                                    ah::CLASS_E_NOAGGREGATION},
                    AggregationCase{"FenCollectionCell", kClsidFenCollectionCell, IUnknown::kIID, ah::S_OK}),
    [](const auto& test) { return std::string(test.param.name) + std::to_string(test.index); });

TEST(LockCount, KeepsTheModuleWhileObjectsClassObjectsOrLocksLive) {
  const CorvidModule& module = CorvidModule::Get();
  // The module is shared by the whole process, so this baseline fails if a test that ran earlier
  // in it left an object or lock behind.
  ASSERT_EQ(module.canUnloadNow(), ah::S_OK);
  ComPtr<IFenString> fen;
  ASSERT_EQ(module.Create(kClsidFenString, nullptr, IFenString::kIID, fen.PutVoid()), ah::S_OK);
  EXPECT_EQ(module.canUnloadNow(), ah::S_FALSE);
  fen.Reset();
  EXPECT_EQ(module.canUnloadNow(), ah::S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(module.getClassObject(kClsidFenString, IClassFactory::kIID, factory.PutVoid()), ah::S_OK);
  EXPECT_EQ(module.canUnloadNow(), ah::S_FALSE) << "a client holds the class object";
  // The lock is taken before the class object is released, so the next S_FALSE can come from the
  // lock alone.
  factory->LockServer(true);
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), ah::S_FALSE) << "LockServer holds the module";
  // The lock outlives the pointer it was taken through, so a newly fetched class object can undo
  // it. The new reference counts too and must go before the module reports S_OK.
  ASSERT_EQ(module.getClassObject(kClsidFenString, IClassFactory::kIID, factory.PutVoid()), ah::S_OK);
  factory->LockServer(false);
  factory.Reset();
  EXPECT_EQ(module.canUnloadNow(), ah::S_OK);
}

TEST(LockCount, FailedQueryDestroysTheNewObject) {
  void* out = nullptr;
  // FenString does not offer the FenArray interface, so the query on the new object fails. The
  // S_OK from canUnloadNow below shows that this object no longer counts.
  EXPECT_EQ(CorvidModule::Get().Create(kClsidFenString, nullptr, kIidFenArray, &out), ah::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CorvidModule::Get().canUnloadNow(), ah::S_OK);
}

TEST(ErrorConvention, FailingFenStringMemberRaisesUnderItsProgId) {
  ComPtr<IFenString> fen;
  ASSERT_EQ(CorvidModule::Get().Create(kClsidFenString, nullptr, IFenString::kIID, fen.PutVoid()), ah::S_OK);
  // The text "caret" cannot be converted to a number, which makes Trim fail on its caret argument.
  Variant notANumber(String(u"caret"));
  String result;
  HRESULT hr = fen->Trim(String(u" a "), String(u" "), corvidTrim, &notANumber, &result);
  EXPECT_EQ(hr, ah::DISP_E_TYPEMISMATCH);
  std::optional<ah::ErrorInfo> info = ah::TakeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, String(u"Corvid.FenString.1"));
  EXPECT_EQ(info->description, String(u"Method failed:\n\t'CorvidLib.FenString.Trim'"));
  // The null interface id means that the error is not tied to a particular interface.
  EXPECT_TRUE(info->iid.IsNull());

  // The same convention seen late-bound: the failing HRESULT arrives as an AutomationError that
  // carries the source and description.
  ah::LateBound late(fen.As<ah::IDispatch>());
  try {
    late.Call(u"Left", String(u"a.b"), String(u"."));
    EXPECT_FALSE(ah::TakeErrorInfo()) << "a success leaves no error information";
    late.Call(u"Filter", String(u"a"), String(u"a"), false, String(u"caret"));
    // Reached if Filter returns normally. FAIL records the failure and leaves the test function.
    FAIL() << "Filter with a text caret did not fail";
  } catch (const ah::AutomationError& e) {
    EXPECT_EQ(e.Source(), String(u"Corvid.FenString.1"));
    EXPECT_EQ(e.Description(), String(u"Method failed:\n\t'CorvidLib.FenString.Filter'"));
  }
}

TEST(ErrorConvention, SupportQueryAnswersForTheOwnInterfaceOnly) {
  ComPtr<IFenString> fen;
  ASSERT_EQ(CorvidModule::Get().Create(kClsidFenString, nullptr, IFenString::kIID, fen.PutVoid()), ah::S_OK);
  EXPECT_TRUE(ah::SupportsErrorInfo(fen.Get(), IFenString::kIID));
  EXPECT_FALSE(ah::SupportsErrorInfo(fen.Get(), ah::IDispatch::kIID));
}

struct MethodErrorCase {
  CorvidClass cls;
  // The member name brings its own closing quote, as in "Find'", because the suffix has to follow
  // that quote in the finished description.
  const char* member;
  const char* suffix;
  const char16_t* description;
  const char16_t* source;
};

class MethodError : public testing::TestWithParam<MethodErrorCase> {};

TEST_P(MethodError, InstallsTheDescriptionAndSource) {
  const MethodErrorCase& c = GetParam();
  // ReportMethodError hands back the code it was given, so a failing member can report and return
  // in one statement.
  EXPECT_EQ(ReportMethodError(c.cls, c.member, corvidErrElementNotFound, c.suffix), corvidErrElementNotFound);
  std::optional<ah::ErrorInfo> info = ah::TakeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->description, String(c.description));
  EXPECT_EQ(info->source, String(c.source));
  EXPECT_TRUE(info->helpFile.IsEmpty());
  EXPECT_EQ(info->helpContext, 0u);
}

// An empty suffix ends the description at the quote; the other two append a blank line and a
// reason, such as "- Element not found.".
INSTANTIATE_TEST_SUITE_P(
    Suffixes, MethodError,
    testing::Values(
        MethodErrorCase{CorvidClass::FenArray, "QuickSort'", "",
                        u"Method failed:\n\t'CorvidLib.FenArray.QuickSort'", u"Corvid.FenArray.1"},
        MethodErrorCase{CorvidClass::FenCollection, "Find'", kSuffixElementNotFound,
                        u"Method failed:\n\t'CorvidLib.FenCollection.Find'\n\n- Element not found.",
                        u"Corvid.FenCollection.1"},
        MethodErrorCase{CorvidClass::FenCollection, "Item'", kSuffixAmbiguousName,
                        u"Method failed:\n\t'CorvidLib.FenCollection.Item'\n\n- Ambiguous name detected.",
                        u"Corvid.FenCollection.1"}));

TEST(TypeLibrary, DescribesCorvidLibWithItsClassesInTableOrder) {
  const ah::TypeLib* lib = nullptr;
  ASSERT_EQ(CorvidModule::Get().getTypeLib(&lib), ah::S_OK);
  EXPECT_EQ(lib->name, "CorvidLib");
  EXPECT_EQ(lib->id, kLibIdCorvidLib);
  EXPECT_EQ(std::make_pair(lib->major, lib->minor), std::make_pair(uint16_t{1}, uint16_t{0}));
  EXPECT_EQ(lib->lcid, 0x409u);
  // The full order of the classes; a build may hold a subset. The index moves forward and never
  // back: FenString then FenArray takes it from 0 to 2, whereas FenCollection after FenArray would
  // run it to 4 and fail.
  const char* order[] = {"FenString", "FenCollection", "FenArray", "FenCollectionCell"};
  size_t next = 0;
  for (const ah::CoClassInfo& c : lib->classes) {
    while (next < 4 && c.name != order[next]) ++next;
    ASSERT_LT(next, 4u) << c.name << " out of order";
    EXPECT_EQ(c.help, c.name + " Class");
    // Stops the test before the next line dereferences a null interface.
    ASSERT_TRUE(c.defaultInterface);
    EXPECT_EQ(c.defaultInterface->Help(), "I" + c.name + " Interface");
  }
  ASSERT_TRUE(lib->FindClass(kClsidFenString));
  const TypeInfo* fen = lib->FindInterface(kIidFenString);
  ASSERT_TRUE(fen);
  // A vector keeps declaration order, so the comparison covers the order of the members as well as
  // their names and dispatch ids.
  std::vector<std::pair<std::string, ah::DispId>> members;
  for (const ah::MemberInfo& m : fen->Members()) members.emplace_back(m.name, m.id);
  EXPECT_EQ(members,
            (std::vector<std::pair<std::string, ah::DispId>>{
                {"Trim", 1}, {"Left", 2}, {"Right", 3}, {"Repl", 4}, {"Filter", 5}, {"Filter1", 6}}));
  // Constants of the enums are gathered under their bare names. A name that is absent reads as 0
  // through operator[], which fails the comparisons below.
  std::map<std::string, int32_t> values;
  for (const ah::EnumInfo& e : lib->enums)
    for (const auto& [name, value] : e.members) values[name] = value;
  EXPECT_EQ(lib->enums.size(), 6u);
  EXPECT_EQ(values["corvidSortedDesc"], 16);
  // 0x8002802B does not fit a positive int32_t, so the expected value is the negative number
  // -2147319765.
  EXPECT_EQ(values["corvidErrElementNotFound"], static_cast<int32_t>(0x8002802B));
}

// The contents of the ELF section `name` of a 64-bit shared object.
std::string ElfSection(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or unreadable file gives an empty image and ends here with an empty result.
  if (image.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr header;
  // Headers are copied out with memcpy because the string's bytes need not be aligned for the ELF
  // structures.
  std::memcpy(&header, image.data(), sizeof header);
  auto section = [&](size_t i) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + i * sizeof s, sizeof s);
    return s;
  };
  // e_shstrndx is the index of the section that holds the names of the sections.
  Elf64_Shdr names = section(header.e_shstrndx);
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr s = section(i);
    // sh_name is an offset into that name table, where names end in a NUL, so the comparison reads
    // exactly one name. The result takes sh_size bytes and may itself contain NULs.
    if (image.c_str() + names.sh_offset + s.sh_name == name) return image.substr(s.sh_offset, s.sh_size);
  }
  return {};
}

TEST(VersionRecord, IsReadableFromTheModuleFile) {
  std::istringstream record(ElfSection(tarpan::test::ModulePath("corvid"), "tarpan_version"));
  std::map<std::string, std::string> fields;
  // The record is read as lines of name=value, split at the first '=', so a value may contain
  // further ones. Lines without '=' are ignored. "InternalName=corvid" becomes the field
  // InternalName with the value corvid.
  for (std::string line; std::getline(record, line, '\n');)
    if (size_t eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  // A field that is absent reads as an empty string and fails its comparison, which also covers a
  // module without the section.
  EXPECT_EQ(fields["FileVersion"], "2.0.0.19");
  EXPECT_EQ(fields["ProductVersion"], "2.0.0.19");
  EXPECT_EQ(fields["FileDescription"], "corvid module");
  EXPECT_EQ(fields["ProductName"], "corvid module");
  EXPECT_EQ(fields["InternalName"], "corvid");
  EXPECT_EQ(fields["OriginalFilename"], "libcorvid.so");
}

}  // namespace
}  // namespace corvid
