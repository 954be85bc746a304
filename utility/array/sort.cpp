// Bubble, heap, quick and selection sort over records of `rows` strings. Records move by
// moving their string handles (one pointer each); a lifted record waits in a buffer of `rows`
// handles, so the one allocation of a sort is that buffer (and the quick sort's work list).
#include "utility/array/sort.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

namespace corvid {

using namespace automation;

namespace {

// The records of a range, numbered from 0.
class Records {
 public:
  Records(String* base, size_t rows, size_t key) : base_(base), rows_(rows), key_(key) {}

  /// The records from `first` on, renumbered from 0.
  Records From(size_t first) const { return Records(Begin(first), rows_, key_); }
  size_t Rows() const { return rows_; }
  const String& Key(size_t r) const { return base_[r * rows_ + key_]; }
  const String& BufferKey(const String* buffer) const { return buffer[key_]; }

  void Move(size_t from, size_t to) { std::move(Begin(from), Begin(from + 1), Begin(to)); }
  void Swap(size_t a, size_t b) { std::swap_ranges(Begin(a), Begin(a + 1), Begin(b)); }
  void Lift(size_t r, String* buffer) { std::move(Begin(r), Begin(r + 1), buffer); }
  void Put(String* buffer, size_t r) { std::move(buffer, buffer + rows_, Begin(r)); }
  /// Moves records [begin, end) one place towards the front (begin > 0).
  void ShiftFront(size_t begin, size_t end) { std::move(Begin(begin), Begin(end), Begin(begin - 1)); }

 private:
  String* Begin(size_t r) const { return base_ + r * rows_; }

  String* base_;
  size_t rows_;
  size_t key_;
};

// The sort's order; remembers a comparison that failed.
class Comparer {
 public:
  explicit Comparer(const KeyOrder& order) : order_(order) {}

  /// -1, 0 or 1 in the sort's direction; 0 after an incomparable pair, and Failed() is true.
  int operator()(const String& a, const String& b) {
    int32_t c = order_.compare(a.View(), b.View(), order_.mode);
    if (c == -2) {
      failed_ = true;
      return 0;
    }
    return c * order_.direction;
  }
  bool Failed() const { return failed_; }

