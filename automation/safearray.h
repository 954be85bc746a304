// SafeArray: the automation array of 1 to 60 dimensions.
//
// Invariants:
//  - Each dimension has a lower bound and an element count; the upper bound is
//    lower + count - 1 (count 0 gives an empty dimension, upper = lower - 1).
//  - Elements are stored with the first index varying fastest: the offset of (i1, ..., in) is
//    (i1 - lb1) + count1 * ((i2 - lb2) + count2 * (...)).
//  - The element type is one of I1, UI1, I2, I4, R4, R8, Currency, Date, String, Error, Bool,
//    Variant, Object or Unknown; the storage holds exactly ElementCount() elements of it.
//  - While locked (LockCount() > 0) or fixed-size, the array cannot be resized or destroyed
//    through the runtime's calls (they fail with DISP_E_ARRAYISLOCKED / E_INVALIDARG).
//
// Example:
//   SafeArray a(VarType::Variant, {{1, 3}, {1, 2}});   // a(1 To 3, 1 To 2)
//   a.Put({2, 1}, Variant(7));
//   Variant v; a.Get({2, 1}, &v);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "automation/export.h"
#include "automation/variant.h"

namespace automation {

struct ArrayBound {
  int32_t lower = 0;
  uint32_t count = 0;
};

/// The bounds of an array's dimensions, first dimension first: up to two kept inline (the
/// usual case), more on the heap.
class AUTOMATION_API BoundList {
 public:
  BoundList() = default;
  explicit BoundList(std::span<const ArrayBound> bounds);
  BoundList(const BoundList& other) : BoundList(std::span<const ArrayBound>(other.begin(), other.size())) {}
  BoundList(BoundList&& other) noexcept
      : heap_(std::move(other.heap_)), size_(std::exchange(other.size_, 0)) {
    std::memcpy(inline_, other.inline_, sizeof inline_);
  }
  BoundList& operator=(const BoundList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const ArrayBound* begin() const { return data(); }
  const ArrayBound* end() const { return data() + size_; }
  const ArrayBound& operator[](size_t i) const { return data()[i]; }
  ArrayBound& operator[](size_t i) { return data()[i]; }
  ArrayBound& back() { return data()[size_ - 1]; }
  const ArrayBound& back() const { return data()[size_ - 1]; }

 private:
  static constexpr size_t kInline = 2;
  const ArrayBound* data() const { return heap_ ? heap_.get() : inline_; }
  ArrayBound* data() { return heap_ ? heap_.get() : inline_; }

  ArrayBound inline_[kInline];
  std::unique_ptr<ArrayBound[]> heap_;
  size_t size_ = 0;
};

class AUTOMATION_API SafeArray {
 public:
  static constexpr uint32_t kMaxDims = 60;

  /// Bounds are given first dimension first. Throws std::invalid_argument for a bad element
  /// type or dimension count, std::bad_alloc when too large.
  SafeArray(VarType elementType, std::span<const ArrayBound> bounds);
  SafeArray(VarType elementType, std::initializer_list<ArrayBound> bounds)
      : SafeArray(elementType, std::span<const ArrayBound>(bounds.begin(), bounds.size())) {}
  SafeArray(const SafeArray& other);
  /// Takes the elements without copying them; `other` is left holding none and may only be
  /// destroyed.
  SafeArray(SafeArray&& other) noexcept;
  SafeArray& operator=(const SafeArray&) = delete;
  ~SafeArray();

  /// A one-dimensional array of texts counted from `lower`.
  static std::unique_ptr<SafeArray> Strings(std::span<const String> items, int32_t lower = 0);

  VarType ElementType() const { return elementType_; }
  uint32_t Dims() const { return static_cast<uint32_t>(bounds_.size()); }
  /// Bounds of dimension `dim`, counted from 1.
  int32_t LowerBound(uint32_t dim) const { return bounds_[dim - 1].lower; }
  int32_t UpperBound(uint32_t dim) const {
    return bounds_[dim - 1].lower + static_cast<int32_t>(bounds_[dim - 1].count) - 1;
  }
  uint32_t Count(uint32_t dim) const { return bounds_[dim - 1].count; }
  const BoundList& Bounds() const { return bounds_; }
  size_t ElementCount() const { return elementCount_; }

