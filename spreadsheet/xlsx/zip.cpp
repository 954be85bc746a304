/*
 * Reads and writes the zip container. Opening an archive hands the bytes, held in memory, to
 * libzip and builds a table of entries with a case-insensitive name index; parts are then inflated
 * through stream(), which applies the size limits and which read() and readPart() build on.
 * Writing goes through one buffer and a running offset: each entry puts out a local header and its
 * data and leaves a record in central_, which finish() turns into the closing directory. A
 * streamed entry must go begin(), write(), end(), since its header gets its checksum and sizes
 * only at the end.
 */
#include "spreadsheet/xlsx/zip.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "spreadsheet/xlsx/parallel_deflate.h"
#include "spreadsheet/xlsx/text.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace spreadsheet::xlsx::detail {

namespace {

std::string sizeText(uint64_t n) { return std::to_string(n) + " bytes"; }

// The end-of-central-directory records libzip weighs when it opens an archive: it reads the
// whole central directory once for each record found in the last 64 KiB, so a crafted archive
// with thousands of them (in its comment) keeps it busy for minutes. A real archive has one.
constexpr size_t kMaxDirectoryEnds = 16;

size_t directoryEndCount(const std::string& bytes) {
  static const char kSignature[] = "PK\x05\x06";
  const size_t tail = 22 + 65535;  // the record and the longest comment
  // In a file of 100000 bytes the search starts at 100000 - 65557 = 34443; a file shorter than the
  // tail is searched whole. The match is on bytes alone, so the same four bytes inside a comment
  // or compressed data count too.
  size_t from = bytes.size() > tail ? bytes.size() - tail : 0;
  size_t count = 0;
  for (size_t at = bytes.find(kSignature, from, 4); at != std::string::npos;
       at = bytes.find(kSignature, at + 1, 4))
    ++count;
  return count;
}

}  // namespace

// ---------------------------------------------------------------- reader

std::string readFileBytes(const std::string& path, uint64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
  try {
    std::string bytes = readFileBytes(fd, path, maxBytes);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// pread takes explicit positions, so the descriptor's own offset is neither used nor moved. The
// size is fixed by fstat: a file that shrinks meanwhile ends in "unexpected end", and bytes added
// later are not read.
std::string readFileBytes(int fd, const std::string& path, uint64_t maxBytes) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw FileError(path, "not a regular file");
  if (uint64_t(st.st_size) > maxBytes)
    throw FileError(path, "the file is larger than the limit of " + std::to_string(maxBytes) + " bytes");
  std::string bytes(size_t(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw FileError(path, std::string("cannot read: ") + (n < 0 ? std::strerror(errno) : "unexpected end"));
    done += size_t(n);
  }
  return bytes;
}

ZipReader::ZipReader(std::string file, std::string bytes, const Limits& limits)
    : file_(std::move(file)), bytes_(std::move(bytes)), limits_(limits) {
  if (bytes_.size() < 22 || bytes_.compare(0, 2, "PK") != 0) fail("not a zip archive (an .xlsx file is one)");
  if (size_t ends = directoryEndCount(bytes_); ends > kMaxDirectoryEnds)
    fail("not a valid zip archive: " + std::to_string(ends) +
         " end-of-directory records (a zip archive has one)");
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with us: libzip reads bytes_ in place, so bytes_ must stay unchanged
  // for as long as archive_ is open. The destructor's body closes the archive before the members
  // go.
  zip_source_t* src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
  if (!src) {
    std::string msg = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail("cannot read the archive: " + msg);
  }
  archive_ = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!archive_) {
    // A successful open takes over the source; after a failed one it is still ours to free. The
    // message is copied before zip_error_fini, which may free its text.
    zip_source_free(src);
    std::string msg = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail("not a valid zip archive: " + msg);
  }
  zip_error_fini(&error);
  zip_int64_t n = zip_get_num_entries(archive_, 0);
  if (n < 0) fail("cannot list the archive's entries");
  if (uint64_t(n) > limits_.maxEntries)
    fail("the archive has " + std::to_string(n) + " entries, more than the limit of " +
         std::to_string(limits_.maxEntries));
  entries_.reserve(size_t(n));
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, zip_uint64_t(i), 0, &st) != 0)
      fail("cannot read entry " + std::to_string(i));
    if (!(st.valid & ZIP_STAT_NAME) || !st.name) continue;
    ZipEntry e;
    e.name = st.name;
    while (!e.name.empty() && e.name[0] == '/') e.name.erase(0, 1);
    if (e.name.empty() || e.name.back() == '/') continue;  // folders
    e.index = zip_uint64_t(i);
    e.size = st.size;
    e.compressedSize = st.comp_size;
    e.method = uint16_t(st.comp_method);
    e.crc = st.crc;
    // The index stored is the place the entry is about to take in entries_, so the push must
    // follow at once. "xl/A.xml" and "XL/a.xml" share one lower-case key and count as a repeat.
    if (!byName_.emplace(lowerAscii(e.name), entries_.size()).second) continue;  // repeated: the first counts
    entries_.push_back(std::move(e));
  }
}

ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

