// The test component module: one class (TestGreeter) with a method, a property and an event,
// its own lock count, a type library and the five entry points of a component module.
#include "tests/automation/component/greeter.h"

#include "automation/component.h"
#include "automation/events.h"
#include "automation/registry.h"
#include "automation/typelib.h"

namespace greeter {
namespace {

// Shared by the Greeter objects and the class factories; DllCanUnloadNow answers from it.
ModuleLockCount g_locks;
const char kModuleAnchor = 0;  // an address inside this module, for ModulePathOf

// Built on the first call and kept from then on, so its address can be stored in Library() and
// serve as DispatchImpl's source of type information.
const TypeInfo& GreeterInfo() {
  static const TypeInfo info = TypeInfoBuilder<IGreeter>("IGreeter", IGreeter::kIID, "IGreeter Interface")
                                   .Method<&IGreeter::Greet>("Greet", 1, {Required("Name")})
                                   .Get<&IGreeter::get_Greetings>("Greetings", 2)
                                   .Build();
  return info;
}

const TypeInfo& EventsInfo() {
  // Written out by hand, as the events have no C++ interface here from which a builder could take
  // the signature.
  static const TypeInfo info(
      "IGreeterEvents", kGreeterEventsIid, "IGreeterEvents Interface",
      {MemberInfo{"Greeted", kGreetedEvent, InvokeKind::Method, {Required("Text")}, "", false, nullptr}});
  return info;
}

const TypeLib& Library() {
  static const TypeLib lib{
      kGreeterLibId,
      1,
      0,
      0,
      "GreeterLib",
      "Tarpan Test Greeter 1.0",
      "",
      {&GreeterInfo(), &EventsInfo()},
      {CoClassInfo{"TestGreeter", kGreeterClsid, kDescription, &GreeterInfo(), &EventsInfo()}},
      {EnumInfo{"greeterMood", {{"greeterCalm", 0}, {"greeterCheerful", 1}}}}};
  return lib;
}

class Greeter : public Object<Greeter, DispatchImpl<IGreeter, &GreeterInfo>, IConnectionPointContainer> {
 public:
  // The count goes up before the event, so a sink that reads Greetings already sees this greeting,
  // and it stays up when Raise fails. `result` is written only on success.
  HRESULT Greet(const String& name, String* result) override {
    String text = String(u"Hello, ") + name + String(u"!");
    ++greetings_;
    Variant args[] = {Variant(text)};
    HRESULT hr = events_.Raise(kGreetedEvent, args);
    if (Succeeded(hr)) *result = text;
    return hr;
  }
  // The assignment binds tighter than the comma, so the value is stored and S_OK is returned.
  HRESULT get_Greetings(int32_t* result) override { return *result = greetings_, S_OK; }
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    return events_.Find(iid, out);
  }

 private:
  // Declared first and therefore destroyed last of these members, after the event source has gone.
  ModuleLock lock_{g_locks};
  EventSource events_{static_cast<IGreeter*>(this), kGreeterEventsIid};
  int32_t greetings_ = 0;
};

// Registering and unregistering both work from this table, so a class added here is covered by
// both.
const ClassRegistration kClasses[] = {
    {kGreeterClsid, kProgId, kVersionIndependentProgId, kDescription, "Apartment", kGreeterLibId}};

}  // namespace
}  // namespace greeter

using namespace greeter;

COMPONENT_ENTRY HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid, void** out) {
  // `out` is tested before it is cleared; clearing it first means an unknown class leaves a null
  // pointer, not the caller's old value.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kGreeterClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return MakeObject<ClassFactory<Greeter>>(g_locks)->QueryInterface(iid, out);
}

// S_FALSE is a success code too, so a caller must compare with S_OK rather than test for failure.
COMPONENT_ENTRY HRESULT DllCanUnloadNow() { return g_locks.CanUnload() ? S_OK : S_FALSE; }

COMPONENT_ENTRY HRESULT DllRegisterServer() {
  std::filesystem::path self = ModulePathOf(&kModuleAnchor);
  RegistryTransaction tx;
  HRESULT hr = RegisterClasses(kClasses, self);
  // The type library is registered only after the classes succeeded.
  if (Succeeded(hr)) hr = RegisterTypeLib(Library(), self, self.parent_path());
  HRESULT written = tx.Commit();
  // An error from registering takes precedence over one from the commit.
  return Failed(hr) ? hr : written;
}

COMPONENT_ENTRY HRESULT DllUnregisterServer() {
  RegistryTransaction tx;
  UnregisterClasses(kClasses);
  const TypeLib& lib = Library();
  // The key comes from the same Library() object that DllRegisterServer registers, so both name
  // the same library version.
  UnRegisterTypeLib(lib.id, lib.major, lib.minor, lib.lcid);
  tx.Commit();
  return S_OK;
}

// Hands out the module's own static object: the caller must not free it or use it after the module
// is unloaded.
COMPONENT_ENTRY HRESULT DllGetTypeLib(const TypeLib** out) {
  if (!out) return E_POINTER;
  *out = &Library();
  return S_OK;
}
