// Reading a CSV text in pieces on several threads: for every piece size and worker count the
// table, or the error with its line, is the one a single pass gives, from a stream and from a
// file read in slices; the engine array likewise. Tiny pieces put the piece boundaries inside
// quoted fields, line ends and multi-byte characters of small texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/safearray.h"
#include "cli/csv_reader.h"
#include "cli/errors.h"
#include "cli/table.h"
#include "tests/support/support.h"

namespace tarpan::cli {
namespace {

using automation::Variant;
using automation::VarType;

// What a read gives: the cells ("<empty>" for Empty, else the text) or the error.
struct Outcome {
  size_t rows = 0, columns = 0;
  std::vector<std::string> cells;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

std::string CellText(const Variant& v) {
  if (v.IsEmpty()) return "<empty>";
  return v.Type() == VarType::String ? v.Str().ToUtf8() : "<not a text>";
}

// Reads a text as a stream, or as the file `file` holding it when one is given.
Outcome Read(const std::string& text, const WorkSplit& split, const std::filesystem::path& file = {}) {
  std::istringstream in(text);
  Outcome out;
  try {
    Table t =
        file.empty() ? ReadCsv(in, ',', "t.csv", "", split) : ReadCsvFile(file, ',', "t.csv", "", split);
    out.rows = t.rows;
    out.columns = t.columns;
    for (const Variant& v : t.cells) out.cells.push_back(CellText(v));
  } catch (const InputError& e) {
    out.error = e.what();
  }
  return out;
}

// {piece bytes, workers}; {0, 1} is the single pass the others are held to.
const WorkSplit kSinglePass{0, 1};
const WorkSplit kSplits[] = {{1, 1}, {1, 4}, {2, 3}, {3, 8}, {5, 2}, {7, 15}, {16, 4}, {64, 3}, {0, 0}};

std::string Repeat(const std::string& record, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += record;
  return text;
}

struct Case {
  const char* name;
  std::string text;
  std::string error;  // the single pass's error, "" for none
};

std::vector<Case> Cases() {
  const std::string quotedBreaks = "1,\"line one\nline \"\"two\"\",\r\nend\",\"\"\"\"\n2,\"\",x\r\n";
  const std::string good = "id,note,n\n" + Repeat(quotedBreaks, 6);
  return {
      {"quoted line breaks, doubled quotes and delimiters", good, ""},
      {"CRLF, CR-only and LF records", "a,b\r\n1,2\r\n3,4\r5,6\r\n\r\n7,8\r9,10\n", ""},
      {"last line without a line break", "a,b\n1,2\n3,4", ""},
      {"trailing delimiters", "a,b\n1,\r\n2,\n", ""},
      {"a quoted last field at the end", "a,b\n1,\"x\ny\"", ""},
      {"blank lines at piece starts", "a\n\n\n1\n\r\n\r\n2\n\n\n\n3\n\r\r\n\n", ""},
      {"only the names row", "a,b\n\n\n", ""},
      {"multi-byte characters",
       "Ort,Note\n" + Repeat("Köln,\xF0\x9F\x98\x80\xF0\x9F\x98\x80\nMünchen,\"ö\nü\"\n", 5), ""},
      {"a quoted field over many pieces", "a,b\n1,\"" + Repeat("x\n\"\",", 40) + "\"\n2,3\n", ""},
      {"a quote inside a field after quoted breaks", good + "3,x\"y,z\n" + good, "t.csv:26: a quote inside"},
      {"text after a closing quote, late", good + "3,\"x\"y,z\n4,5,6\n",
       "t.csv:26: text after the closing quote"},
      {"an unclosed quote, late", good + "3,4,\"open\n5,6,7\n", "t.csv:26: a quoted field is not closed"},
      {"a record of another width, late", good + "3,4\n" + good,
       "t.csv:26: 2 fields where the first record has 3"},
      {"the first of two errors", "a\n1\n\"x\"y\n" + good + "\"open\n",
       "t.csv:3: text after the closing quote"},
      {"invalid UTF-8, late", good + "K\xF6ln,1,2\n", "t.csv:26: not valid UTF-8 (byte 0xF6)"},
      {"invalid UTF-8 before a CSV error", "a\n\"open\n" + good + "\x80",
       "t.csv:28: not valid UTF-8 (byte 0x80)"},
      {"a truncated sequence at the end", good + "x,y,\xE2\x82", "t.csv:26: not valid UTF-8 (byte 0xE2)"},
  };
}

TEST(CsvPieces, EveryPieceSizeReadsWhatOnePassReads) {
  for (const Case& c : Cases()) {
    const Outcome single = Read(c.text, kSinglePass);
    EXPECT_TRUE(single.error.starts_with(c.error) && single.error.empty() == c.error.empty())
        << c.name << ": " << single.error;
    for (const WorkSplit& split : kSplits)
      EXPECT_EQ(Read(c.text, split), single)
          << c.name << ", pieces of " << split.pieceBytes << " bytes on " << split.workers << " workers";
  }
}

// A file is read in slices on several threads: the same outcome as the text read as a stream.
TEST(CsvPieces, AFileReadInSlicesReadsLikeAStream) {
  test::TempDir dir;
  const std::filesystem::path file = dir.Path() / "t.csv";
  for (const Case& c : Cases()) {
    std::ofstream(file, std::ios::binary) << c.text;
    const Outcome single = Read(c.text, kSinglePass);
    for (const WorkSplit& split : {kSinglePass, WorkSplit{1, 4}, WorkSplit{7, 3}, WorkSplit{0, 0}})
      EXPECT_EQ(Read(c.text, split, file), single)
          << c.name << ", slices of " << split.pieceBytes << " bytes on " << split.workers << " workers";
  }
  EXPECT_EQ(Read("", kSinglePass, dir.Path() / "missing.csv").error, "t.csv: cannot be opened");
}

TEST(CsvPieces, PiecesOfAManyRecordFileKeepRecordsInOrder) {
  std::string text = "id,note\n";
  for (int i = 0; i < 2000; ++i) text += std::to_string(i) + (i % 7 == 0 ? ",\"a\nb\"\r\n" : ",x\n");
  const Outcome single = Read(text, kSinglePass);
  ASSERT_EQ(single.rows, 2001u);
  EXPECT_EQ(single.cells[2 * 2000], "1999");
  for (const WorkSplit& split : {WorkSplit{100, 1}, WorkSplit{100, 8}, WorkSplit{4096, 3}})
    EXPECT_EQ(Read(text, split), single) << split.pieceBytes << " bytes on " << split.workers;
}

TEST(CsvPieces, TheEngineArrayIsTheSameForAnySplit) {
  Table t(5, 3);
  for (size_t i = 0; i < t.cells.size(); ++i)
    if (i % 4 != 0) t.cells[i] = Variant(static_cast<double>(i));
  for (const WorkSplit& split : {WorkSplit{0, 1}, WorkSplit{1, 1}, WorkSplit{1, 4}, WorkSplit{40, 3}}) {
    Table copy = t;
    Variant array = ToArray(std::move(copy), split);
    const Variant* elements = array.ArrayValue()->Data<Variant>();
    for (size_t r = 0; r < t.rows; ++r)
      for (size_t c = 0; c < t.columns; ++c) {
        const Variant& e = elements[r + t.rows * c];
        ASSERT_EQ(e.Type(), t.At(r, c).Type()) << r << "," << c;
        if (!e.IsEmpty()) {
          EXPECT_EQ(e.R8(), t.At(r, c).R8()) << r << "," << c;
        }
      }
  }
}

}  // namespace
}  // namespace tarpan::cli