void ZipReader::fail(const std::string& what) const { throw FileError(file_, what); }

// The pointer goes into entries_, which is filled only in the constructor, so it holds for the
// reader's lifetime.
const ZipEntry* ZipReader::find(std::string_view name) const {
  while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  auto it = byName_.find(lowerAscii(name));
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

void ZipReader::check(const ZipEntry& e) const {
  if (e.size > limits_.maxPartBytes)
    fail("part " + e.name + " inflates to " + sizeText(e.size) + ", more than the limit of " +
         sizeText(limits_.maxPartBytes));
  // Parts up to 1 MiB may have any ratio. The division drops the fraction: 2097152 bytes stored in
  // 20000 count as 104. The max keeps a stored size of 0 from dividing by zero.
  if (e.size > (uint64_t(1) << 20) && e.size / std::max<uint64_t>(e.compressedSize, 1) > limits_.maxRatio)
    fail("part " + e.name + " inflates " + std::to_string(e.size / std::max<uint64_t>(e.compressedSize, 1)) +
         " times its stored size (a zip bomb?)");
}

namespace {

// Chunks handed from the inflating thread to the parsing one.
struct ChunkQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> full;
  std::vector<std::string> spare;
  bool done = false, stop = false;
  std::string error;
};

}  // namespace

