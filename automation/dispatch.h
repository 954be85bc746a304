// IDispatch and type information: each interface's members are declared once, in a TypeInfo
// built from the C++ interface's member-function pointers, which yields late-bound dispatch by
// name with no hand-written invoke switch.
//
// Invariants:
//  - Arguments travel in natural order (first argument first). For a property put the new value
//    is the last argument. An omitted optional argument is Variant::Missing(); trailing ones may
//    also simply be absent. An optional parameter with a default value receives the default.
//  - A member function is `HRESULT (I::*)(P1, ..., Pn)` or the same with one more trailing
//    pointer parameter, the result ("retval"): declared parameters == n means no result.
//  - Name lookup ignores case (an exact match is tried first); a member is found by its
//    dispatch id and invoke kind, where a method call may reach a property get and vice versa.
//  - Parameter types understood: Variant (const&), Variant* (in/out: the caller's referenced
//    variant when passed by reference), String (const&), int32_t, int16_t, double, bool, enums,
//    IDispatch*, SafeArray* / const SafeArray* (an array argument, also by reference),
//    SafeArray** (in/out array, by reference). Results: pointers to Variant, String, int32_t,
//    int16_t, double, bool, enums, IDispatch*, IUnknown*, SafeArray* (ownership passes).
//
// Example:
//   struct IGreeter : IDispatch {
//     using Base = IDispatch;
//     static constexpr Guid kIID = Guid::Parse("{...}");
//     virtual HRESULT Greet(const String& name, int32_t times, String* result) = 0;
//   };
//   const TypeInfo& GreeterInfo() {
//     static const TypeInfo info = TypeInfoBuilder<IGreeter>("IGreeter", IGreeter::kIID)
//         .Method<&IGreeter::Greet>("Greet", 1, {Required("Name"), Optional("Times", 1)})
//         .Build();
//     return info;
//   }
//   class Greeter : public Object<Greeter, DispatchImpl<IGreeter, &GreeterInfo>> { ... };
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/conversion.h"
#include "automation/error.h"
#include "automation/export.h"
#include "automation/safearray.h"
#include "automation/unknown.h"
#include "automation/variant.h"

namespace automation {

using DispId = int32_t;
constexpr DispId DISPID_VALUE = 0;
constexpr DispId DISPID_UNKNOWN = -1;
constexpr DispId DISPID_NEWENUM = -4;

/// Invoke kinds; a call may combine Method and PropertyGet.
enum class InvokeKind : uint16_t { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) {
  return static_cast<InvokeKind>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}
constexpr bool Includes(InvokeKind mask, InvokeKind k) {
  return (static_cast<uint16_t>(mask) & static_cast<uint16_t>(k)) != 0;
}

struct ParamInfo {
  std::string name;
  bool optional = false;
  Variant defaultValue = Variant::Missing();
};
inline ParamInfo Required(std::string name) { return {std::move(name), false, Variant::Missing()}; }
inline ParamInfo Optional(std::string name) { return {std::move(name), true, Variant::Missing()}; }
inline ParamInfo Optional(std::string name, Variant defaultValue) {
  return {std::move(name), true, std::move(defaultValue)};
}

struct MemberInfo;
using MemberInvoker = HRESULT (*)(void* self, const MemberInfo& member, std::span<Variant> args,
                                  Variant* result);

struct MemberInfo {
  std::string name;
  DispId id = 0;
  InvokeKind kind = InvokeKind::Method;
  std::vector<ParamInfo> params;
  std::string help;
  bool hasResult = false;
  MemberInvoker invoke = nullptr;
};

/// The members of one interface, in declaration (slot) order.
class AUTOMATION_API TypeInfo {
 public:
  TypeInfo(std::string name, Guid iid, std::string help, std::vector<MemberInfo> members);

  const std::string& Name() const { return name_; }
  const Guid& Iid() const { return iid_; }
  const std::string& Help() const { return help_; }
  const std::vector<MemberInfo>& Members() const { return members_; }

