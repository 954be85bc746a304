// Binary search and compaction of repeated records, over the storage of a string array.
#include "utility/array/search.h"

#include <algorithm>

namespace corvid {

using namespace automation;

HRESULT FindRecord(const RecordRange& range, std::u16string_view what, const KeyOrder& order, bool* found,
                   size_t* position) {
  *found = false;
  *position = range.first;
  if (range.count == 0) return S_OK;
  size_t lo = range.first;
  size_t hi = range.first + range.count - 1;
  for (;;) {
    const size_t mid = lo + (hi - lo) / 2;
    const int32_t c = order.compare(range.data[mid * range.rows + range.key].View(), what, order.mode);
    if (c == -2) return E_FAIL;
    if (c * order.direction < 0) {
      lo = mid + 1;
      if (lo > hi) break;
    } else if (c * order.direction > 0) {
      hi = mid;
      if (lo == mid) break;
    } else {
      *found = true;
      lo = mid;
      break;
    }
  }
  *position = lo;
  return S_OK;
}

namespace {

// Walks the range keeping the first record of each run of equal keys; returns the number of
// records dropped and stops at an incomparable pair (*failed; *next is the first record not handled).
size_t CompactRange(const RecordRange& range, StringCompare compare, int32_t mode, bool* failed,
                    size_t* next) {
  String* data = range.data;
  const size_t rows = range.rows;
  const size_t end = range.first + range.count;
  size_t kept = range.first;
  size_t r = range.first + 1;
  *failed = false;
  for (; r < end; ++r) {
    String* record = data + r * rows;
    int32_t c = compare(record[range.key].View(), data[kept * rows + range.key].View(), mode);
    if (c == -2) {
      *failed = true;
      break;
    }
    if (c == 0) {
      std::fill(record, record + rows, String());
    } else if (++kept != r) {
      std::move(record, record + rows, data + kept * rows);
    }
  }
  *next = r;
  return r - 1 - kept;
}

}  // namespace

HRESULT UnrepeatRecords(SafeArray& array, const RecordRange& range, StringCompare compare, int32_t mode,
                        bool* removed) {
  if (range.count < 2) {
    *removed = false;
    return S_OK;
  }
  bool failed = false;
  size_t dropped = 0;
  {
    ArrayDataLock lock(array);
    size_t next = 0;
    dropped = CompactRange(range, compare, mode, &failed, &next);
    String* data = range.data;
    std::move(data + next * range.rows, data + range.total * range.rows,
              data + (next - dropped) * range.rows);
  }
  if (dropped > 0) {
    HRESULT hr = array.RedimLast(static_cast<uint32_t>(range.total - dropped));
    if (Failed(hr)) return hr;
  }
  if (failed) return E_INVALIDARG;
  *removed = dropped > 0;
  return S_OK;
}

}  // namespace corvid
