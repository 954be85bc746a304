// Variant: the automation value, and VarType, its type tag.
//
// Invariants:
//  - The tag says which member of the value is live: Empty and Null carry nothing; Error holds an
//    error code (the missing-argument value is Error with DISP_E_PARAMNOTFOUND); Bool holds -1
//    for true and 0 for false; Currency is a 64-bit integer scaled by 10,000; Date is days since
//    1899-12-30 as a double; String, Object (IDispatch) and Unknown own their reference; an
//    Array (tag Array | element type) owns its SafeArray.
//  - With the ByRef flag the variant holds a pointer to storage of the tagged type owned by
//    someone else (int16_t*, String*, Variant*, SafeArray** ...): it never frees it.
//  - Copying a variant copies its value deeply (arrays are duplicated); Copy() keeps references
//    as references, CopyResolved() copies what they point at.
//
// Example:
//   Variant v = 12.5;                 // R8
//   Variant s = String(u"North");     // String
//   Variant m = Variant::Missing();   // an omitted optional argument
#pragma once

#include <cstdint>
#include <memory>

#include "automation/export.h"
#include "automation/hresult.h"
#include "automation/string.h"
#include "automation/unknown.h"

namespace automation {

struct IDispatch;
class SafeArray;

enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Bool = 11,
  Variant = 12,
  Unknown = 13,
  I1 = 16,
  UI1 = 17,
  TypeMask = 0x0FFF,
  Array = 0x2000,
  ByRef = 0x4000,
};

constexpr VarType operator|(VarType a, VarType b) {
  return static_cast<VarType>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}
constexpr VarType operator&(VarType a, VarType b) {
  return static_cast<VarType>(static_cast<uint16_t>(a) & static_cast<uint16_t>(b));
}
constexpr VarType BaseType(VarType t) { return t & VarType::TypeMask; }
constexpr bool HasFlag(VarType t, VarType flag) { return (t & flag) == flag; }

/// The text name of a type ("Integer", "String" ...), for messages.
AUTOMATION_API const char* VarTypeName(VarType t);

class AUTOMATION_API Variant {
 public:
  Variant() noexcept { value_.i8 = 0; }
  Variant(int8_t v) : type_(VarType::I1) { value_.i1 = v; }
  Variant(uint8_t v) : type_(VarType::UI1) { value_.ui1 = v; }
  Variant(int16_t v) : type_(VarType::I2) { value_.i2 = v; }
  Variant(int32_t v) : type_(VarType::I4) { value_.i4 = v; }
  Variant(float v) : type_(VarType::R4) { value_.r4 = v; }
  Variant(double v) : type_(VarType::R8) { value_.r8 = v; }
  Variant(bool v) : type_(VarType::Bool) { value_.b = v ? -1 : 0; }
  Variant(String v);
  Variant(const char16_t* v) : Variant(String(v)) {}
  Variant(std::u16string_view v) : Variant(String(v)) {}
  Variant(const char*) = delete;  // say String::FromUtf8 explicitly
  Variant(IDispatch* object);     // takes a new reference; nullptr gives an Object "Nothing"
  Variant(const ComPtr<IDispatch>& object) : Variant(object.Get()) {}
  Variant(SafeArray&& array);
  Variant(std::unique_ptr<SafeArray> array);

  static Variant Null();
  static Variant Error(int32_t code);
  static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
  static Variant Currency(int64_t scaledBy10000);
  static Variant Date(double serial);
  static Variant UnknownObject(IUnknown* object);
  /// A reference to `target`, which must outlive the variant. `type` is the referenced type
  /// (VarType::Variant for a Variant*, VarType::Array | element type for a SafeArray**).
  static Variant Reference(VarType type, void* target);
  static Variant Reference(Variant* target) { return Reference(VarType::Variant, target); }

