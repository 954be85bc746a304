// SafeArray storage: one block of elements, constructed and destroyed by element type.
#include "automation/safearray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "automation/conversion.h"
#include "automation/dispatch.h"

namespace automation {

// Creates, copies, resizes and destroys arrays whose elements lie in one contiguous block, either
// inside the object or on the heap. The constructors fix the element type, size and count and then
// allocate a zeroed block, so later stores assign over valid empty elements. Reads and writes by
// index first become a storage offset, and the element type then selects how the bytes at that
// offset are read, converted or released. Resizing works on the last dimension, the
// slowest-varying one, so the remaining elements keep their offsets. The element count must match
// the constructed elements, because destruction walks exactly that many.
static_assert(sizeof(SafeArray) <= 128, "a record's index arrays are one 128-byte block each");

// The 0 for other types doubles as the test for a storable type: the constructor rejects an array
// whose element size comes out as 0. Bool takes two bytes because it is stored as a 16-bit -1 or
// 0.
size_t ElementSizeOf(VarType type) {
  switch (type) {
    case VarType::I1:
    case VarType::UI1:
      return 1;
    case VarType::I2:
    case VarType::Bool:
      return 2;
    case VarType::I4:
    case VarType::Error:
    case VarType::R4:
      return 4;
    case VarType::R8:
    case VarType::Date:
    case VarType::Currency:
      return 8;
    case VarType::String:
      return sizeof(String);
    case VarType::Variant:
      return sizeof(Variant);
    case VarType::Object:
    case VarType::Unknown:
      return sizeof(void*);
    default:
      return 0;
  }
}

BoundList::BoundList(std::span<const ArrayBound> bounds) : size_(bounds.size()) {
  // The heap block must exist before the copy, since data() picks the heap or the inline bounds by
  // whether heap_ is set.
  if (size_ > kInline) heap_ = std::make_unique<ArrayBound[]>(size_);
  std::copy(bounds.begin(), bounds.end(), data());
}

SafeArray::SafeArray(VarType elementType, std::span<const ArrayBound> bounds)
    : elementType_(elementType), bounds_(bounds) {
  elementSize_ = ElementSizeOf(elementType);
  if (elementSize_ == 0) throw std::invalid_argument("SafeArray: element type cannot be stored");
  if (bounds_.empty() || bounds_.size() > kMaxDims)
    throw std::invalid_argument("SafeArray: 1 to 60 dimensions");
  elementCount_ = 1;
  for (const ArrayBound& b : bounds_) {
    // A zero count is skipped to avoid dividing by it; the product then becomes and stays 0. The
    // 64 leaves headroom for the multiplication by the element size in Allocate(), which cannot
    // overflow for elements of up to 64 bytes.
    if (b.count != 0 && elementCount_ > SIZE_MAX / 64 / b.count) throw std::bad_alloc();
    elementCount_ *= b.count;
  }
  Allocate();
}

// The copy starts unlocked and resizable whatever the source's state. Variants and texts are
// copied by assignment, object elements share the same object under an added reference, and the
// plain types are copied as bytes.
SafeArray::SafeArray(const SafeArray& other)
    : elementType_(other.elementType_),
      fixedSize_(false),
      bounds_(other.bounds_),
      elementCount_(other.elementCount_),
      elementSize_(other.elementSize_) {
  Allocate();
  switch (elementType_) {
    case VarType::Variant:
      for (size_t i = 0; i < elementCount_; ++i) Data<Variant>()[i] = other.Data<Variant>()[i];
      break;
    case VarType::String:
      for (size_t i = 0; i < elementCount_; ++i) Data<String>()[i] = other.Data<String>()[i];
      break;
    case VarType::Object:
    case VarType::Unknown:
      for (size_t i = 0; i < elementCount_; ++i) {
        IUnknown* p = other.Data<IUnknown*>()[i];
        if (p) p->AddRef();
        Data<IUnknown*>()[i] = p;
      }
      break;
    default:
      if (elementCount_) std::memcpy(data_, other.data_, elementCount_ * elementSize_);
  }
}

SafeArray::SafeArray(SafeArray&& other) noexcept
    : elementType_(other.elementType_),
      fixedSize_(other.fixedSize_),
      locks_(other.locks_),
      bounds_(std::move(other.bounds_)),
      elementCount_(std::exchange(other.elementCount_, 0)),
      elementSize_(other.elementSize_),
      data_(std::exchange(other.data_, nullptr)) {
  // data_ still holds the source's old pointer here. A heap block simply changes hands, but an
  // inline block would die with the source, so its bytes are moved and the pointer aimed at this
  // object's own block. The source keeps a count of 0 and a null pointer, so its destructor
  // releases nothing.
  if (data_ == static_cast<const void*>(other.inline_)) {
    std::memcpy(inline_, other.inline_, sizeof inline_);  // elements are trivially relocatable
    data_ = inline_;
  }
}

SafeArray::~SafeArray() {
  DestroyElements(0, elementCount_);
  if (!IsInline()) std::free(data_);
}

std::unique_ptr<SafeArray> SafeArray::Strings(std::span<const String> items, int32_t lower) {
  auto a = std::make_unique<SafeArray>(
      VarType::String, std::initializer_list<ArrayBound>{{lower, static_cast<uint32_t>(items.size())}});
  for (size_t i = 0; i < items.size(); ++i) a->Data<String>()[i] = items[i];
  return a;
}

// Needs elementCount_ and elementSize_ set. Eight R8 elements (64 bytes) stay inline, nine (72
// bytes) go to the heap; an array without elements is inline too, so data_ is not null afterwards.
void SafeArray::Allocate() {
  size_t bytes = elementCount_ * elementSize_;
  if (bytes <= kInlineBytes) {
    std::memset(inline_, 0, sizeof inline_);
    data_ = inline_;
    return;
  }
  data_ = std::calloc(bytes, 1);
  if (!data_) throw std::bad_alloc();
  // Zeroed memory is a valid empty Variant, null String and null pointer in this runtime.
}

constexpr size_t kReleaseAhead = 8;

// Ends the elements in [from, to) without freeing storage or changing elementCount_; the caller
// does both. Plain types need no work.
void SafeArray::DestroyElements(size_t from, size_t to) {
  switch (elementType_) {
    case VarType::Variant:
      // The texts' buffers stand anywhere in the heap: each is fetched a few elements ahead
      // of the release that writes its count.
      for (size_t i = from; i < to; ++i) {
        // Near the end nothing is left to fetch: with ten elements, only the steps for 0 and 1
        // prefetch, reaching 8 and 9.
        if (i + kReleaseAhead < to) {
          const Variant& ahead = Data<Variant>()[i + kReleaseAhead];
          if (ahead.Type() == VarType::String) __builtin_prefetch(ahead.Str().Data(), 1);
        }
        Data<Variant>()[i].~Variant();
      }
      break;
    case VarType::String:
      for (size_t i = from; i < to; ++i) Data<String>()[i].~String();
      break;
    case VarType::Object:
    case VarType::Unknown:
      for (size_t i = from; i < to; ++i)
        if (IUnknown* p = Data<IUnknown*>()[i]) p->Release();
      break;
    default:
      break;
  }
}

HRESULT SafeArray::BadIndex() { return DISP_E_BADINDEX; }

// The offset is not checked here, so it must be below ElementCount(). Date, Currency and Error go
// through named factories because their stored C++ types alone would not tell them from R8 or a
// plain integer.
Variant SafeArray::ElementAt(size_t i) const {
  const char* p = static_cast<const char*>(data_) + i * elementSize_;
  switch (elementType_) {
    case VarType::Variant:
      return *reinterpret_cast<const Variant*>(p);
    case VarType::String:
      return Variant(*reinterpret_cast<const String*>(p));
    case VarType::I1:
      return Variant(*reinterpret_cast<const int8_t*>(p));
    case VarType::UI1:
      return Variant(*reinterpret_cast<const uint8_t*>(p));
    case VarType::I2:
      return Variant(*reinterpret_cast<const int16_t*>(p));
    case VarType::Bool:
      return Variant(*reinterpret_cast<const int16_t*>(p) != 0);
    case VarType::I4:
      return Variant(*reinterpret_cast<const int32_t*>(p));
    case VarType::Error:
      return Variant::Error(*reinterpret_cast<const int32_t*>(p));
    case VarType::R4:
      return Variant(*reinterpret_cast<const float*>(p));
    case VarType::R8:
      return Variant(*reinterpret_cast<const double*>(p));
    case VarType::Date:
      return Variant::Date(*reinterpret_cast<const double*>(p));
    case VarType::Currency:
      return Variant::Currency(*reinterpret_cast<const int64_t*>(p));
    case VarType::Object:
      return Variant(*reinterpret_cast<IDispatch* const*>(p));
    case VarType::Unknown:
      return Variant::UnknownObject(*reinterpret_cast<IUnknown* const*>(p));
    default:
      return Variant();
  }
}

HRESULT SafeArray::PutElementAt(size_t i, const Variant& value) {
  char* p = static_cast<char*>(data_) + i * elementSize_;
  if (elementType_ == VarType::Variant) {
    *reinterpret_cast<Variant*>(p) = value.CopyResolved();
    return S_OK;
  }
  // Conversion goes into a local first, so a failed one leaves the stored element unchanged.
  Variant converted;
  HRESULT hr = ChangeType(value, elementType_, &converted);
  if (Failed(hr)) return hr;
  switch (elementType_) {
    case VarType::String:
      *reinterpret_cast<String*>(p) = converted.Str();
      break;
    case VarType::I1:
      *reinterpret_cast<int8_t*>(p) = converted.I1();
      break;
    case VarType::UI1:
      *reinterpret_cast<uint8_t*>(p) = converted.UI1();
      break;
    case VarType::I2:
      *reinterpret_cast<int16_t*>(p) = converted.I2();
      break;
    case VarType::Bool:
      *reinterpret_cast<int16_t*>(p) = converted.BoolValue() ? -1 : 0;
      break;
    case VarType::I4:
      *reinterpret_cast<int32_t*>(p) = converted.I4();
      break;
    case VarType::Error:
      *reinterpret_cast<int32_t*>(p) = converted.ErrorCode();
      break;
    case VarType::R4:
      *reinterpret_cast<float*>(p) = converted.R4();
      break;
    case VarType::R8:
      *reinterpret_cast<double*>(p) = converted.R8();
      break;
    case VarType::Date:
      *reinterpret_cast<double*>(p) = converted.DateValue();
      break;
    case VarType::Currency:
      *reinterpret_cast<int64_t*>(p) = converted.CurrencyValue();
      break;
    case VarType::Object: {
      IDispatch*& slot = *reinterpret_cast<IDispatch**>(p);
      IDispatch* n = converted.ObjectValue();
      // The new reference is taken before the old one is released, so storing the object already
      // in the slot cannot drop its last reference in between. The slot's reference is given back
      // by DestroyElements().
      if (n) n->AddRef();
      if (slot) slot->Release();
      slot = n;
      break;
    }
    case VarType::Unknown: {
      IUnknown*& slot = *reinterpret_cast<IUnknown**>(p);
      IUnknown* n = converted.UnknownValue();
      if (n) n->AddRef();
      if (slot) slot->Release();
      slot = n;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// For bounds {1, 3} and {1, 2}, indices {2, 2} give offset 1 for the last dimension, then 1 * 3 +
// 1 = 4. On a bad index, out is left untouched.
HRESULT SafeArray::Get(std::span<const int32_t> indices, Variant* out) const {
  size_t offset = 0;
  HRESULT hr = OffsetOf(indices, &offset);
  if (Failed(hr)) return hr;
  *out = ElementAt(offset);
  return S_OK;
}

HRESULT SafeArray::Put(std::span<const int32_t> indices, const Variant& value) {
  size_t offset = 0;
  HRESULT hr = OffsetOf(indices, &offset);
  if (Failed(hr)) return hr;
  return PutElementAt(offset, value);
}

HRESULT SafeArray::RedimLast(uint32_t newCount) {
  if (locks_ > 0) return DISP_E_ARRAYISLOCKED;
  if (fixedSize_) return E_INVALIDARG;
  // The number of elements per step of the last dimension: a 3 by 2 array has 6 / 2 = 3, so a new
  // count of 4 gives 12 elements.
  size_t inner = elementCount_ / (bounds_.back().count ? bounds_.back().count : 1);
  // With an empty last dimension the total is 0 and says nothing about the others, so their counts
  // are multiplied instead.
  if (bounds_.back().count == 0) {
    inner = 1;
    for (size_t d = 0; d + 1 < bounds_.size(); ++d) inner *= bounds_[d].count;
  }
  size_t newElements = inner * newCount;
  if (newElements < elementCount_) DestroyElements(newElements, elementCount_);
  size_t newBytes = newElements * elementSize_;
  if (IsInline() && newBytes > kInlineBytes) {
    void* grown = std::malloc(newBytes);
    if (!grown) return E_OUTOFMEMORY;
    std::memcpy(grown, inline_, std::min(elementCount_ * elementSize_, newBytes));
    data_ = grown;
  } else if (!IsInline()) {
    // A heap block stays on the heap even when it would fit inline again. At least one byte is
    // requested, since realloc with size 0 may free the block and return null, which would look
    // like a failure.
    void* grown = std::realloc(data_, newBytes ? newBytes : 1);
    if (!grown) return E_OUTOFMEMORY;
    data_ = grown;
  }
  if (newElements > elementCount_)
    std::memset(static_cast<char*>(data_) + elementCount_ * elementSize_, 0,
                (newElements - elementCount_) * elementSize_);
  elementCount_ = newElements;
  bounds_.back().count = newCount;
  return S_OK;
}

HRESULT SafeArray::Unlock() {
  // Without this check the unsigned count would wrap to its maximum, and RedimLast() would then
  // see the array as locked.
  if (locks_ == 0) return E_UNEXPECTED;
  --locks_;
  return S_OK;
}

}  // namespace automation
