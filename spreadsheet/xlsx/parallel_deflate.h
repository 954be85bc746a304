// ParallelDeflate: one raw deflate stream (as a zip entry stores it) compressed on every core.
//
// The input is cut into chunks of kChunkBytes; each chunk is deflated on its own, primed with
// the last 32 KiB of the chunk before it as dictionary, and ends on a byte boundary (a sync
// flush; the last chunk ends the stream). The chunks' outputs joined in order are one valid
// deflate stream, and the CRC-32 of the input is combined from the chunks' CRCs.
//
// Invariants:
//  - The output depends only on the input bytes and the level: chunk boundaries are fixed
//    offsets of the input, never the number of cores or the timing of the workers.
//  - The sink is called on the caller's thread only, in stream order, from write() and
//    finish(); a sink's exception leaves the object fit only for destruction.
//  - At most a bounded number of chunks is in flight (a few per worker), so memory stays
//    flat however long the input is. An input that fits in one chunk starts no thread.
//
// Example:
//   ParallelDeflate d(1, [&](const char* p, size_t n) { file.append(p, n); });
//   d.write(xml.data(), xml.size());
//   d.finish();   // d.crc(), d.inputSize(), d.outputSize() are now final
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace spreadsheet::xlsx::detail {

class ParallelDeflate {
 public:
  using Sink = std::function<void(const char* data, size_t size)>;
  static constexpr size_t kChunkBytes = size_t(1) << 20;

  /// `level` is a zlib level, 1 to 9.
  ParallelDeflate(int level, Sink sink);
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  /// Adds input; hands finished compressed bytes to the sink. Throws std::runtime_error when
  /// compression fails.
  void write(const char* data, size_t size);
  /// Ends the stream and hands the rest of it to the sink.
  void finish();

  uint32_t crc() const;
  uint64_t inputSize() const;
  uint64_t outputSize() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace spreadsheet::xlsx::detail
