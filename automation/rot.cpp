// The process's running-object table.
//
// The table is never destroyed: objects still registered at exit are not released, since the
// modules holding their code may already be gone.
#include "automation/rot.h"

#include <map>
#include <mutex>

#include "automation/component.h"

namespace automation {

namespace {

struct Entry {
  Guid clsid;
  ComPtr<IUnknown> object;
};

struct RunningObjects {
  std::mutex mutex;
  uint32_t nextCookie = 1;
  std::map<uint32_t, Entry> entries;  // by cookie, so the newest registration comes last
};

RunningObjects& Table() {
  static RunningObjects* table = new RunningObjects;
  return *table;
}

}  // namespace

HRESULT RegisterActiveObject(const Guid& clsid, IUnknown* object, uint32_t* cookie) {
  if (!object || !cookie) return E_POINTER;
  RunningObjects& t = Table();
  std::lock_guard lock(t.mutex);
  *cookie = t.nextCookie++;
  t.entries.emplace(*cookie, Entry{clsid, ComPtr<IUnknown>(object)});
  return S_OK;
}

HRESULT RevokeActiveObject(uint32_t cookie) {
  ComPtr<IUnknown> released;  // released after the lock, in case its destructor calls back
  RunningObjects& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(cookie);
  if (it == t.entries.end()) return E_INVALIDARG;
  released = std::move(it->second.object);
  t.entries.erase(it);
  return S_OK;
}

HRESULT GetActiveObject(const Guid& clsid, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  RunningObjects& t = Table();
  std::lock_guard lock(t.mutex);
  for (auto it = t.entries.rbegin(); it != t.entries.rend(); ++it) {
    if (it->second.clsid != clsid) continue;
    *out = ComPtr<IUnknown>(it->second.object).Detach();
    return S_OK;
  }
  return MK_E_UNAVAILABLE;
}

LateBound GetActiveLateBound(std::u16string_view progId) {
  Guid clsid;
  ComPtr<IUnknown> object;
  if (Failed(CLSIDFromProgID(progId, &clsid)) || Failed(GetActiveObject(clsid, object.Put()))) {
    ClearErrorInfo();
    return LateBound();
  }
  return LateBound(object.As<IDispatch>());
}

}  // namespace automation
