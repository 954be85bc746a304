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

void PrepareLargeBuffer(void* data, size_t bytes, unsigned workers) {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  constexpr size_t kLargePage = size_t(1) << 21, kSlice = size_t(1) << 23;
  const size_t skip = (kLargePage - reinterpret_cast<uintptr_t>(data) % kLargePage) % kLargePage;
  if (bytes < skip + kLargePage) return;
  char* const begin = static_cast<char*>(data) + skip;
  const size_t length = (bytes - skip) / kLargePage * kLargePage;
  madvise(begin, length, MADV_HUGEPAGE);
  if (workers < 2 || length < 2 * kSlice) return;
  ForEachPiece((length + kSlice - 1) / kSlice, workers, [&](size_t k, unsigned) {
    madvise(begin + k * kSlice, std::min(kSlice, length - k * kSlice), MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
  (void)workers;
#endif
}

}  // namespace tarpan::cli
