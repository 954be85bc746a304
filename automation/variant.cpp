// Variant construction, copy, reference resolution.
#include "automation/variant.h"

#include <stdexcept>

#include "automation/dispatch.h"
#include "automation/safearray.h"

namespace automation {

// Builds, copies, releases and dereferences tagged values whose union may own a string, an array
// or a counted interface pointer. The header's inline members deal with plain bits and call
// Release and CopyOwned only when OwnsResource() holds, so neither meets a by-reference value. The
// factories start from an Empty variant and then set its tag and value. Reading through a
// reference takes two steps: Resolved() walks the Variant references, then HeldArray or
// CopyResolved reads the typed pointer it ends on.
static_assert(sizeof(String) == sizeof(int64_t), "a moved variant hands on its string as 8 bytes");

// ByRef does not show in the name: a Long by reference is 0x4003, which BaseType masks to 3. The
// Array test comes first because that mask also drops the array flag and would name the element
// type.
const char* VarTypeName(VarType t) {
  if (HasFlag(t, VarType::Array)) return "Array";
  switch (BaseType(t)) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::I2:
      return "Integer";
    case VarType::I4:
      return "Long";
    case VarType::R4:
      return "Single";
    case VarType::R8:
      return "Double";
    case VarType::Currency:
      return "Currency";
    case VarType::Date:
      return "Date";
    case VarType::String:
      return "String";
    case VarType::Object:
      return "Object";
    case VarType::Error:
      return "Error";
    case VarType::Bool:
      return "Boolean";
    case VarType::Variant:
      return "Variant";
    case VarType::Unknown:
      return "Unknown";
    case VarType::I1:
      return "SByte";
    case VarType::UI1:
      return "Byte";
    default:
      return "Unknown type";
  }
}

// The union starts with i8 live, so the string is constructed in place; an assignment would act on
// a String that was never constructed.
Variant::Variant(String v) : type_(VarType::String) { new (&value_.str) String(std::move(v)); }

Variant::Variant(IDispatch* object) : type_(VarType::Object) {
  value_.disp = object;
  if (object) object->AddRef();
}

Variant::Variant(SafeArray&& array) : Variant(std::make_unique<SafeArray>(std::move(array))) {}

Variant::Variant(std::unique_ptr<SafeArray> array) {
  if (!array) return;
  // Read before release(), which leaves the unique_ptr null.
  type_ = VarType::Array | array->ElementType();
  value_.array = array.release();
}

Variant Variant::Null() {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

Variant Variant::Error(int32_t code) {
  Variant v;
  v.type_ = VarType::Error;
  v.value_.scode = code;
  return v;
}

Variant Variant::Currency(int64_t scaled) {
  Variant v;
  v.type_ = VarType::Currency;
  v.value_.cy = scaled;
  return v;
}

Variant Variant::Date(double serial) {
  Variant v;
  v.type_ = VarType::Date;
  v.value_.r8 = serial;
  return v;
}

Variant Variant::UnknownObject(IUnknown* object) {
  Variant v;
  v.type_ = VarType::Unknown;
  v.value_.unk = object;
  if (object) object->AddRef();
  return v;
}

Variant Variant::Reference(VarType type, void* target) {
  Variant v;
  v.type_ = type | VarType::ByRef;
  v.value_.ref = target;
  return v;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying first keeps `other` readable even when it lives inside the array that Clear() frees,
    // and a copy that throws leaves this variant unchanged. MoveFrom then empties `copy`, so its
    // destructor releases nothing.
    Variant copy(other);
    Clear();
    MoveFrom(copy);
  }
  return *this;
}

void Variant::Release() noexcept {
  if (IsArray()) {
    delete value_.array;
  } else if (type_ == VarType::String) {
    value_.str.~String();
  } else if (type_ == VarType::Object) {
    if (value_.disp) value_.disp->Release();
  } else if (type_ == VarType::Unknown) {
    if (value_.unk) value_.unk->Release();
  }
}

void Variant::CopyOwned(const Variant& other) {
  type_ = other.type_;
  if (other.IsArray()) {
    value_.array = new SafeArray(*other.value_.array);
  } else if (type_ == VarType::String) {
    new (&value_.str) String(other.value_.str);
  } else if (type_ == VarType::Object) {
    value_.disp = other.value_.disp;
    if (value_.disp) value_.disp->AddRef();
  } else {
    // Only Unknown is left here, given the OwnsResource() check in the copy constructor; another
    // owning type would need its own branch.
    value_.unk = other.value_.unk;
    if (value_.unk) value_.unk->AddRef();
  }
}

// A null target ends the walk at the reference itself, so callers still have to test IsByRef() and
// the pointer.
const Variant& Variant::FollowReferences() const {
  const Variant* v = this;
  while (v->type_ == (VarType::Variant | VarType::ByRef) && v->value_.ref)
    v = static_cast<const Variant*>(v->value_.ref);
  return *v;
}

SafeArray* Variant::HeldArray() const {
  const Variant& r = Resolved();
  if (!r.IsArray()) return nullptr;
  if (!r.IsByRef()) return r.value_.array;
  return r.value_.ref ? *static_cast<SafeArray**>(r.value_.ref) : nullptr;
}

Variant Variant::CopyResolved() const {
  const Variant& r = Resolved();
  if (!r.IsByRef()) return r;
  void* p = r.value_.ref;
  if (!p) return Variant();
  VarType t = BaseType(r.type_);
  if (HasFlag(r.type_, VarType::Array)) {
    SafeArray* a = *static_cast<SafeArray**>(p);
    return a ? Variant(std::make_unique<SafeArray>(*a)) : Variant();
  }
  switch (t) {
    case VarType::I1:
      return Variant(*static_cast<int8_t*>(p));
    case VarType::UI1:
      return Variant(*static_cast<uint8_t*>(p));
    case VarType::I2:
      return Variant(*static_cast<int16_t*>(p));
    case VarType::I4:
      return Variant(*static_cast<int32_t*>(p));
    case VarType::R4:
      return Variant(*static_cast<float*>(p));
    case VarType::R8:
      return Variant(*static_cast<double*>(p));
    case VarType::Currency:
      return Currency(*static_cast<int64_t*>(p));
    case VarType::Date:
      return Date(*static_cast<double*>(p));
    case VarType::String:
      return Variant(*static_cast<String*>(p));
    case VarType::Bool:
      // Any nonzero value counts as true and is stored as -1, so a referenced 1 comes back as -1.
      return Variant(*static_cast<int16_t*>(p) != 0);
    case VarType::Error:
      return Error(*static_cast<int32_t*>(p));
    case VarType::Object:
      return Variant(*static_cast<IDispatch**>(p));
    case VarType::Unknown:
      return UnknownObject(*static_cast<IUnknown**>(p));
    default:
      return Variant();
  }
}

std::unique_ptr<SafeArray> Variant::TakeArray() {
  if (!IsArray() || IsByRef()) return nullptr;
  std::unique_ptr<SafeArray> a(value_.array);
  // The tag is reset by hand because Clear() would delete the array that `a` now owns.
  type_ = VarType::Empty;
  value_.i8 = 0;
  return a;
}

}  // namespace automation
