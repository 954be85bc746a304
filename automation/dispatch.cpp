// TypeInfo lookups.
#include "automation/dispatch.h"

#include <algorithm>

namespace automation {

namespace {
// Folds A to Z only, so no locale is read and letters outside ASCII must match exactly.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsIgnoringCase(std::u16string_view a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Going through unsigned char keeps a byte above 0x7F from sign-extending: 0xE9 compares as
  // U+00E9, not U+FFE9.
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool EqualsExactly(std::u16string_view a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != static_cast<unsigned char>(b[i])) return false;
  return true;
}
}  // namespace

TypeInfo::TypeInfo(std::string name, Guid iid, std::string help, std::vector<MemberInfo> members)
    : name_(std::move(name)), iid_(iid), help_(std::move(help)), members_(std::move(members)) {}

HRESULT TypeInfo::IdOfName(std::u16string_view name, DispId* id) const {
  // A full exact pass comes first, so with "item" declared before "Item", asking for "Item" still
  // finds the second.
  for (const MemberInfo& m : members_)
    if (EqualsExactly(name, m.name)) return *id = m.id, S_OK;
  for (const MemberInfo& m : members_)
    if (EqualsIgnoringCase(name, m.name)) return *id = m.id, S_OK;
  *id = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

// Members may share an id, as a property's get and put do, so `kind` decides between them. A put
// request never falls back to a get.
const MemberInfo* TypeInfo::Find(DispId id, InvokeKind kind) const {
  const MemberInfo* fallback = nullptr;
  for (const MemberInfo& m : members_) {
    if (m.id != id) continue;
    if (Includes(kind, m.kind)) return &m;
    // A method call may read a property and a property read may call a method.
    bool readLike = Includes(kind, InvokeKind::Method) || Includes(kind, InvokeKind::PropertyGet);
    bool memberReadLike = m.kind == InvokeKind::Method || m.kind == InvokeKind::PropertyGet;
    // Only remembered, not returned, because a later member may match `kind` directly.
    if (readLike && memberReadLike && !fallback) fallback = &m;
  }
  return fallback;
}

}  // namespace automation
