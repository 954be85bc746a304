// Chunked deflate on the ordered job pool: the caller fills chunks, the workers deflate them,
// the caller hands the finished chunks to the sink in stream order.
#include "spreadsheet/xlsx/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/xlsx/ordered_blocks.h"
#include "spreadsheet/xlsx/ordered_jobs.h"

namespace spreadsheet::xlsx::detail {

namespace {

constexpr size_t kWindowBytes = 32768;  // the reach of a deflate back-reference
constexpr size_t kMaxWorkers = 32;

struct Chunk {
  std::string input;
  std::string dictionary;  // the last kWindowBytes of the chunk before, if any
  bool last = false;
  std::string output;
  uint32_t crc = 0;
  std::string error;
};

// Deflates chunks with one z_stream, reset before each chunk so that every chunk's output
// depends on that chunk (and its dictionary) alone.
class ChunkCompressor {
 public:
  explicit ChunkCompressor(int level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("cannot start compression");
  }
  ~ChunkCompressor() { deflateEnd(&z_); }
  ChunkCompressor(const ChunkCompressor&) = delete;
  ChunkCompressor& operator=(const ChunkCompressor&) = delete;

  void compress(Chunk& c) {
    assert(c.input.size() <= ParallelDeflate::kChunkBytes);
    if (deflateReset(&z_) != Z_OK) throw std::runtime_error("compression failed");
    if (!c.dictionary.empty() &&
        deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(c.dictionary.data()),
                             uInt(c.dictionary.size())) != Z_OK)
      throw std::runtime_error("compression failed");
    c.crc = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(c.input.data()), c.input.size()));
    z_.next_in = reinterpret_cast<Bytef*>(c.input.data());
    z_.avail_in = uInt(c.input.size());
    c.output.resize(c.input.size() / 4 + 4096);  // sheet XML deflates to less; grown when not
    size_t written = 0;
    int flush = c.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(c.output.data() + written);
      z_.avail_out = uInt(c.output.size() - written);
      int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("compression failed");
      written = c.output.size() - z_.avail_out;
      bool complete = c.last ? rc == Z_STREAM_END : z_.avail_out != 0;
      if (complete) break;
      c.output.resize(c.output.size() * 2);
    }
    c.output.resize(written);
  }

 private:
  z_stream z_{};
};

}  // namespace

struct ParallelDeflate::State {
  State(int lvl, Sink s) : level(lvl), sink(std::move(s)), onCaller(lvl) {}

  int level;
  Sink sink;
  ChunkCompressor onCaller;  // for a stream of one chunk and for a single core
  std::unique_ptr<Chunk> filling = std::make_unique<Chunk>();
  bool submittedAny = false;
  bool triedWorkers = false;  // at the first chunk handed on
  uint32_t crc = 0;
  uint64_t inputSize = 0, outputSize = 0;
  std::deque<std::unique_ptr<Chunk>> inFlight;                // stream order
  std::vector<std::unique_ptr<Chunk>> spare;                  // emitted chunks, reused for their buffers
  std::vector<std::unique_ptr<ChunkCompressor>> compressors;  // one a worker, made at its first chunk
  std::unique_ptr<OrderedJobs> jobs;  // last: it goes first, so the chunks being deflated outlive it

  // Workers on every core; with one core, or when the system gives no thread, the caller
  // deflates.
  void startWorkers() {
    triedWorkers = true;
    const size_t cores = usableCores();
    if (cores < 2) return;
    jobs = std::make_unique<OrderedJobs>(std::min(cores, kMaxWorkers));
    if (!jobs->started()) return jobs.reset();
    compressors.resize(jobs->workers());
  }

  std::unique_ptr<Chunk> freshChunk() {
    if (spare.empty()) return std::make_unique<Chunk>();
    std::unique_ptr<Chunk> c = std::move(spare.back());
    spare.pop_back();
    c->input.clear();
    c->dictionary.clear();
    c->output.clear();
    c->last = false;
    c->error.clear();
    return c;
  }

  void emit(std::unique_ptr<Chunk> c) {
    if (!c->error.empty()) throw std::runtime_error(c->error);
    crc = uint32_t(crc32_combine(crc, c->crc, z_off_t(c->input.size())));
    inputSize += c->input.size();
    outputSize += c->output.size();
    sink(c->output.data(), c->output.size());
    spare.push_back(std::move(c));
  }

  // Hands the finished chunks at the front to the sink; with `all`, waits for every chunk,
  // otherwise only until fewer than `limit` are in flight.
  void drain(size_t limit, bool all) {
    while (!inFlight.empty() && (all || inFlight.size() >= limit || jobs->oldestDone())) {
      jobs->waitOldest();
      std::unique_ptr<Chunk> front = std::move(inFlight.front());
      inFlight.pop_front();
      jobs->dropOldest();
      emit(std::move(front));
    }
  }

  void submit(std::unique_ptr<Chunk> c) {
    submittedAny = true;
    if (!triedWorkers) startWorkers();
    if (!jobs) {
      onCaller.compress(*c);
      emit(std::move(c));
      return;
    }
    Chunk* chunk = c.get();
    inFlight.push_back(std::move(c));
    jobs->submit([this, chunk](size_t worker) {
      try {
        std::unique_ptr<ChunkCompressor>& compressor = compressors[worker];
        if (!compressor) compressor = std::make_unique<ChunkCompressor>(level);
        compressor->compress(*chunk);
      } catch (const std::exception& e) {
        chunk->error = e.what();
      }
    });
    // Two chunks per worker: one worker held up (on a busy machine) leaves the others work.
    drain(2 * jobs->workers() + 2, false);
  }

  // The filling chunk is full: it goes to the workers, and the next one starts with its tail
  // as dictionary.
  void cut() {
    std::unique_ptr<Chunk> next = freshChunk();
    next->input.reserve(kChunkBytes);
    next->dictionary.assign(filling->input, filling->input.size() - kWindowBytes, kWindowBytes);
    submit(std::exchange(filling, std::move(next)));
  }
};

ParallelDeflate::ParallelDeflate(int level, Sink sink)
    : state_(std::make_unique<State>(level, std::move(sink))) {}

ParallelDeflate::~ParallelDeflate() = default;

void ParallelDeflate::write(const char* data, size_t size) {
  State& s = *state_;
  assert(s.filling && "write() after finish()");
  while (size > 0) {
    if (s.filling->input.size() == kChunkBytes) s.cut();
    size_t take = std::min(size, kChunkBytes - s.filling->input.size());
    s.filling->input.append(data, take);
    data += take;
    size -= take;
  }
}

void ParallelDeflate::finish() {
  State& s = *state_;
  assert(s.filling && "finish() is called once");
  s.filling->last = true;
  std::unique_ptr<Chunk> last = std::exchange(s.filling, nullptr);
  if (!s.submittedAny) {
    s.onCaller.compress(*last);
    s.emit(std::move(last));
    return;
  }
  s.submit(std::move(last));
  s.drain(0, true);
}

uint32_t ParallelDeflate::crc() const { return state_->crc; }
uint64_t ParallelDeflate::inputSize() const { return state_->inputSize; }
uint64_t ParallelDeflate::outputSize() const { return state_->outputSize; }

}  // namespace spreadsheet::xlsx::detail