// Passes the part to `sink` in order, always on the calling thread. The sink may throw: the
// worker, if there is one, is joined and the part closed before the exception goes on. By then it
// may have seen part of the data, as damage can show up late.
void ZipReader::stream(const ZipEntry& e, const std::function<void(const char*, size_t)>& sink) {
  check(e);
  zip_file_t* f = zip_fopen_index(archive_, e.index, 0);
  if (!f) fail("cannot open part " + e.name + ": " + zip_strerror(archive_));
  constexpr size_t kChunkSize = 64 * 1024;
  uint64_t total = 0;
  // Reads one chunk; returns its size, 0 at the end; sets `error` on failure.
  auto readChunk = [&](std::string& chunk, std::string& error) -> size_t {
    // A recycled chunk was cut to its last read, so it is brought back to full size first.
    chunk.resize(kChunkSize);
    zip_int64_t got = zip_fread(f, chunk.data(), chunk.size());
    if (got < 0) {
      error = "part " + e.name + " is damaged: " + zip_file_strerror(f);
      return 0;
    }
    total += uint64_t(got);
    // Checked before the chunk is handed on, so the sink never gets bytes beyond the declared
    // size. The error is returned as text because on the worker thread an exception could not
    // reach the caller.
    if (total > e.size || total > limits_.maxPartBytes) {
      error = "part " + e.name + " inflates to more than its declared size";
      return 0;
    }
    chunk.resize(size_t(got));
    return size_t(got);
  };
  auto account = [&](size_t n) {
    // The sum runs over the reader's whole life, and a part read twice counts twice.
    inflated_ += n;
    if (inflated_ > limits_.maxTotalBytes)
      fail("the parts inflate to more than the limit of " + sizeText(limits_.maxTotalBytes));
  };
  try {
    if (e.size <= (uint64_t(4) << 20)) {
      std::string chunk, error;
      while (size_t n = readChunk(chunk, error)) {
        account(n);
        sink(chunk.data(), n);
      }
      if (!error.empty()) fail(error);
    } else {
      // Large parts: inflate on a second thread while the caller parses.
      ChunkQueue q;
      std::thread worker([&] {
        for (;;) {
          std::string chunk;
          {
            std::unique_lock lock(q.m);
            // At most 8 finished chunks wait, 512 KiB in all, so a slow parser holds the inflater
            // back instead of letting the part pile up in memory.
            q.cv.wait(lock, [&] { return q.stop || q.full.size() < 8; });
            if (q.stop) break;
            if (!q.spare.empty()) {
              chunk = std::move(q.spare.back());
              q.spare.pop_back();
            }
          }
          std::string error;
          // Inflating runs outside the lock so that the parser can take chunks meanwhile. Until
          // the join, `f` and `total` belong to this thread alone.
          size_t n = readChunk(chunk, error);
          std::lock_guard lock(q.m);
          if (n) q.full.push_back(std::move(chunk));
          if (!n) {
            q.done = true;
            q.error = error;
          }
          q.cv.notify_all();
          if (!n) break;
        }
      });
      // Setting `stop` wakes a worker waiting on a full queue; without it the join would hang
      // after the sink threw. The join must come before `q` goes out of scope, as the worker uses
      // it.
      auto finish = [&] {
        {
          std::lock_guard lock(q.m);
          q.stop = true;
        }
        q.cv.notify_all();
        worker.join();
      };
      try {
        for (;;) {
          std::string chunk;
          {
            std::unique_lock lock(q.m);
            q.cv.wait(lock, [&] { return q.done || !q.full.empty(); });
            // An empty queue here means `done`: chunks queued before the end or an error are still
            // delivered first.
            if (q.full.empty()) break;
            chunk = std::move(q.full.front());
            q.full.pop_front();
          }
          q.cv.notify_all();
          account(chunk.size());
          sink(chunk.data(), chunk.size());
          std::lock_guard lock(q.m);
          q.spare.push_back(std::move(chunk));
        }
      } catch (...) {
        finish();
        throw;
      }
      finish();
      if (!q.error.empty()) fail(q.error);
    }
  } catch (...) {
    zip_fclose(f);
    throw;
  }
  zip_fclose(f);
  if (total != e.size) fail("part " + e.name + " is truncated");
}

std::string ZipReader::read(const ZipEntry& e) {
  std::string out;
  // stream() checks again, but the reserve below already trusts the declared size, so the limit
  // has to hold before it.
  check(e);
  out.reserve(size_t(e.size));
  stream(e, [&](const char* p, size_t n) { out.append(p, n); });
  return out;
}

std::optional<std::string> ZipReader::readPart(std::string_view name) {
  const ZipEntry* e = find(name);
  if (!e) return std::nullopt;
  return read(*e);
}

std::string ZipReader::readRaw(const ZipEntry& e) {
  zip_file_t* f = zip_fopen_index(archive_, e.index, ZIP_FL_COMPRESSED);
  if (!f) fail("cannot open part " + e.name + ": " + zip_strerror(archive_));
  std::string out;
  out.resize(size_t(e.compressedSize));
  zip_int64_t got = zip_fread(f, out.data(), out.size());
  zip_fclose(f);
  if (got < 0 || uint64_t(got) != e.compressedSize) fail("part " + e.name + " is damaged");
  return out;
}

// ---------------------------------------------------------------- writer

namespace {
constexpr uint16_t kDosTime = 0;     // 00:00:00
constexpr uint16_t kDosDate = 0x21;  // 1980-01-01
constexpr size_t kFlushAt = 1 << 20;
}  // namespace

