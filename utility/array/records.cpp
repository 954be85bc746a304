// Checking a string array and the range of records that Sort, Find and Unrepeat work on.
#include "utility/array/records.h"

#include <algorithm>

#include "automation/conversion.h"

namespace corvid {

using namespace automation;

namespace {

// The shape of the records: strings per record, key offset, record count.
HRESULT DescribeRecords(const SafeArray& array, int32_t rowIndex, RecordRange* range) {
  if (array.ElementType() != VarType::String) return E_INVALIDARG;
  if (array.Dims() == 1) {
    if (rowIndex != 0) return E_INVALIDARG;
    range->rows = 1;
    range->key = 0;
  } else if (array.Dims() == 2) {
    if (rowIndex < array.LowerBound(1) || rowIndex > array.UpperBound(1)) return E_INVALIDARG;
    range->rows = array.Count(1);
    range->key = static_cast<size_t>(int64_t{rowIndex} - array.LowerBound(1));
  } else {
    return E_INVALIDARG;
  }
  range->total = array.Count(array.Dims());
  range->lowerBound = array.LowerBound(array.Dims());
  return S_OK;
}

// A record number given as a variant; false when it was omitted. E_INVALIDARG when it does
// not convert to a 32-bit number.
HRESULT OptionalRecordNumber(const Variant& value, bool* given, int64_t* number) {
  *given = !value.Resolved().IsMissing();
  if (!*given) return S_OK;
  int32_t n = 0;
  if (Failed(ToInt32(value, &n))) return E_INVALIDARG;
  *number = n;
  return S_OK;
}

}  // namespace

HRESULT PrepareRecordRange(SafeArray& array, int32_t rowIndex, const Variant& minRecord,
                           const Variant& maxRecord, RecordRange* range) {
  *range = RecordRange{};
  HRESULT hr = DescribeRecords(array, rowIndex, range);
  if (Failed(hr)) return hr;
  range->data = array.Data<String>();
  if (range->total == 0) return S_OK;

  const int64_t lower = range->lowerBound;
  const int64_t last = lower + static_cast<int64_t>(range->total) - 1;
  bool given = false;
  int64_t start = lower;
  int64_t minimum = 0;
  if (Failed(OptionalRecordNumber(minRecord, &given, &minimum))) return E_INVALIDARG;
  if (given) {
    if (minimum < lower) return E_INVALIDARG;
    start = minimum;
  }
  int64_t end = last;
  int64_t maximum = 0;
  if (Failed(OptionalRecordNumber(maxRecord, &given, &maximum))) return E_INVALIDARG;
  if (given) {
    if (maximum < start) return E_INVALIDARG;
    end = std::min(maximum, last);
  }
  range->first = static_cast<size_t>(start - lower);
  range->count = end >= start ? static_cast<size_t>(end - start + 1) : 0;
  return S_OK;
}

}  // namespace corvid