  /// The dispatch id of a member name: an exact match first, then ignoring case;
  /// DISP_E_UNKNOWNNAME when none.
  HRESULT IdOfName(std::u16string_view name, DispId* id) const;
  /// The member with this id that can serve `kind`; nullptr when none.
  const MemberInfo* Find(DispId id, InvokeKind kind) const;

 private:
  std::string name_;
  Guid iid_;
  std::string help_;
  std::vector<MemberInfo> members_;
};

struct IDispatch : IUnknown {
  using Base = IUnknown;
  static constexpr Guid kIID = Guid::Parse("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(const TypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(std::u16string_view name, DispId* id) = 0;
  /// Runs member `id`. On failure the member has left error information on the thread when it
  /// supports it (see error.h).
  virtual HRESULT Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) = 0;
};

namespace dispatch_detail {

template <class T>
using Bare = std::remove_cvref_t<T>;

// Converts one argument into the holder of parameter type T. An argument already of the
// parameter's type is taken as it is, so that a call with such arguments does not read the
// user's locale; every other argument goes through the general conversion.
template <class T, class = void>
struct Arg;

// Variants pass as the caller gave them (references included), without a copy: a data array
// of a million records must not be duplicated on the way in.
template <>
struct Arg<const Variant&> {
  const Variant* value = nullptr;
  HRESULT From(const Variant& a) { return value = &a, S_OK; }
  const Variant& Get() { return *value; }
};
template <>
struct Arg<Variant> : Arg<const Variant&> {};
template <>
struct Arg<Variant*> {
  Variant* target = nullptr;
  HRESULT From(Variant& a) {
    target = a.Type() == (VarType::Variant | VarType::ByRef) ? static_cast<Variant*>(a.RefTarget()) : &a;
    return S_OK;
  }
  Variant* Get() { return target; }
};
template <>
struct Arg<const String&> {
  String value;
  HRESULT From(const Variant& a) {
    if (a.Type() == VarType::String) return value = a.Str(), S_OK;
    return ToText(a, &value);
  }
  const String& Get() { return value; }
};
template <>
struct Arg<String> : Arg<const String&> {};
template <>
struct Arg<bool> {
  bool value = false;
  HRESULT From(const Variant& a) {
    if (a.Type() == VarType::Bool) return value = a.BoolValue(), S_OK;
    return ToBool(a, &value);
  }
  bool Get() { return value; }
};
template <>
struct Arg<double> {
  double value = 0;
  HRESULT From(const Variant& a) {
    if (a.Type() == VarType::R8) return value = a.R8(), S_OK;
    return ToDouble(a, &value);
  }
  double Get() { return value; }
};
template <>
struct Arg<int16_t> {
  int16_t value = 0;
  HRESULT From(const Variant& a) {
    if (a.Type() == VarType::I2) return value = a.I2(), S_OK;
    return ToInt16(a, &value);
  }
  int16_t Get() { return value; }
};
template <class T>
struct Arg<T, std::enable_if_t<std::is_same_v<T, int32_t> || std::is_enum_v<T>>> {
  T value{};
  HRESULT From(const Variant& a) {
    int32_t v = 0;
    HRESULT hr = a.Type() == VarType::I4 ? (v = a.I4(), S_OK) : ToInt32(a, &v);
    value = static_cast<T>(v);
    return hr;
  }
  T Get() { return value; }
};
template <>
struct Arg<IDispatch*> {
  IDispatch* value = nullptr;
  HRESULT From(const Variant& a) {
    const Variant& r = a.Resolved();
    if (r.Type() == VarType::Object) return value = r.ObjectValue(), S_OK;
    if (r.IsEmpty()) return S_OK;
    if (r.Type() == VarType::Unknown && r.UnknownValue()) {
      ComPtr<IDispatch> d;
      if (Succeeded(r.UnknownValue()->QueryInterface(IDispatch::kIID, d.PutVoid()))) {
        value = d.Get();  // the argument keeps the object alive
        return S_OK;
      }
    }
    return DISP_E_TYPEMISMATCH;
  }
  IDispatch* Get() { return value; }
};
template <>
struct Arg<SafeArray*> {
  SafeArray* value = nullptr;
  HRESULT From(Variant& a) {
    const Variant& r = a.Resolved();
    if (!r.IsArray()) return DISP_E_TYPEMISMATCH;
    value = r.HeldArray();
    return S_OK;
  }
  SafeArray* Get() { return value; }
};
template <>
struct Arg<const SafeArray*> : Arg<SafeArray*> {};
template <>
struct Arg<SafeArray**> {
  SafeArray** slot = nullptr;
  HRESULT From(Variant& a) {
    const Variant& r = a.Resolved();
    if (!r.IsArray() || !r.IsByRef()) return DISP_E_TYPEMISMATCH;
    slot = static_cast<SafeArray**>(r.RefTarget());
    return S_OK;
  }
  SafeArray** Get() { return slot; }
};

// The result holder of a retval parameter T*.
template <class T, class = void>
struct Result;
template <class T>
struct Result<
    T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_same_v<T, String> || std::is_same_v<T, Variant>>> {
  T value{};
  T* Get() { return &value; }
  Variant Take() { return Variant(std::move(value)); }
};
template <class T>
struct Result<T, std::enable_if_t<std::is_enum_v<T>>> {
  T value{};
  T* Get() { return &value; }
  Variant Take() { return Variant(static_cast<int32_t>(value)); }
};
template <>
struct Result<IDispatch*> {
  IDispatch* value = nullptr;
  IDispatch** Get() { return &value; }
  Variant Take() {
    Variant v(value);  // adds a reference
    if (value) value->Release();
    return v;
  }
};
template <>
struct Result<IUnknown*> {
  IUnknown* value = nullptr;
  IUnknown** Get() { return &value; }
  Variant Take() {
    Variant v = Variant::UnknownObject(value);
    if (value) value->Release();
    return v;
  }
};
template <>
struct Result<SafeArray*> {
  SafeArray* value = nullptr;
  SafeArray** Get() { return &value; }
  Variant Take() { return Variant(std::unique_ptr<SafeArray>(std::exchange(value, nullptr))); }
};

template <class PMF>
struct Signature;
template <class C, class... P>
struct Signature<HRESULT (C::*)(P...)> {
  using Class = C;
  using Params = std::tuple<P...>;
  static constexpr size_t kArity = sizeof...(P);
};

// Picks the argument for declared parameter `index`: the caller's variant, or nullptr when it
// was omitted (absent, or passed as Missing).
inline Variant* ArgumentFor(const MemberInfo& m, std::span<Variant> args, size_t index) {
  size_t declared = m.params.size();
  bool put = m.kind == InvokeKind::PropertyPut || m.kind == InvokeKind::PropertyPutRef;
  Variant* a = nullptr;
  if (put && index + 1 == declared) {
    a = args.empty() ? nullptr : &args.back();
  } else {
    size_t positional = put && !args.empty() ? args.size() - 1 : args.size();
    a = index < positional ? &args[index] : nullptr;
  }
  return a && a->IsMissing() ? nullptr : a;
}

// True when the holder only reads its argument (From takes a const Variant&).
template <class T>
concept ReadsArgument = requires(Arg<T>& holder, const Variant& v) {
  holder.From(v);
};

// Fills the holder of declared parameter `index` from the caller's argument or, when it was
// omitted, from the parameter's default (Missing when it has none, which only a Variant
// parameter accepts). A holder that only reads its argument reads the default in place; one
// that may change it gets a copy in `scratch`, so that the declared default stays as it is.
template <class T>
HRESULT FillArgument(const MemberInfo& m, std::span<Variant> args, size_t index, Arg<T>& holder,
                     std::optional<Variant>& scratch) {
  if (Variant* a = ArgumentFor(m, args, index)) return holder.From(*a);
  const ParamInfo& p = m.params[index];
  if (!p.optional) return DISP_E_PARAMNOTOPTIONAL;
  if constexpr (!std::is_same_v<Bare<T>, Variant> && !std::is_same_v<T, Variant*>) {
    if (p.defaultValue.IsMissing()) return DISP_E_PARAMNOTOPTIONAL;
  }
  if constexpr (ReadsArgument<T>) {
    return holder.From(p.defaultValue);
  } else {
    scratch.emplace(p.defaultValue);
    return holder.From(*scratch);
  }
}

// True when T can be an ordinary (non-result) parameter.
template <class T, class = void>
struct IsArgument : std::false_type {};
template <class T>
struct IsArgument<T, std::void_t<decltype(sizeof(Arg<T>))>> : std::true_type {};
// True when T* can be a result parameter.
template <class T, class = void>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<T, std::void_t<decltype(sizeof(Result<T>))>> : std::true_type {};

template <auto PMF, bool WithResult>
struct Invoker {
  using Sig = Signature<decltype(PMF)>;
  using Class = typename Sig::Class;
  using Params = typename Sig::Params;
  static constexpr size_t kArity = Sig::kArity;
  static constexpr size_t kDeclared = WithResult ? kArity - 1 : kArity;

