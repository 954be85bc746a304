// On Linux, madvise over the aligned part of the buffer: MADV_HUGEPAGE (transparent huge pages
// in "madvise" mode serve only such ranges), then MADV_POPULATE_WRITE by slices of 8 MiB on
// the workers (a kernel without it refuses the call, and the pages come on first touch as
// usual). Elsewhere nothing.
#include "cli/large_pages.h"

#include <algorithm>
#include <cstdint>

#include "cli/parallel_work.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarpan::cli {

void PrepareLargeBuffer(const void* data, size_t bytes, unsigned workers) {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  constexpr uintptr_t kLargePage = uintptr_t(1) << 21, kSlice = uintptr_t(1) << 23;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
  if (end <= begin) return;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  if (workers < 2 || end - begin < 2 * kSlice) return;
  const size_t slices = (end - begin + kSlice - 1) / kSlice;
  ForEachPiece(slices, workers, [&](size_t k, unsigned) {
    const uintptr_t from = begin + k * kSlice;
    madvise(reinterpret_cast<void*>(from), std::min<uintptr_t>(kSlice, end - from), MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
  (void)workers;
#endif
}

}  // namespace tarpan::cli
