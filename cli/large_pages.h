// Large buffers and the system's memory pages: a buffer of many megabytes (the text of a data
// file, its table of cells) filled for the first time costs one page fault per 4 KiB page, more
// than filling it. Asking for large pages (2 MiB where the system offers them) before the first
// touch makes that cost small. Only a hint: the contents and the result never depend on it.
//
// Example:
//   std::vector<Variant> cells;
//   cells.reserve(n);
//   PreferLargePages(cells.data(), n * sizeof(Variant));   // before any element is made
//   cells.resize(n);
#pragma once

#include <cstddef>

namespace tarpan::cli {

/// Hints that the whole 2 MiB pages in [data, data + bytes) be backed by large pages; does
/// nothing for smaller buffers or where the system has no such hint.
void PreferLargePages(const void* data, size_t bytes);

}  // namespace tarpan::cli