  static HRESULT Call(void* self, const MemberInfo& m, std::span<Variant> args, Variant* result) {
    if (args.size() > m.params.size()) return DISP_E_BADPARAMCOUNT;
    return CallWith(static_cast<Class*>(self), m, args, result, std::make_index_sequence<kDeclared>{});
  }

  template <size_t... K>
  static HRESULT CallWith(Class* obj, const MemberInfo& m, [[maybe_unused]] std::span<Variant> args,
                          Variant* result, std::index_sequence<K...>) {
    std::tuple<Arg<std::tuple_element_t<K, Params>>...> holders;
    std::optional<Variant> scratch[kDeclared + 1];  // copies of defaults, made only when needed
    HRESULT hr = S_OK;
    ((Succeeded(hr) ? (hr = FillArgument(m, args, K, std::get<K>(holders), scratch[K])) : hr), ...);
    if (Failed(hr)) return hr;
    if constexpr (WithResult) {
      using R = std::remove_pointer_t<std::tuple_element_t<kArity - 1, Params>>;
      Result<R> out;
      hr = (obj->*PMF)(std::get<K>(holders).Get()..., out.Get());
      Variant value = out.Take();
      if (Succeeded(hr) && result) *result = std::move(value);
      return hr;
    } else {
      if (result) result->Clear();
      return (obj->*PMF)(std::get<K>(holders).Get()...);
    }
  }
};

// The invoker for a member whose declared parameter count says whether it has a result.
template <auto PMF>
MemberInvoker InvokerFor(bool withResult) {
  using Sig = Signature<decltype(PMF)>;
  if constexpr (Sig::kArity == 0) {
    return &Invoker<PMF, false>::Call;
  } else {
    using Last = std::tuple_element_t<Sig::kArity - 1, typename Sig::Params>;
    constexpr bool canBeResult = std::is_pointer_v<Last> && IsResult<std::remove_pointer_t<Last>>::value;
    if constexpr (!IsArgument<Last>::value) {
      if constexpr (canBeResult) return withResult ? &Invoker<PMF, true>::Call : nullptr;
      return nullptr;
    } else if constexpr (canBeResult) {
      return withResult ? &Invoker<PMF, true>::Call : &Invoker<PMF, false>::Call;
    } else {
      return withResult ? nullptr : &Invoker<PMF, false>::Call;
    }
  }
}

}  // namespace dispatch_detail

/// Builds the TypeInfo of interface I, member by member in slot order.
template <class I>
class TypeInfoBuilder {
 public:
  TypeInfoBuilder(std::string name, Guid iid, std::string help = {})
      : name_(std::move(name)), iid_(iid), help_(std::move(help)) {}