// A FileError, such as one from flush() called through the deflater's output, passes unchanged;
// other runtime errors are wrapped. Exceptions of other types go through untouched.
template <class F>
void ZipWriter::guardCompression(F&& step) {
  try {
    step();
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const FileError*>(&e)) throw;
    throw FileError(file_, e.what());
  }
}

// The entry between begin() and end(). For a stored entry write() keeps the checksum and sizes up
// to date; for a deflated one they are taken from the deflater in end().
struct ZipWriter::Stream {
  std::unique_ptr<ParallelDeflate> deflater;  // none for a stored entry
  uint32_t crc = 0;
  uint64_t usize = 0, csize = 0, headerOffset = 0;
  std::string name;
};

ZipWriter::ZipWriter(int fd, std::string file) : fd_(fd), file_(std::move(file)) {
  // out() appends before it tests the threshold, so the extra 64 KiB lets a last append of that
  // size fit without a reallocation.
  buf_.reserve(kFlushAt + 65536);
}

// Does not flush: bytes still in buf_ are lost unless finish() has run.
ZipWriter::~ZipWriter() { delete stream_; }

// write() uses the descriptor's position while offset_ counts from 0, so the two agree only if
// output starts at the beginning of the file. The buffer is cleared last because its size gives
// the start of the range just written.
void ZipWriter::flush() {
  size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(file_, std::string("cannot write: ") + std::strerror(errno));
    }
    done += size_t(n);
  }
  // The disk starts on these bytes now rather than at the caller's fsync (a hint: its failure,
  // on a file that is no regular file, changes nothing).
  ::sync_file_range(fd_, off_t(offset_ - buf_.size()), off_t(buf_.size()), SYNC_FILE_RANGE_WRITE);
  buf_.clear();
}

void ZipWriter::out(const void* p, size_t n) {
  buf_.append(static_cast<const char*>(p), n);
  offset_ += n;
  if (buf_.size() >= kFlushAt) flush();
}

void ZipWriter::put16(uint16_t v) {
  unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
  out(b, 2);
}

// Lowest byte first, as zip requires: 0x04034b50 goes out as 50 4B 03 04, which reads "PK" and two
// control bytes.
void ZipWriter::put32(uint32_t v) {
  unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  out(b, 4);
}

void ZipWriter::header(std::string_view name, uint16_t method, uint32_t crc, uint64_t csize, uint64_t usize) {
  // These values go into 32-bit fields, so they are tested before the casts below can cut them.
  // For a streamed entry the sizes are still 0 here and end() tests them again.
  if (offset_ > 0xFFFFFFF0u || csize > 0xFFFFFFF0u || usize > 0xFFFFFFF0u)
    throw FileError(file_, "the workbook is too large to write (more than 4 GiB)");
  central_.push_back({std::string(name), method, crc, csize, usize, offset_});
  put32(0x04034b50);
  put16(20);
  bool utf8 =
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // The flag marks the name as UTF-8; a pure ASCII name leaves it clear.
  put16(utf8 ? 0x0800 : 0);
  put16(method);
  put16(kDosTime);
  put16(kDosDate);
  put32(crc);
  put32(uint32_t(csize));
  put32(uint32_t(usize));
  put16(uint16_t(name.size()));
  put16(0);
  out(name.data(), name.size());
}

void ZipWriter::add(std::string_view name, std::string_view data, int level) {
  begin(name, level);
  write(data.data(), data.size());
  end();
}

void ZipWriter::begin(std::string_view name, int level) {
  if (stream_) throw std::logic_error("ZipWriter: entry already open");
  stream_ = new Stream;
  stream_->name = name;
  // Taken before header() moves offset_, because end() finds the fields to patch from it.
  stream_->headerOffset = offset_;
  stream_->crc = uint32_t(crc32(0, nullptr, 0));
  // Level 0 or below stores the data as is; levels above 9 are taken as 9.
  if (level > 0)
    stream_->deflater =
        std::make_unique<ParallelDeflate>(std::min(level, 9), [this](const char* p, size_t n) { out(p, n); });
  header(name, level > 0 ? 8 : 0, 0, 0, 0);
}