 private:
  KeyOrder order_;
  bool failed_ = false;
};

// Walks forward; a predecessor that sorts after the current record jumps behind the run of
// records that sort before it, and the walk steps back one place. Strict comparisons keep
// equal records in their order.
bool BubbleSort(Records r, size_t n, Comparer& cmp, String* buffer) {
  size_t i = 1;
  while (i < n) {
    int c = cmp(r.Key(i - 1), r.Key(i));
    if (cmp.Failed()) return false;
    if (c <= 0) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    for (; end < n; ++end) {
      int d = cmp(r.Key(end), r.Key(i - 1));
      if (cmp.Failed()) return false;
      if (d >= 0) break;
    }
    r.Lift(i - 1, buffer);
    r.ShiftFront(i, end);
    r.Put(buffer, end - 1);
    i = std::max<size_t>(i - 1, 1);
  }
  return true;
}

// Record 0 has the single child 1; record h >= 1 has the children 2h and 2h + 1.
bool SiftDown(Records r, size_t start, size_t last, Comparer& cmp, String* buffer) {
  r.Lift(start, buffer);
  size_t hole = start;
  for (;;) {
    size_t child = hole == 0 ? 1 : 2 * hole;
    if (child > last) break;
    if (hole != 0 && child + 1 <= last) {
      int c = cmp(r.Key(child + 1), r.Key(child));
      if (cmp.Failed()) break;
      if (c > 0) ++child;
    }
    int c = cmp(r.Key(child), r.BufferKey(buffer));
    if (cmp.Failed() || c <= 0) break;
    r.Move(child, hole);
    hole = child;
  }
  r.Put(buffer, hole);
  return !cmp.Failed();
}

bool HeapSort(Records r, size_t n, Comparer& cmp, String* buffer) {
  if (n < 2) return true;
  size_t last = n - 1;
  for (size_t s = last / 2; s >= 1; --s)
    if (!SiftDown(r, s, last, cmp, buffer)) return false;
  for (; last > 0; --last) {
    if (!SiftDown(r, 0, last, cmp, buffer)) return false;
    r.Swap(0, last);
  }
  return true;
}

// Ties keep the earliest candidate.
bool SelectionSort(Records r, size_t n, Comparer& cmp) {
  for (size_t p = 0; p + 1 < n; ++p) {
    size_t best = p;
    for (size_t q = p + 1; q < n; ++q) {
      int c = cmp(r.Key(q), r.Key(best));
      if (cmp.Failed()) return false;
      if (c < 0) best = q;
    }
    if (best != p) r.Swap(p, best);
  }
  return true;
}

// The pivot record: never the first one. Offsets count elements, as the span does.
size_t PivotRecord(const Records& r, size_t n, SortRandom& random) {
  const uint64_t rows = r.Rows();
  const uint64_t span = (n - 1) * rows;
  const uint64_t x = static_cast<uint64_t>(random.Next());
  const uint64_t offset = rows + x * (span - rows + 1) / 32768;
  return static_cast<size_t>(offset / rows);
}

// Partitions around the pivot by moving a hole between the two ends: the right scan looks for
// a record that sorts before the pivot, the left scan for one that does not. Returns the
// pivot's final place; on a failed comparison the pivot fills the hole where it is.
size_t Partition(Records r, size_t n, size_t pivot, Comparer& cmp, String* buffer) {
  r.Lift(pivot, buffer);
  r.Move(0, pivot);
  const String& key = r.BufferKey(buffer);
  size_t hole = 0;  // at i during the right scan, at j during the left scan
  size_t i = 0;
  size_t j = n - 1;
  while (i != j) {
    int c = cmp(r.Key(j), key);
    if (cmp.Failed()) break;
    if (c >= 0) {
      --j;
      continue;
    }
    r.Move(j, hole);
    hole = j;
    for (++i; i != j; ++i) {
      c = cmp(r.Key(i), key);
      if (cmp.Failed() || c >= 0) break;
    }
    if (i == j || cmp.Failed()) break;
    r.Move(i, hole);
    hole = i;
    --j;  // the record just moved there does not sort before the pivot
  }
  r.Put(buffer, hole);
  return hole;
}

// Ranges are taken from a work list in the order a recursive sort would visit them (the part
// before each pivot first), so the generator's numbers go to the same partitions, while the
// call stack stays flat however unbalanced the partitions are.
bool QuickSort(Records r, size_t n, Comparer& cmp, String* buffer) {
  struct Part {
    size_t first;
    size_t count;
  };
  SortRandom random(static_cast<uint32_t>(gettid()));
  std::vector<Part> work;
  if (n > 1) work.push_back({0, n});
  while (!work.empty()) {
    const Part part = work.back();
    work.pop_back();
    Records records = r.From(part.first);
    if ((part.count - 1) * r.Rows() < 10) {
      if (!SelectionSort(records, part.count, cmp)) return false;
      continue;
    }
    size_t pivot = PivotRecord(records, part.count, random);
    size_t at = Partition(records, part.count, pivot, cmp, buffer);
    if (cmp.Failed()) return false;
    if (part.count - at - 1 > 1) work.push_back({part.first + at + 1, part.count - at - 1});
    if (at > 1) work.push_back({part.first, at});
  }
  return true;
}

}  // namespace

HRESULT SortRecords(const RecordRange& range, int32_t method, const KeyOrder& order) {
  if (method < corvidBubbleSort || method > corvidSelectionSort || range.count < 2) return S_OK;
  Records records(range.data + range.first * range.rows, range.rows, range.key);
  Comparer cmp(order);
  try {
    std::vector<String> buffer(range.rows);
    bool ok = false;
    switch (method) {
      case corvidBubbleSort:
        ok = BubbleSort(records, range.count, cmp, buffer.data());
        break;
      case corvidHeapSort:
        ok = HeapSort(records, range.count, cmp, buffer.data());
        break;
      case corvidQuickSort:
        ok = QuickSort(records, range.count, cmp, buffer.data());
        break;
      default:
        ok = SelectionSort(records, range.count, cmp);
        break;
    }
    return ok ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

}  // namespace corvid