  template <auto PMF>
  TypeInfoBuilder& Method(std::string name, DispId id, std::vector<ParamInfo> params = {},
                          std::string help = {}) {
    return Add<PMF>(std::move(name), id, InvokeKind::Method, std::move(params), std::move(help));
  }
  template <auto PMF>
  TypeInfoBuilder& Get(std::string name, DispId id, std::vector<ParamInfo> params = {},
                       std::string help = {}) {
    return Add<PMF>(std::move(name), id, InvokeKind::PropertyGet, std::move(params), std::move(help));
  }
  /// A property put; the last of `params` is the new value (defaults to one named "Value").
  template <auto PMF>
  TypeInfoBuilder& Put(std::string name, DispId id, std::vector<ParamInfo> params = {},
                       std::string help = {}) {
    if (params.empty()) params.push_back(Required("Value"));
    return Add<PMF>(std::move(name), id, InvokeKind::PropertyPut, std::move(params), std::move(help));
  }
  template <auto PMF>
  TypeInfoBuilder& PutRef(std::string name, DispId id, std::vector<ParamInfo> params = {},
                          std::string help = {}) {
    if (params.empty()) params.push_back(Required("Value"));
    return Add<PMF>(std::move(name), id, InvokeKind::PropertyPutRef, std::move(params), std::move(help));
  }

