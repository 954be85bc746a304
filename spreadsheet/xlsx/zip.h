// The zip archive underneath an .xlsx file: a reader on libzip with limits against hostile
// archives, and a small deterministic writer on zlib (fixed timestamps, entries in call order;
// large entries deflated on every core, the same bytes whatever the number of cores).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/model/workbook.h"
#include "spreadsheet/xlsx/xlsx.h"

struct zip;

namespace spreadsheet::xlsx::detail {

struct ZipEntry {
  std::string name;  // as stored, without a leading '/'
  uint64_t index = 0;
  uint64_t size = 0, compressedSize = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
};

// The whole file; FileError when it cannot be read or is larger than `maxBytes`.
std::string readFileBytes(const std::string& path, uint64_t maxBytes);
// The same from an open file (from its start, whatever its offset); `path` names it in errors.
std::string readFileBytes(int fd, const std::string& path, uint64_t maxBytes);

// Holds the archive's bytes; the workbook keeps it as its package source so that parts it does
// not rewrite can be copied without inflating them.
class ZipReader : public PackageSource {
 public:
  ZipReader(std::string file, std::string bytes, const Limits& limits);
  ~ZipReader() override;

  const std::string& file() const { return file_; }
  const std::vector<ZipEntry>& entries() const { return entries_; }
  const ZipEntry* find(std::string_view name) const;  // case-insensitive, leading '/' ignored
  std::optional<std::string> readPart(std::string_view name) override;

  std::string read(const ZipEntry& e);
  // Inflates in chunks of 64 KiB.
  void stream(const ZipEntry& e, const std::function<void(const char*, size_t)>& sink);
  // The stored (compressed) bytes.
  std::string readRaw(const ZipEntry& e);
  [[noreturn]] void fail(const std::string& what) const;

 private:
  void check(const ZipEntry& e) const;
  std::string file_;
  std::string bytes_;
  Limits limits_;
  zip* archive_ = nullptr;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, size_t> byName_;  // lower-case name -> entry
  uint64_t inflated_ = 0;
};

class ZipWriter {
 public:
  ZipWriter(int fd, std::string file);
  ~ZipWriter();

  void add(std::string_view name, std::string_view data, int level);
  void begin(std::string_view name, int level);  // then write() ... end()
  void write(const char* data, size_t n);
  void write(std::string_view s) { write(s.data(), s.size()); }
  void end();
  void addRaw(std::string_view name, std::string_view stored, uint16_t method, uint32_t crc, uint64_t size);
  void finish();  // central directory; flushes

 private:
  struct Central {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint64_t csize, usize, offset;
  };
  void header(std::string_view name, uint16_t method, uint32_t crc, uint64_t csize, uint64_t usize);
  void out(const void* p, size_t n);
  void flush();
  void put16(uint16_t v);
  void put32(uint32_t v);
  // Runs a compression step; its failure becomes a FileError naming the file.
  template <class F>
  void guardCompression(F&& step);

  int fd_;
  std::string file_;
  std::string buf_;
  uint64_t offset_ = 0;  // bytes written so far (flushed + buffered)
  std::vector<Central> central_;
  // streaming state
  struct Stream;
  Stream* stream_ = nullptr;
};

}  // namespace spreadsheet::xlsx::detail
