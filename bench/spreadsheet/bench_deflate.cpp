// Deflating 36 MB of sheet XML (the size of the 100,000-record report's sheet) at level 1: one
// zlib stream on one core against the chunked stream on every core. Reports MB/s and the
// compressed size; the chunked stream should be several times faster at about the same size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "spreadsheet/xlsx/parallel_deflate.h"

namespace {

const std::string& SheetXml() {
  static const std::string xml = [] {
    std::string s;
    const size_t size = size_t(36) << 20;
    s.reserve(size + 256);
    for (size_t r = 1; s.size() < size; ++r) {
      std::string n = std::to_string(r);
      s += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 400) +
           "</v></c><c r=\"B" + n + "\" s=\"4\"><v>" + std::to_string(45000 + r % 731) + "</v></c><c r=\"C" +
           n + "\"><v>" + std::to_string(r * 7919 % 100003) + ".25</v></c></row>";
    }
    return s;
  }();
  return xml;
}

void Report(benchmark::State& state, double seconds, size_t compressed) {
  state.SetIterationTime(seconds);
  state.counters["MB_per_s"] = static_cast<double>(SheetXml().size()) / 1e6 / seconds;
  state.counters["compressed_MB"] = static_cast<double>(compressed) / 1e6;
}

void BM_OneZlibStream(benchmark::State& state) {
  const std::string& xml = SheetXml();
  std::string out(xml.size(), '\0');
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
    z.avail_in = static_cast<uInt>(xml.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    uint32_t crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(xml.data()), xml.size()));
    benchmark::DoNotOptimize(crc);
    size_t size = z.total_out;
    deflateEnd(&z);
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), size);
  }
}

void BM_ParallelDeflate(benchmark::State& state) {
  const std::string& xml = SheetXml();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    size_t size = 0;
    spreadsheet::xlsx::detail::ParallelDeflate deflater(1, [&](const char*, size_t n) { size += n; });
    for (size_t at = 0; at < xml.size(); at += 1 << 21)
      deflater.write(xml.data() + at,
                     std::min<size_t>(1 << 21, xml.size() - at));  // as the sheet writer hands it on
    deflater.finish();
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), size);
  }
}

BENCHMARK(BM_OneZlibStream)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ParallelDeflate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