  // Copies, moves and releases of values that own nothing stay inline: they run for every
  // value handed on; what owns a string, an object or an array goes out of line.
  Variant(const Variant& other) {
    if (other.OwnsResource())
      CopyOwned(other);
    else
      CopyBits(other);
  }
  Variant(Variant&& other) noexcept { MoveFrom(other); }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      Clear();
      MoveFrom(other);
    }
    return *this;
  }
  ~Variant() {
    if (OwnsResource()) Release();
  }

  VarType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == VarType::Empty; }
  bool IsNull() const noexcept { return type_ == VarType::Null; }
  bool IsMissing() const noexcept { return type_ == VarType::Error && value_.scode == DISP_E_PARAMNOTFOUND; }
  bool IsByRef() const noexcept { return HasFlag(type_, VarType::ByRef); }
  bool IsArray() const noexcept { return HasFlag(type_, VarType::Array); }

  /// The value this variant stands for: itself, or for a reference the referenced value
  /// (followed through Variant references). Never a reference.
  const Variant& Resolved() const {
    return type_ == (VarType::Variant | VarType::ByRef) ? FollowReferences() : *this;
  }
  /// A copy that keeps references as references.
  Variant Copy() const { return *this; }
  /// A copy of the referenced value (what VariantCopyInd does).
  Variant CopyResolved() const;
  void Clear() noexcept {
    if (OwnsResource()) Release();
    type_ = VarType::Empty;
    value_.i8 = 0;
  }

  // Typed access; the caller has checked Type(). No conversion happens here (see conversion.h).
  int8_t I1() const { return value_.i1; }
  uint8_t UI1() const { return value_.ui1; }
  int16_t I2() const { return value_.i2; }
  int32_t I4() const { return value_.i4; }
  float R4() const { return value_.r4; }
  double R8() const { return value_.r8; }
  int64_t CurrencyValue() const { return value_.cy; }
  double DateValue() const { return value_.r8; }
  bool BoolValue() const { return value_.b != 0; }
  int32_t ErrorCode() const { return value_.scode; }
  const String& Str() const { return value_.str; }
  String& Str() { return value_.str; }
  IDispatch* ObjectValue() const { return value_.disp; }
  IUnknown* UnknownValue() const { return value_.unk; }
  SafeArray* ArrayValue() const { return value_.array; }
  /// The array the resolved variant holds, by value or by reference; nullptr when it holds no
  /// array or refers to an array variable without storage.
  ///   const SafeArray* data = argument.HeldArray();
  SafeArray* HeldArray() const;
  void* RefTarget() const { return value_.ref; }

  /// Moves the array out of an Array variant (the variant becomes Empty).
  std::unique_ptr<SafeArray> TakeArray();

 private:
  /// True when the value holds a string, an object or an array of its own (not by reference).
  bool OwnsResource() const noexcept {
    if (IsByRef()) return false;
    return IsArray() || type_ == VarType::String || type_ == VarType::Object || type_ == VarType::Unknown;
  }
  /// Resolved() of a Variant reference.
  const Variant& FollowReferences() const;
  /// Frees or releases what the value owns (OwnsResource()); leaves the tag as it was.
  void Release() noexcept;
  /// The copy of an owning value: the string shared, the object referenced, the array copied.
  void CopyOwned(const Variant& other);
  void CopyBits(const Variant& other) noexcept {
    type_ = other.type_;
    value_.i8 = other.value_.i8;
  }
  // The value's bits change hands: a string is one pointer, so it moves as the other members do.
  void MoveFrom(Variant& other) noexcept {
    CopyBits(other);
    other.type_ = VarType::Empty;
    other.value_.i8 = 0;
  }

  VarType type_ = VarType::Empty;
  union Value {
    Value() : i8(0) {}
    ~Value() {}
    int8_t i1;
    uint8_t ui1;
    int16_t i2;
    int32_t i4;
    int64_t i8;
    float r4;
    double r8;
    int64_t cy;
    int16_t b;
    int32_t scode;
    String str;
    IDispatch* disp;
    IUnknown* unk;
    SafeArray* array;
    void* ref;
  } value_;
};

}  // namespace automation
