// Large buffers and the system's memory pages: a buffer of many megabytes (the text of a data
// file, its table of cells) filled for the first time costs one page fault per 4 KiB page, more
// than filling it, and on one thread. Before the first touch, PrepareLargeBuffer asks for large
// pages (2 MiB, where the system offers them) and has several threads make the pages present
// at once. Only a hint: the contents and the result never depend on it.
//
// Example:
//   std::vector<Variant> cells;
//   cells.reserve(n);
//   PrepareLargeBuffer(cells.data(), n * sizeof(Variant), WorkerCount(0));   // before any element
//   cells.resize(n);
#pragma once

#include <cstddef>

namespace tarpan::cli {

/// Hints that the whole 2 MiB pages in [data, data + bytes), memory not yet written, be large
/// pages and, with more than one worker, makes them present on `workers` threads. Does nothing
/// for a small buffer or where the system has no such hints.
void PrepareLargeBuffer(void* data, size_t bytes, unsigned workers);

}  // namespace tarpan::cli
