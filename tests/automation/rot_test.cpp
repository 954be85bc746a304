// The running-object table: registration holds the object, lookup finds the newest of a
// class, revocation releases it, and a ProgID reaches the running object late-bound.
#include "automation/rot.h"

#include <gtest/gtest.h>

#include "automation/registry.h"
#include "tests/support/support.h"

namespace automation {
namespace {

// Enters small App objects in the table under kAppClsid and watches from outside how long they
// live: App sets the bool it is given when built and clears it when destroyed. The table outlasts
// a single test, so each test revokes its cookies before it ends; a leftover entry would answer
// the next lookup of the same class. The last test adds a registry entry that leads from a ProgID
// to that class id.
const Guid kAppClsid = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E31}");

struct IApp : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E32}");
  virtual HRESULT get_Name(String* result) = 0;
};

// DispatchImpl takes the address of this function as a template argument, and the static is built
// once, on the first call.
const TypeInfo& AppInfo() {
  static const TypeInfo info =
      TypeInfoBuilder<IApp>("IApp", IApp::kIID).Get<&IApp::get_Name>("Name", 1).Build();
  return info;
}

class App : public Object<App, DispatchImpl<IApp, &AppInfo>> {
 public:
  // alive is kept as a bare pointer and written in the destructor, so the bool must outlive the
  // object.
  App(String name, bool* alive) : name_(std::move(name)), alive_(alive) { *alive_ = true; }
  ~App() override { *alive_ = false; }
  HRESULT get_Name(String* result) override { return *result = name_, S_OK; }

 private:
  String name_;
  bool* alive_;
};

TEST(RunningObjectTable, HoldsTheObjectWhileRegistered) {
  bool alive = false;
  uint32_t cookie = 0;
  {
    ComPtr<App> app = MakeObject<App>(u"first", &alive);
    ASSERT_EQ(RegisterActiveObject(kAppClsid, static_cast<IApp*>(app.Get()), &cookie), S_OK);
  }
  // The local reference ended with the block, so the table's own is what keeps the object alive.
  EXPECT_TRUE(alive);
  ComPtr<IUnknown> found;
  ASSERT_EQ(GetActiveObject(kAppClsid, found.Put()), S_OK);
  EXPECT_TRUE(found.As<IApp>());
  // This reference has to go before the revocation, or the object would survive it and alive would
  // stay true.
  found.Reset();
  ASSERT_EQ(RevokeActiveObject(cookie), S_OK);
  EXPECT_FALSE(alive);
  EXPECT_EQ(GetActiveObject(kAppClsid, found.Put()), MK_E_UNAVAILABLE);
  // A cookie is good for one revocation.
  EXPECT_EQ(RevokeActiveObject(cookie), E_INVALIDARG);
}

TEST(RunningObjectTable, FindsTheNewestOfAClass) {
  bool aliveA = false, aliveB = false;
  ComPtr<App> a = MakeObject<App>(u"a", &aliveA), b = MakeObject<App>(u"b", &aliveB);
  uint32_t cookieA = 0, cookieB = 0;
  ASSERT_EQ(RegisterActiveObject(kAppClsid, static_cast<IApp*>(a.Get()), &cookieA), S_OK);
  ASSERT_EQ(RegisterActiveObject(kAppClsid, static_cast<IApp*>(b.Get()), &cookieB), S_OK);
  auto activeName = [] {
    ComPtr<IUnknown> found;
    if (Failed(GetActiveObject(kAppClsid, found.Put()))) return String(u"none");
    String name;
    found.As<IApp>()->get_Name(&name);
    return name;
  };
  EXPECT_EQ(activeName(), String(u"b"));
  ASSERT_EQ(RevokeActiveObject(cookieB), S_OK);
  EXPECT_EQ(activeName(), String(u"a"));
  ASSERT_EQ(RevokeActiveObject(cookieA), S_OK);
  EXPECT_EQ(activeName(), String(u"none"));
  // The class is not registered either, yet the null result pointer is what gets reported.
  EXPECT_EQ(GetActiveObject(Guid::Generate(), nullptr), E_POINTER);
}

TEST(RunningObjectTable, ProgIdAttachesToTheRunningObject) {
  tarpan::test::ScopedRegistry registry;
  ASSERT_EQ(RegSetValue("Test.Application\\CLSID", "", kAppClsid.ToString()), S_OK);
  // The ProgID is known here but nothing runs; the next one is not known at all. Both give an
  // empty LateBound.
  EXPECT_FALSE(GetActiveLateBound(u"Test.Application"));
  EXPECT_FALSE(GetActiveLateBound(u"Test.NoSuchApplication"));
  bool alive = false;
  ComPtr<App> app = MakeObject<App>(u"running", &alive);
  uint32_t cookie = 0;
  ASSERT_EQ(RegisterActiveObject(kAppClsid, static_cast<IApp*>(app.Get()), &cookie), S_OK);
  LateBound running = GetActiveLateBound(u"Test.Application");
  ASSERT_TRUE(running);
  EXPECT_EQ(running.Get(u"Name").Str(), String(u"running"));
  ASSERT_EQ(RevokeActiveObject(cookie), S_OK);
}

}  // namespace
}  // namespace automation
