// IUnknown, the smart pointer ComPtr, and Object: the base of every component object.
//
// Invariants:
//  - Every interface derives from IUnknown, declares `static constexpr Guid kIID` and, when it
//    extends another interface than IUnknown, `using Base = <that interface>;` so that a query
//    for any interface of the chain finds it.
//  - Reference counts are atomic; an object deletes itself when its count drops to 0.
//  - An aggregated object (created with an outer object) delegates QueryInterface, AddRef and
//    Release of all its interfaces to the outer object; only its non-delegating unknown
//    (handed to the outer object at creation) counts its own references.
//
// Example:
//   struct IGreeter : IUnknown {
//     static constexpr Guid kIID = Guid::Parse("{...}");
//     virtual HRESULT Greet(String* out) = 0;
//   };
//   class Greeter : public Object<Greeter, IGreeter> { HRESULT Greet(String* out) override; };
//   ComPtr<IGreeter> g = MakeObject<Greeter>();
#pragma once

#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "automation/guid.h"
#include "automation/hresult.h"

namespace automation {

struct IUnknown {
  static constexpr Guid kIID = Guid::Parse("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

/// Owning pointer to an interface: AddRef on copy, Release on destruction.
template <class I>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  /// Takes a new reference to `p`.
  explicit ComPtr(I* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, I*>>>
  ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<I*>(o.Get())) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  /// Adopts a reference the caller already owns (no AddRef).
  static ComPtr Attach(I* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  /// Gives up ownership without Release.
  I* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Reset() noexcept {
    if (auto* p = std::exchange(p_, nullptr)) p->Release();
  }
  /// Releases the current pointer and returns the slot for an out parameter.
  I** Put() noexcept {
    Reset();
    return &p_;
  }
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

  I* Get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  I& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

  /// Queries for another interface; null when the object does not offer it.
  template <class J>
  ComPtr<J> As() const {
    ComPtr<J> out;
    if (p_) p_->QueryInterface(J::kIID, out.PutVoid());
    return out;
  }

 private:
  I* p_ = nullptr;
};

namespace object_detail {
template <class I, class = void>
struct BaseOf {
  using type = void;
};
template <class I>
struct BaseOf<I, std::void_t<typename I::Base>> {
  using type = typename I::Base;
};
template <class I, class = void>
struct InterfaceOf {
  using type = I;
};
template <class I>
struct InterfaceOf<I, std::void_t<typename I::Interface>> {
  using type = typename I::Interface;
};

// True when `iid` names interface I or one of the interfaces it extends.
template <class I>
constexpr bool Matches(const Guid& iid) {
  if (iid == I::kIID) return true;
  using B = typename BaseOf<I>::type;
  if constexpr (!std::is_void_v<B>) return Matches<B>(iid);
  return false;
}
}  // namespace object_detail

/// Reference counting, interface query and aggregation for a class implementing `Interfaces`.
/// An entry of `Interfaces` may be an implementation helper that names its interface as
/// `using Interface = ...;` (DispatchImpl does).
template <class Derived, class... Interfaces>
class Object : public Interfaces... {
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  HRESULT QueryInterface(const Guid& iid, void** out) final {
    return outer_ ? outer_->QueryInterface(iid, out) : InnerQuery(iid, out);
  }
  uint32_t AddRef() final { return outer_ ? outer_->AddRef() : InnerAddRef(); }
  uint32_t Release() final { return outer_ ? outer_->Release() : InnerRelease(); }

  /// The unknown that counts this object's own references; an outer object holds this one.
  IUnknown* NonDelegatingUnknown() { return &inner_; }
  /// Makes this object part of `outer` (before any reference is handed out).
  void SetOuter(IUnknown* outer) { outer_ = outer; }

 protected:
  Object() = default;
  virtual ~Object() = default;
  /// Hook for interfaces answered beyond the listed ones; return nullptr for none.
  virtual void* QueryExtra(const Guid&) { return nullptr; }

 private:
  struct Inner final : IUnknown {
    Object* self;
    explicit Inner(Object* s) : self(s) {}
    HRESULT QueryInterface(const Guid& iid, void** out) override { return self->InnerQuery(iid, out); }
    uint32_t AddRef() override { return self->InnerAddRef(); }
    uint32_t Release() override { return self->InnerRelease(); }
  };

  HRESULT InnerQuery(const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIID) {
      *out = outer_ ? static_cast<IUnknown*>(&inner_)
                    : static_cast<IUnknown*>(static_cast<First*>(static_cast<Derived*>(this)));
    } else if (!(TryInterface<Interfaces>(iid, out) || ...)) {
      *out = QueryExtra(iid);
    }
    if (!*out) return E_NOINTERFACE;
    // Interfaces of an aggregated object count on the outer object.
    if (outer_ && iid != IUnknown::kIID)
      outer_->AddRef();
    else
      InnerAddRef();
    return S_OK;
  }
  template <class Impl>
  bool TryInterface(const Guid& iid, void** out) {
    using I = typename object_detail::InterfaceOf<Impl>::type;
    if (!object_detail::Matches<I>(iid)) return false;
    *out = static_cast<I*>(static_cast<Impl*>(static_cast<Derived*>(this)));
    return true;
  }
  uint32_t InnerAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t InnerRelease() {
    uint32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

  std::atomic<uint32_t> refs_{0};
  IUnknown* outer_ = nullptr;
  Inner inner_{this};
};

/// Creates an object and returns its first interface with one reference.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace automation