  TypeInfo Build() { return TypeInfo(name_, iid_, help_, std::move(members_)); }

 private:
  template <auto PMF>
  TypeInfoBuilder& Add(std::string name, DispId id, InvokeKind kind, std::vector<ParamInfo> params,
                       std::string help) {
    using Sig = dispatch_detail::Signature<decltype(PMF)>;
    static_assert(std::is_base_of_v<typename Sig::Class, I>, "member of another interface");
    MemberInfo m;
    m.hasResult = Sig::kArity == params.size() + 1;
    if (!m.hasResult && Sig::kArity != params.size())
      throw std::logic_error("TypeInfoBuilder: parameter list does not match " + name);
    m.name = std::move(name);
    m.id = id;
    m.kind = kind;
    m.params = std::move(params);
    m.help = std::move(help);
    m.invoke = dispatch_detail::InvokerFor<PMF>(m.hasResult);
    if (!m.invoke) throw std::logic_error("TypeInfoBuilder: unsupported signature of " + m.name);
    members_.push_back(std::move(m));
    return *this;
  }

  std::string name_;
  Guid iid_;
  std::string help_;
  std::vector<MemberInfo> members_;
};

/// Implements IDispatch for interface I from the TypeInfo that `Info()` returns. Use as an
/// entry of Object<...>. In debug builds a call from another thread than the creating one
/// fails with CO_E_WRONG_THREAD (the apartment rule).
template <class I, const TypeInfo& (*Info)()>
class DispatchImpl : public I {
  static_assert(object_detail::Matches<I>(IDispatch::kIID),
                "a dual interface declares `using Base = IDispatch;` (or its parent interface)");

 public:
  using Interface = I;

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(const TypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = &Info();
    return S_OK;
  }
  HRESULT GetIDsOfNames(std::u16string_view name, DispId* id) override {
    if (!id) return E_POINTER;
    return Info().IdOfName(name, id);
  }
  HRESULT Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override {
#ifndef NDEBUG
    if (std::this_thread::get_id() != owner_) return CO_E_WRONG_THREAD;
#endif
    const MemberInfo* m = Info().Find(id, kind);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    return m->invoke(static_cast<I*>(this), *m, args, result);
  }

 protected:
  DispatchImpl() = default;

 private:
#ifndef NDEBUG
  std::thread::id owner_ = std::this_thread::get_id();
#endif
};

}  // namespace automation
