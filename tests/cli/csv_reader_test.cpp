// ReadCsv: the RFC 4180 forms, the Empty rule, and the errors with their line numbers.
#include "cli/csv_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/errors.h"

namespace tarpan::cli {
namespace {

// The table as texts, "<empty>" for an Empty cell.
std::vector<std::vector<std::string>> Cells(const Table& t) {
  // Rows start empty and grow by one entry per column, so a table of the wrong width fails the
  // comparison, not only wrong texts. Str is reached only for cells that are not Empty.
  std::vector<std::vector<std::string>> out(t.rows);
  for (size_t r = 0; r < t.rows; ++r)
    for (size_t c = 0; c < t.columns; ++c)
      out[r].push_back(t.At(r, c).IsEmpty() ? "<empty>" : t.At(r, c).Str().ToUtf8());
  return out;
}

// An InputError passes through to the caller, with "t.csv" as the file name its message starts
// with.
Table Read(const std::string& text, char delimiter = ',') {
  std::istringstream in(text);
  return ReadCsv(in, delimiter, "t.csv");
}

TEST(CsvReader, ReadsTheRfc4180Forms) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    std::string text;
    char delimiter;
    Rows expected;
  } cases[] = {
      {"crlf", "a,b\r\n1,2\r\n", ',', {{"a", "b"}, {"1", "2"}}},
      {"lf without final break", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a\nx\n",
       ',',
       {{"a"}, {"x"}}},
      {"quoted delimiter, quote and line break",
       "a,b\n\"x,y\",\"say \"\"hi\"\"\nthere\"\n",
       ',',
       {{"a", "b"}, {"x,y", "say \"hi\"\nthere"}}},
      {"empty fields are Empty", "a,b,c\n,\"\",z\n", ',', {{"a", "b", "c"}, {"<empty>", "<empty>", "z"}}},
      {"trailing delimiter", "a,b\n1,\n", ',', {{"a", "b"}, {"1", "<empty>"}}},
      {"trailing delimiter at the text's end", "a,b\n1,", ',', {{"a", "b"}, {"1", "<empty>"}}},
      {"quoted field then trailing delimiter at the end", "a,b\n\"1\",", ',', {{"a", "b"}, {"1", "<empty>"}}},
      {"blank lines skipped", "a\n\n1\r\n\r\n2\n", ',', {{"a"}, {"1"}, {"2"}}},
      {"tab delimiter keeps commas", "a\tb\n1,5\t2\n", '\t', {{"a", "b"}, {"1,5", "2"}}},
      {"utf-8 text", "Ort\nKöln\n", ',', {{"Ort"}, {"Köln"}}},
  };
  // A mismatch does not stop the loop, so the case name tells which of the inputs failed.
  for (const Case& c : cases) EXPECT_EQ(Cells(Read(c.text, c.delimiter)), c.expected) << c.name;
}

TEST(CsvReader, EveryValueIsAText) {
  Table t = Read("Amount\n10\n");
  // Row 0 holds the names, so row 1 is the 10, which must stay a text and not become a number.
  EXPECT_EQ(t.At(1, 0).Type(), automation::VarType::String);
}

TEST(CsvReader, MalformedInputNamesTheLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"unclosed quote", "a,b\n1,2\n3,\"open\n4,5\n", "t.csv:3: a quoted field is not closed"},
      {"quote inside a field", "a\nab\"c\n", "t.csv:2: a quote inside an unquoted field"},
      {"text after closing quote", "a\n\"ab\"c\n", "t.csv:2: text after the closing quote"},
      {"record of another width", "a,b\n1,2\n3\n", "t.csv:3: 1 fields where the first record has 2"},
      {"empty file", "", "t.csv: no names row"},
      {"only a byte-order mark", "\xEF\xBB\xBF", "t.csv: no names row"},
  };
  for (const Case& c : cases) {
    try {
      Read(c.text);
      // Reached only when Read returns normally. It records the failure without leaving the loop,
      // so later cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
    }
  }
}

// A file of several MiB with CR-only, LF and CRLF records and quoted line breaks: every record
// in place, repeated texts sharing their storage, and the width error still naming its line at
// the end of a long file.
TEST(CsvReader, LongFilesReadWhole) {
  std::string text = "id,note\r";
  const int records = 150000;
  // The remainder of i picks the form: 0 gives a quoted line break and LF, 1 gives x with CRLF, 2
  // gives y with a bare CR.
  for (int i = 1; i <= records; ++i)
    text += std::to_string(i) + (i % 3 == 0 ? ",\"two\nlines\"\n" : i % 3 == 1 ? ",x\r\n" : ",y\r");
  Table t = Read(text);
  // The names row counts too, so record i sits in row i and the checks below can index by i.
  ASSERT_EQ(t.rows, size_t(records + 1));
  ASSERT_EQ(t.cells.size(), t.rows * t.columns);
  EXPECT_EQ(t.At(records, 0).Str().ToUtf8(), std::to_string(records));
  EXPECT_EQ(t.At(3, 1).Str().ToUtf8(), "two\nlines");
  // 149999 leaves remainder 2 when divided by 3, so its note is y.
  EXPECT_EQ(t.At(records - 1, 1).Str().ToUtf8(), "y");
  // Records 1 and 4 both hold x. Comparing the Data pointers checks for one shared buffer, which
  // equal texts in separate buffers would not pass.
  EXPECT_EQ(t.At(1, 1).Str().Data(), t.At(4, 1).Str().Data()) << "a repeated text has one buffer";
  try {
    Read(text + "1,2,3\n");
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("t.csv:" + std::to_string(records + 1 + records / 3 + 1) +
                                                  ": 3 fields"))
        << e.what();
  }
}

}  // namespace
}  // namespace tarpan::cli
