// A long report end to end: tens of thousands of records through `tarpan report`, so that the
// sheet is written and deflated in many chunks, read back by openpyxl (an independent reader)
// and checked row by row against the data; and the same bytes when the run has one core.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/run_tarpan.h"
#include "tests/support/support.h"

namespace tarpan::cli::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sheet's rows as openpyxl reads them: two columns of texts, numbers without a needless
// fraction, "" for empty.
std::vector<std::vector<std::string>> OpenpyxlRows(const fs::path& file, const std::string& sheet) {
  fs::path script = file.parent_path() / "rows.py";
  std::ofstream(script)
      << "import json, sys\n"
         "from openpyxl import load_workbook\n"
         "ws = load_workbook(sys.argv[1], read_only=True)[sys.argv[2]]\n"
         "def text(v):\n"
         "    if v is None: return ''\n"
         "    if isinstance(v, float) and v.is_integer(): v = int(v)\n"
         "    return str(v)\n"
         "print(json.dumps([[text(v) for v in row[:2]] for row in ws.iter_rows(values_only=True)]))\n";
  std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' '" + sheet + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) {
    ADD_FAILURE() << "openpyxl could not read " << file << ":\n" << out;
    return {};
  }
  return nlohmann::json::parse(out).get<std::vector<std::vector<std::string>>>();
}

TEST(TarpanLargeReport, EveryRowReadsBackInOpenpyxlAndOneCoreWritesTheSameBytes) {
  tarpan::test::ScopedRegistry registry;
  tarpan::test::TempDir dir;
  const int records = 40000;
  std::string csv = "Region,Product,Amount\n";
  std::map<std::string, std::vector<std::vector<std::string>>> byRegion;  // arrival order within
  long long grand = 0;
  for (int i = 0; i < records; ++i) {
    char region[16], product[32];
    std::snprintf(region, sizeof region, "Region-%02d", i * 7 % 12);
    std::snprintf(product, sizeof product, "P%04d note %d", i * 31 % 997, i);
    int amount = i * 13 % 1000;
    csv += std::string(region) + "," + product + "," + std::to_string(amount) + "\n";
    byRegion[region].push_back({product, std::to_string(amount)});
    grand += amount;
  }
  std::ofstream(dir / "data.csv", std::ios::binary) << csv;

  std::vector<std::vector<std::string>> expected = {{"Sales report", ""}};
  for (const auto& [region, rows] : byRegion) {
    expected.push_back({region, ""});
    long long sum = 0;
    for (const auto& row : rows) {
      expected.push_back(row);
      sum += std::stoll(row[1]);
    }
    expected.push_back({"Region total", std::to_string(sum)});
  }
  expected.push_back({"Grand total", std::to_string(grand)});

  auto report = [&](const std::string& out) {
    RunResult r = RunTarpan({"report", tarpan::test::FixturePath("cli", "sales.xlsx").string(), "data.csv",
                             "-o", out, "--report-sheet", "Report", "--quiet"},
                            RunOptions{dir.Path(), "", nullptr});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  report("all.xlsx");
  tarpan::test::OnOneCore([&] { report("one.xlsx"); });

  std::vector<std::vector<std::string>> rows = OpenpyxlRows(dir / "all.xlsx", "Report");
  while (!rows.empty() && rows.back() == std::vector<std::string>{"", ""}) rows.pop_back();
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << "row " << i + 1;
  EXPECT_EQ(Read(dir / "one.xlsx"), Read(dir / "all.xlsx"));
}

}  // namespace
}  // namespace tarpan::cli::test
