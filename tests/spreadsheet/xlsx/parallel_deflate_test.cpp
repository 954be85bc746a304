// Deflating on every core: the chunked stream inflates to its input with the right CRC at the
// sizes around chunk boundaries, gives the same bytes on one core as on all of them, and a
// sheet of several chunks saved that way reads back in openpyxl cell for cell.
#include "spreadsheet/xlsx/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "spreadsheet/xlsx/xlsx.h"
#include "tests/support/support.h"

namespace spreadsheet::xlsx::detail {
namespace {

using tarpan::test::OnOneCore;
using tarpan::test::TempDir;
constexpr size_t kChunk = ParallelDeflate::kChunkBytes;

// Text that repeats at distances up to a few KiB, as sheet XML does, so back-references cross
// the chunk boundaries; a counter keeps it from being one long run.
std::string SheetLikeText(size_t size) {
  std::string text;
  text.reserve(size + 64);
  for (size_t row = 1; text.size() < size; ++row)
    text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" s=\"3\"><v>" +
            std::to_string(row * 7919 % 100003) + "</v></c></row>";
  text.resize(size);
  return text;
}

struct Deflated {
  std::string bytes;
  uint32_t crc;
  uint64_t inputSize;
};

Deflated Deflate(const std::string& input, int level, size_t pieceSize) {
  Deflated d;
  ParallelDeflate deflater(level, [&](const char* p, size_t n) { d.bytes.append(p, n); });
  for (size_t at = 0; at < input.size(); at += pieceSize)
    deflater.write(input.data() + at, std::min(pieceSize, input.size() - at));
  deflater.finish();
  EXPECT_EQ(deflater.outputSize(), d.bytes.size());
  d.crc = deflater.crc();
  d.inputSize = deflater.inputSize();
  return d;
}

std::string Inflate(const std::string& raw, size_t expected) {
  std::string out(expected + 1, '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << "the stream does not end where it should";
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

size_t SingleStreamSize(const std::string& input, int level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, input.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = uInt(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

TEST(ParallelDeflate, InflatesToTheInputAtEverySizeAroundTheChunks) {
  struct Case {
    size_t size;
    size_t pieceSize;
  };
  const Case cases[] = {
      {0, 1},                              // an empty part
      {1, 1},                              //
      {kChunk - 1, 4096},                  // one chunk, no thread
      {kChunk, kChunk},                    // exactly one chunk
      {kChunk + 1, 7},                     // a last chunk of one byte
      {3 * kChunk + kChunk / 2, 1 << 21},  // pieces larger than a chunk
      {9 * kChunk, 65536},                 // more chunks than some machines have cores
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string input = SheetLikeText(c.size);
    for (int level : {1, 6}) {
      Deflated d = Deflate(input, level, c.pieceSize);
      EXPECT_EQ(d.inputSize, input.size());
      EXPECT_EQ(d.crc, uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size())));
      EXPECT_EQ(Inflate(d.bytes, input.size()), input);
    }
  }
}

TEST(ParallelDeflate, IncompressibleInputGrowsTheChunkOutput) {
  std::string input(2 * kChunk + kChunk / 2, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : input) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  Deflated d = Deflate(input, 1, 1 << 16);
  EXPECT_GT(d.bytes.size(), input.size());
  EXPECT_EQ(Inflate(d.bytes, input.size()), input);
}

TEST(ParallelDeflate, SameBytesOnOneCoreAsOnAll) {
  std::string input = SheetLikeText(5 * kChunk + 12345);
  Deflated all = Deflate(input, 1, 100000);
  Deflated one = OnOneCore([&] { return Deflate(input, 1, 100000); });
  EXPECT_EQ(one.bytes, all.bytes);
  // The dictionaries keep the ratio of one stream: chunking costs under a percent.
  EXPECT_LT(double(all.bytes.size()), 1.01 * double(SingleStreamSize(input, 1)));
}

TEST(ParallelDeflate, ASaveOfManyChunksReadsBackInOpenpyxlAndIsTheSameOnOneCore) {
  TempDir dir;
  const int rows = 60000;  // about 5 MiB of sheet XML
  Workbook wb("Book1", 1);
  Worksheet& ws = wb.sheet(0);
  for (int r = 1; r <= rows; ++r) {
    ws.setText(r, 1, "City " + std::to_string(r % 400));
    ws.setNumber(r, 2, r * 0.25);
    ws.setText(r, 3, "note " + std::to_string(r));
  }
  const std::string manyCores = (dir / "all.xlsx").string(), oneCore = (dir / "one.xlsx").string();
  save(wb, manyCores);
  OnOneCore([&] {
    save(wb, oneCore);
    return 0;
  });
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(bytes(manyCores), bytes(oneCore));

  // openpyxl reads every row (and Python's zip module checks each part's CRC on the way).
  std::string script =
      "import sys, zipfile\n"
      "from openpyxl import load_workbook\n"
      "assert zipfile.ZipFile(sys.argv[1]).testzip() is None\n"
      "ws = load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
      "n = 0\n"
      "for r, (a, b, c) in enumerate(ws.iter_rows(values_only=True), 1):\n"
      "    assert (a, b, c) == ('City %d' % (r % 400), r * 0.25, 'note %d' % r), (r, a, b, c)\n"
      "    n += 1\n"
      "print(n)\n";
  std::ofstream(dir / "check.py") << script;
  std::string cmd = "/usr/bin/python3 '" + (dir / "check.py").string() + "' '" + manyCores + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out, std::to_string(rows) + "\n");
}

}  // namespace
}  // namespace spreadsheet::xlsx::detail
