// FenArray: the IFenArray members over the plain functions of joined_text.h, sort.h and
// search.h, the class's type information and its slot in the class table. The class is
// stateless; every member checks its arguments, locks the array it works on for the duration,
// and reports a failure by the library's error convention.
#include "utility/array/fen_array.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "utility/array/joined_text.h"
#include "utility/array/records.h"
#include "utility/array/search.h"
#include "utility/array/sort.h"
#include "utility/compare.h"
#include "utility/frame.h"

namespace corvid {

using namespace automation;

/// The members of IFenArray for late-bound callers.
const TypeInfo& FenArrayTypeInfo();

namespace {

HRESULT Fail(const char* member, HRESULT hr) { return ReportMethodError(CorvidClass::FenArray, member, hr); }

// The array a variant holds, directly or by reference; false when it holds none. *array is
// null for an array variable without storage.
bool ArrayIn(const Variant& value, SafeArray** array) {
  if (!value.Resolved().IsArray()) return false;
  *array = value.HeldArray();
  return true;
}

// The string array of a Sort, Find or Unrepeat argument, or null.
SafeArray* StringArrayIn(const Variant* value) {
  SafeArray* array = nullptr;
  if (!value || !ArrayIn(*value, &array) || !array) return nullptr;
  return array->ElementType() == VarType::String ? array : nullptr;
}

// The member name of a sort in error descriptions: its algorithm; empty for an unknown one.
std::string SortMemberName(int32_t method) {
  static const char* const kNames[] = {"BubbleSort", "HeapSort", "QuickSort", "SelectionSort"};
  const bool known = method >= corvidBubbleSort && method <= corvidSelectionSort;
  return std::string(known ? kNames[method] : "") + "'";
}

// Writes a record number into OutColIndex: a variant, or a reference to a variant or to a
// 32-bit number; references of other types are a type mismatch.
HRESULT StorePosition(Variant* out, int64_t position) {
  if (!out) return S_OK;
  if (position > std::numeric_limits<int32_t>::max()) return DISP_E_OVERFLOW;
  const auto value = static_cast<int32_t>(position);
  while (out->Type() == (VarType::Variant | VarType::ByRef) && out->RefTarget())
    out = static_cast<Variant*>(out->RefTarget());
  if (!out->IsByRef()) {
    *out = Variant(value);
  } else if (out->Type() == (VarType::I4 | VarType::ByRef) && out->RefTarget()) {
    *static_cast<int32_t*>(out->RefTarget()) = value;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

KeyOrder OrderOf(corvidCompareMethod compare, bool hiToLo) {
  return KeyOrder{&CompareStrings, compare, hiToLo ? -1 : 1};
}

class FenArray : public CorvidObject<FenArray, IFenArray, &FenArrayTypeInfo> {
 public:
  HRESULT JoinEx(const Variant& SourceArray, String* result) override {
    SafeArray* array = nullptr;
    if (!result) return Fail("JoinEx'", E_POINTER);
    if (!ArrayIn(SourceArray, &array)) return Fail("JoinEx'", E_INVALIDARG);
    if (!array) {  // an array variable without storage: no dimensions, nothing to join
      if (BaseType(SourceArray.Resolved().Type()) != VarType::String) return Fail("JoinEx'", E_INVALIDARG);
      *result = String();
      return S_OK;
    }
    HRESULT hr = JoinArray(*array, result);
    return Failed(hr) ? Fail("JoinEx'", hr) : S_OK;
  }

  HRESULT SplitEx(const String& SourceString, SafeArray** result) override {
    if (!result) return Fail("SplitEx'", E_POINTER);
    std::unique_ptr<SafeArray> array;
    HRESULT hr = SplitJoinedText(SourceString.View(), &array);
    if (Failed(hr)) return Fail("SplitEx'", hr);
    *result = array.release();
    return S_OK;
  }

  HRESULT Sort(Variant* SourceArray, int32_t RowIndex, bool HiToLo, corvidCompareMethod Compare,
               corvidSortMethod SortMetod, const Variant& MinColIndex, const Variant& MaxColIndex) override {
    const std::string member = SortMemberName(SortMetod);
    SafeArray* array = StringArrayIn(SourceArray);
    RecordRange range;
    if (!array || Failed(PrepareRecordRange(*array, RowIndex, MinColIndex, MaxColIndex, &range)))
      return Fail(member.c_str(), E_INVALIDARG);
    ArrayDataLock lock(*array);
    HRESULT hr = SortRecords(range, SortMetod, OrderOf(Compare, HiToLo));
    return Failed(hr) ? Fail(member.c_str(), hr) : S_OK;
  }

  HRESULT Find(const Variant& SortedArray, const String& What, Variant* OutColIndex, int32_t RowIndex,
               bool HiToLo, corvidCompareMethod Compare, const Variant& MinColIndex,
               const Variant& MaxColIndex, bool* result) override {
    if (!result) return Fail("Find'", E_POINTER);
    SafeArray* array = StringArrayIn(&SortedArray);
    RecordRange range;
    if (!array || Failed(PrepareRecordRange(*array, RowIndex, MinColIndex, MaxColIndex, &range)))
      return Fail("Find'", E_INVALIDARG);
    *result = false;
    if (range.total == 0) return S_OK;
    ArrayDataLock lock(*array);
    bool found = false;
    size_t position = 0;
    HRESULT hr = FindRecord(range, What.View(), OrderOf(Compare, HiToLo), &found, &position);
    if (Succeeded(hr)) hr = StorePosition(OutColIndex, range.lowerBound + static_cast<int64_t>(position));
    if (Failed(hr)) return Fail("Find'", hr);
    *result = found;
    return S_OK;
  }

  HRESULT Unrepeat(Variant* SortedArray, int32_t RowIndex, corvidCompareMethod Compare,
                   const Variant& MinColIndex, const Variant& MaxColIndex, bool* result) override {
    if (!result) return Fail("UnRepeat'", E_POINTER);
    SafeArray* array = StringArrayIn(SortedArray);
    RecordRange range;
    if (!array || Failed(PrepareRecordRange(*array, RowIndex, MinColIndex, MaxColIndex, &range)))
      return Fail("UnRepeat'", E_INVALIDARG);
    *result = false;
    HRESULT hr = UnrepeatRecords(*array, range, &CompareStrings, Compare, result);
    return Failed(hr) ? Fail("UnRepeat'", hr) : S_OK;
  }

  HRESULT GetDim(const Variant& Array, int32_t* result) override {
    SafeArray* array = nullptr;
    if (!result) return Fail("GetDim'", E_POINTER);
    if (!ArrayIn(Array, &array)) return Fail("GetDim'", E_INVALIDARG);
    *result = array ? static_cast<int32_t>(array->Dims()) : 0;
    return S_OK;
  }
};

}  // namespace

const TypeInfo& FenArrayTypeInfo() {
  static const TypeInfo info =
      TypeInfoBuilder<IFenArray>("IFenArray", kIidFenArray, "IFenArray Interface")
          .Method<&IFenArray::JoinEx>(
              "JoinEx", 1, {Required("SourceArray")},
              "Returns a string created by joining a number of substrings contained in an N-dim "
              "array")
          .Method<&IFenArray::SplitEx>(
              "SplitEx", 2, {Required("SourceString")},
              "Returns (from a string, created by JoinEx) a zero-based, N-dim array containing a "
              "specified number of substrings")
          .Method<&IFenArray::Sort>(
              "Sort", 3,
              {Required("SourceArray"), Optional("RowIndex", Variant(0)), Optional("HiToLo", Variant(false)),
               Optional("Compare", Variant(0)), Optional("SortMetod", Variant(1)), Optional("MinColIndex"),
               Optional("MaxColIndex")},
              "Sorts an 1-dim or 2-dim array")
          .Method<&IFenArray::Find>(
              "Find", 4,
              {Required("SortedArray"), Required("What"), Optional("OutColIndex"),
               Optional("RowIndex", Variant(0)), Optional("HiToLo", Variant(false)),
               Optional("Compare", Variant(0)), Optional("MinColIndex"), Optional("MaxColIndex")},
              "Finds column in a sorted 1-dim or 2-dim array")
          .Method<&IFenArray::Unrepeat>(
              "Unrepeat", 5,
              {Required("SortedArray"), Optional("RowIndex", Variant(0)), Optional("Compare", Variant(0)),
               Optional("MinColIndex"), Optional("MaxColIndex")},
              "Removes repeated elements from an 1-dim or 2-dim array")
          .Method<&IFenArray::GetDim>("GetDim", 6, {Required("Array")}, "Returns dimentions of the array")
          .Build();
  return info;
}

CORVID_CLASS_SLOT(FenArray, kClsidFenArray, FenArrayTypeInfo, /*aggregatable=*/false,
                  &CreateInstanceOf<FenArray>);

}  // namespace corvid