void ZipWriter::write(const char* data, size_t n) {
  Stream& s = *stream_;
  if (s.deflater) {
    guardCompression([&] { s.deflater->write(data, n); });
    return;
  }
  s.crc = uint32_t(crc32_z(s.crc, reinterpret_cast<const Bytef*>(data), n));
  s.usize += n;
  out(data, n);
  s.csize += n;
}

void ZipWriter::end() {
  Stream& s = *stream_;
  if (s.deflater) {
    // finish() can still put out data, so the totals are read only after it.
    guardCompression([&] { s.deflater->finish(); });
    s.crc = s.deflater->crc();
    s.usize = s.deflater->inputSize();
    s.csize = s.deflater->outputSize();
    s.deflater.reset();
  }
  if (s.csize > 0xFFFFFFF0u || s.usize > 0xFFFFFFF0u)
    throw FileError(file_, "part " + s.name + " is too large to write (more than 4 GiB)");
  // Patch crc and sizes into the local header: in the buffer when it is still there.
  unsigned char b[12];
  auto le32 = [](unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
  };
  le32(b, s.crc);
  le32(b + 4, uint32_t(s.csize));
  le32(b + 8, uint32_t(s.usize));
  // The checksum follows 4 bytes of signature and five 16-bit fields: 4 + 10 = 14. Both sizes come
  // right after it, 12 bytes in all.
  uint64_t at = s.headerOffset + 14;
  uint64_t bufStart = offset_ - buf_.size();
  if (at >= bufStart) {
    std::memcpy(buf_.data() + (at - bufStart), b, 12);
  } else {
    // A flush may have fallen in the middle of the header, leaving some of the 12 bytes on disk
    // and some in the buffer. Flushing first puts them all on disk; pwrite then leaves the file
    // position at the end for later writes.
    flush();
    if (::pwrite(fd_, b, 12, off_t(at)) != 12)
      throw FileError(file_, std::string("cannot write: ") + std::strerror(errno));
  }
  // The record that begin() pushed through header(); it is the last one only if no other entry was
  // added in between.
  Central& c = central_.back();
  c.crc = s.crc;
  c.csize = s.csize;
  c.usize = s.usize;
  delete stream_;
  stream_ = nullptr;
}

// Checksum and sizes are known beforehand, so the header is final at once. `stored` must already
// be in the form `method` names, as readRaw() returns it; `size` is the inflated size.
void ZipWriter::addRaw(std::string_view name, std::string_view stored, uint16_t method, uint32_t crc,
                       uint64_t size) {
  header(name, method, crc, stored.size(), size);
  out(stored.data(), stored.size());
}

void ZipWriter::finish() {
  uint64_t cdStart = offset_;
  // The end record holds the count in 16 bits.
  if (central_.size() > 0xFFFF) throw FileError(file_, "too many parts to write");
  for (const auto& c : central_) {
    put32(0x02014b50);
    put16(20);  // made by
    put16(20);  // needed
    bool utf8 = std::any_of(c.name.begin(), c.name.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    put16(utf8 ? 0x0800 : 0);
    put16(c.method);
    put16(kDosTime);
    put16(kDosDate);
    put32(c.crc);
    put32(uint32_t(c.csize));
    put32(uint32_t(c.usize));
    put16(uint16_t(c.name.size()));
    put16(0);  // extra
    put16(0);  // comment
    put16(0);  // disk
    put16(0);  // internal attributes
    put32(0);  // external attributes
    put32(uint32_t(c.offset));
    out(c.name.data(), c.name.size());
  }
  // Measured before the end record, which is not part of the directory's size.
  uint64_t cdSize = offset_ - cdStart;
  if (cdStart > 0xFFFFFFF0u) throw FileError(file_, "the workbook is too large to write (more than 4 GiB)");
  put32(0x06054b50);
  put16(0);
  put16(0);
  put16(uint16_t(central_.size()));
  put16(uint16_t(central_.size()));
  put32(uint32_t(cdSize));
  put32(uint32_t(cdStart));
  put16(0);
  flush();
}

}  // namespace spreadsheet::xlsx::detail
