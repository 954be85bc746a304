// Writing sheets and shared strings in blocks on many threads: the bytes are those of one thread
// writing the part in one piece, at every block size (so every row of a fixture lands on a block
// edge), on sheets whose first or last blocks write nothing, with cell metadata, formulas,
// merged cells and rich texts at the edges; a saved file is the same on one worker as on many,
// under and over the size that starts threads; the block pipeline keeps its order and stops
// cleanly on an exception.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "spreadsheet/xlsx/ordered_blocks.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/xlsx.h"
#include "tests/spreadsheet/xlsx/packages.h"
#include "tests/support/support.h"

namespace spreadsheet::xlsx::detail {
namespace {

using tarpan::test::FixturePath;
using tarpan::test::TempDir;

// Sets the block writing for the scope.
struct Tuning : tarpan::test::ScopedValue<BlockWriting> {
  explicit Tuning(BlockWriting t) : ScopedValue(blockWriting(), t) {}
};

constexpr BlockWriting kOnePiece{1, size_t(1) << 40, 0};  // one worker, one block

std::string SheetXml(const Worksheet& ws, bool allCellReferences) {
  std::string xml;
  std::vector<std::string> ids(ws.hyperlinks().size(), "rId9");
  writeSheet(ws, ids, allCellReferences, [&](std::string_view text) { xml += text; });
  return xml;
}

std::string StringsXml(const StringPool& pool) {
  std::string xml;
  writeSharedStrings(pool, [&](std::string_view text) { xml += text; });
  return xml;
}

// The part written in one piece on one thread, against blocks of 1, 2, 3 and 7 items on 4 and
// 16 workers.
void ExpectSameInBlocks(const Workbook& wb, const std::string& what) {
  for (bool allRefs : {true, false})
    for (size_t s = 0; s < wb.sheetCount(); ++s) {
      const Worksheet& ws = wb.sheet(s);
      if (ws.kind() != SheetKind::Worksheet) continue;
      std::string reference;
      {
        Tuning one(kOnePiece);
        reference = SheetXml(ws, allRefs);
      }
      for (size_t workers : {4, 16})
        for (size_t perBlock : {1, 2, 3, 7}) {
          Tuning many({workers, perBlock, 0});
          ASSERT_EQ(SheetXml(ws, allRefs), reference)
              << what << ", sheet " << ws.name() << ", " << workers << " workers, blocks of " << perBlock;
        }
    }
  std::string reference;
  {
    Tuning one(kOnePiece);
    reference = StringsXml(wb.strings());
  }
  for (size_t perBlock : {1, 2, 5}) {
    Tuning many({4, perBlock, 0});
    ASSERT_EQ(StringsXml(wb.strings()), reference) << what << ", shared strings in blocks of " << perBlock;
  }
}

TEST(SheetBlocks, EveryFixtureSheetIsTheSameInBlocksOfAnySize) {
  for (const auto& [set, name] : test_packages::kFixtureWorkbooks) {
    auto wb = load(FixturePath(set, name).string());
    ExpectSameInBlocks(*wb, name);
  }
}

// A sheet that puts at block edges what a block must not carry over from the one before.
std::unique_ptr<Workbook> EdgeCases() {
  auto wb = std::make_unique<Workbook>("Edges", 1);
  Worksheet& ws = wb->sheet(0);
  ws.editRow(4).hidden = true;  // rows 1-3 exist and write nothing: the first blocks are empty
  ws.setRowHeight(6, 20);
  for (int r = 8; r <= 40; r += 2) {
    ws.setText(r, 1, r % 4 ? "plain & <text>" : " padded\n");
    ws.setNumber(r, 3, r * 0.5);  // a gap before it: a reference even without allCellReferences
    ws.setNumber(r, 4, r);
    ws.setFormula(r, 5, "SUM(C" + std::to_string(r) + ":D" + std::to_string(r) + ")");
    ws.setBoolean(r, 6, r % 3 == 0);
    ws.setError(r, 7, ErrorValue::Div0);
    ws.setStyle(r, 4, 1);
    ws.addMergedRange({{r, 8}, {r + 1, 9}});
  }
  RichText rich;
  rich.runs = {{"bold", "<rPr><b/></rPr>"}, {" then plain", ""}};
  ws.setTextId(21, 2, wb->strings().addRich(rich));
  ws.editRow(30).outlineLevel = 2;
  // Metadata on cells at the edges, one on a formula cell (never written) and one whose cell
  // changed type (dropped).
  auto& meta = ws.editCellMetadataForLoad();
  for (int r : {8, 9, 10, 20, 22, 40}) {
    meta.push_back({r, 3, CellType::Number, " cm=\"1\""});
    meta.push_back({r, 5, CellType::Formula, " vm=\"1\""});
    meta.push_back({r, 7, CellType::Number, " vm=\"2\""});
  }
  ws.editRow(45);  // the last rows write nothing either
  return wb;
}

TEST(SheetBlocks, RowsAndMetadataAtTheBlockEdgesAreWrittenAsInOnePiece) {
  auto wb = EdgeCases();
  ExpectSameInBlocks(*wb, "edges");
  Tuning one(kOnePiece);
  const std::string xml = SheetXml(wb->sheet(0), true);
  EXPECT_NE(xml.find("<sheetData><row r=\"4\" hidden=\"1\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<c r=\"C8\" cm=\"1\"><v>4</v></c>"), std::string::npos) << xml;
}

TEST(SheetBlocks, ASheetWhoseRowsWriteNothingHasAnEmptySheetData) {
  Workbook wb("Empty", 1);
  wb.sheet(0).editRow(30);
  for (BlockWriting t : {kOnePiece, BlockWriting{4, 1, 0}}) {
    Tuning tuning(t);
    std::string xml = SheetXml(wb.sheet(0), true);
    EXPECT_NE(xml.find("<sheetData/>"), std::string::npos) << xml;
  }
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SheetBlocks, ASavedFileIsTheSameOnOneWorkerAsOnManyUnderAndOverTheThreshold) {
  TempDir dir;
  Workbook wb("Book", 2);
  const int rows = int(BlockWriting{}.minParallelItems / 4) + 5000;  // four cells a row: threads
  for (int r = 1; r <= rows; ++r) {
    wb.sheet(0).setText(r, 1, "City " + std::to_string(r % 300));
    wb.sheet(0).setNumber(r, 2, r * 0.25);
    wb.sheet(0).setFormula(r, 3, "B" + std::to_string(r) + "*2");
    wb.sheet(0).setText(r, 4, "note " + std::to_string(r));
  }
  for (int r = 1; r <= 50; ++r) wb.sheet(1).setNumber(r, 1, r);  // under it: the caller alone
  save(wb, (dir / "many.xlsx").string());
  {
    Tuning one({1, BlockWriting{}.itemsPerBlock, BlockWriting{}.minParallelItems});
    save(wb, (dir / "one.xlsx").string());
  }
  EXPECT_EQ(FileBytes(dir / "many.xlsx"), FileBytes(dir / "one.xlsx"));

  auto back = load((dir / "many.xlsx").string());
  const Worksheet& ws = back->sheet(0);
  for (int r : {1, 2, rows / 2, rows - 1, rows}) {
    SCOPED_TRACE(r);
    const Cell* text = ws.rows()[size_t(r - 1)].find(4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(back->strings().text(text->text), "note " + std::to_string(r));
    EXPECT_EQ(ws.rows()[size_t(r - 1)].find(2)->number, r * 0.25);
    EXPECT_EQ(ws.formula(*ws.rows()[size_t(r - 1)].find(3)).text, "B" + std::to_string(r) + "*2");
  }
  EXPECT_EQ(ws.rows().size(), size_t(rows));
  EXPECT_EQ(back->sheet(1).rows().size(), 50u);
}

// ----- the pipeline itself

TEST(OrderedBlocks, HandsOnEveryBlockInOrderWhateverTheTiming) {
  for (size_t workers : {1, 2, 5, 16}) {
    Tuning tuning({workers, 1, 0});
    std::string seen;
    writeInOrder(
        200, 200,
        [](size_t k, std::string& out) {
          if (k % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));  // late blocks
          out = std::to_string(k) + ",";
        },
        [&](std::string_view text) { seen += text; });
    std::string expected;
    for (int k = 0; k < 200; ++k) expected += std::to_string(k) + ",";
    EXPECT_EQ(seen, expected) << workers << " workers";
  }
}

TEST(OrderedBlocks, AnExceptionOfABlockOrOfTheSinkReachesTheCaller) {
  Tuning tuning({8, 1, 0});
  std::atomic<size_t> written{0};
  size_t sunk = 0;
  auto block = [&](size_t k, std::string& out) {
    if (k == 37) throw std::runtime_error("block 37");
    out = "x";
    ++written;
  };
  EXPECT_THROW(writeInOrder(1000, 1000, block, [&](std::string_view) { ++sunk; }), std::runtime_error);
  EXPECT_EQ(sunk, 37u) << "the blocks before the failing one, and none after";
  EXPECT_LT(written.load(), 1000u) << "the workers stop early";

  sunk = 0;
  auto failingSink = [&](std::string_view) {
    if (++sunk == 5) throw std::runtime_error("disk full");
  };
  EXPECT_THROW(writeInOrder(
                   1000, 1000, [](size_t, std::string& out) { out = "x"; }, failingSink),
               std::runtime_error);
  EXPECT_EQ(sunk, 5u);
}

}  // namespace
}  // namespace spreadsheet::xlsx::detail