  /// Storage offset of an index tuple (first index first); DISP_E_BADINDEX when outside.
  /// Inline: clients address elements one by one.
  HRESULT OffsetOf(std::span<const int32_t> indices, size_t* offset) const {
    if (indices.size() != bounds_.size()) return BadIndex();
    const ArrayBound* bounds = bounds_.begin();
    size_t result = 0;
    for (size_t d = indices.size(); d-- > 0;) {
      int64_t rel = static_cast<int64_t>(indices[d]) - bounds[d].lower;
      if (rel < 0 || rel >= static_cast<int64_t>(bounds[d].count)) return BadIndex();
      result = result * bounds[d].count + static_cast<size_t>(rel);
    }
    *offset = result;
    return S_OK;
  }
  HRESULT OffsetOf(std::initializer_list<int32_t> indices, size_t* offset) const {
    return OffsetOf(std::span<const int32_t>(indices.begin(), indices.size()), offset);
  }

  /// Raw element storage, for typed loops. Data<Variant>() for Variant arrays,
  /// Data<String>() for String arrays, Data<int32_t>() for I4 ... (the caller checks the type).
  template <class T>
  T* Data() {
    return static_cast<T*>(data_);
  }
  template <class T>
  const T* Data() const {
    return static_cast<const T*>(data_);
  }

  /// The element as a variant (a copy), and storing a variant into an element of the array's
  /// type (converted as ChangeType does; DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW on failure).
  HRESULT Get(std::span<const int32_t> indices, Variant* out) const;
  HRESULT Put(std::span<const int32_t> indices, const Variant& value);
  HRESULT Get(std::initializer_list<int32_t> i, Variant* out) const {
    return Get(std::span<const int32_t>(i.begin(), i.size()), out);
  }
  HRESULT Put(std::initializer_list<int32_t> i, const Variant& value) {
    return Put(std::span<const int32_t>(i.begin(), i.size()), value);
  }
  /// The element at a storage offset as a variant.
  Variant ElementAt(size_t offset) const;
  HRESULT PutElementAt(size_t offset, const Variant& value);

  /// Changes the element count of the last dimension, keeping its lower bound and the elements
  /// that remain; new elements are empty. Fails when locked or fixed-size.
  HRESULT RedimLast(uint32_t newCount);

  void Lock() { ++locks_; }
  HRESULT Unlock();
  uint32_t LockCount() const { return locks_; }
  bool IsFixedSize() const { return fixedSize_; }
  void SetFixedSize(bool fixed) { fixedSize_ = fixed; }

 private:
  // Out of line on purpose: a caller whose only other effects are prefetches must not look
  // free of side effects to the optimiser, which would drop its calls.
  static HRESULT BadIndex();
  void Allocate();
  void DestroyElements(size_t from, size_t to);

  // The small members first, packed together: the object is 128 bytes with its inline block.
  VarType elementType_;
  bool fixedSize_ = false;
  uint32_t locks_ = 0;
  // Small element blocks (a record's index pairs, a few texts) live inside the object: one
  // allocation less per array. Elements are trivially relocatable, so growing moves them out.
  static constexpr size_t kInlineBytes = 64;
  bool IsInline() const { return data_ == static_cast<const void*>(inline_); }

  BoundList bounds_;
  size_t elementCount_ = 0;
  size_t elementSize_ = 0;
  void* data_ = nullptr;
  alignas(std::max_align_t) unsigned char inline_[kInlineBytes];
};

/// Size in bytes of one stored element of `type`; 0 when the type cannot be an element.
AUTOMATION_API size_t ElementSizeOf(VarType type);

}  // namespace automation
