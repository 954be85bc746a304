// ReadJsonTable and ReadJsonValues: the two table forms, the kept types, and the errors.
#include "cli/json_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/errors.h"

namespace tarpan::cli {
namespace {

using automation::VarType;

// Reads from memory; "t.json" is only the name that error messages must begin with.
JsonTable Read(const std::string& text) {
  std::istringstream in(text);
  return ReadJsonTable(in, "t.json");
}

// Reads the cell as a string, so it is meant for names and text cells, not for numbers.
std::string TextAt(const Table& t, size_t r, size_t c) { return t.At(r, c).Str().ToUtf8(); }

// Names take row 0, so two records make three rows. "Extra" first appears in the second record and
// still gets the third column, which leaves that cell empty in the first record.
TEST(JsonReader, ObjectsGiveNamesInFirstSeenOrder) {
  JsonTable json = Read(R"([{"Zone": "N", "Amount": 1}, {"Amount": 2, "Extra": true}])");
  EXPECT_TRUE(json.fromObjects);
  const Table& t = json.table;
  ASSERT_EQ(t.rows, 3u);
  ASSERT_EQ(t.columns, 3u);
  EXPECT_EQ(TextAt(t, 0, 0), "Zone");
  EXPECT_EQ(TextAt(t, 0, 1), "Amount");
  EXPECT_EQ(TextAt(t, 0, 2), "Extra");
  EXPECT_TRUE(t.At(2, 0).IsEmpty()) << "a member the record lacks";
  EXPECT_TRUE(t.At(1, 2).IsEmpty());
}

// Whole numbers stay I4 while they fit 32 bits: -2147483648 is the lowest that does, and
// 3000000000 is above 2147483647 and becomes R8. A JSON null becomes Null, which is distinct from
// the Empty cell of a member a record lacks.
TEST(JsonReader, KeepsTheJsonTypes) {
  const Table t = Read(R"([["a","b","c","d","e","f","g"],
                           [7, -2147483648, 3000000000, 2.5, "x", null, false]])")
                      .table;
  struct Case {
    size_t column;
    VarType type;
  } cases[] = {{0, VarType::I4},     {1, VarType::I4},   {2, VarType::R8},  {3, VarType::R8},
               {4, VarType::String}, {5, VarType::Null}, {6, VarType::Bool}};
  for (const Case& c : cases) EXPECT_EQ(t.At(1, c.column).Type(), c.type) << "column " << c.column;
  EXPECT_EQ(t.At(1, 2).R8(), 3000000000.0);
  EXPECT_FALSE(t.At(1, 6).BoolValue());
}

// With arrays the first one is simply row 0; no name row is added, so the value 1 stands at row 1,
// column 1.
TEST(JsonReader, ArraysKeepTheirLayout) {
  JsonTable json = Read(R"([["Name", "Amount"], ["A", 1]])");
  EXPECT_FALSE(json.fromObjects);
  EXPECT_EQ(TextAt(json.table, 0, 1), "Amount");
  EXPECT_EQ(json.table.At(1, 1).I4(), 1);
}

TEST(JsonReader, BadInputIsAnInputError) {
  // Each message is the expected start of the error, so the file name comes first and wording
  // after the given part may change. Records and arrays are counted from 1. The invalid UTF-8 case
  // is not a raw string, because it needs its \xF6 escape turned into a byte. The 100,000 nested
  // brackets must end in an ordinary error at the first inner value, not in an exhausted stack.
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"malformed", R"([{"a": 1,}])", "t.json: not valid JSON"},
      {"not an array", R"({"a": 1})", "t.json: expected a non-empty array"},
      {"empty array", "[]", "t.json: expected a non-empty array"},
      {"array of numbers", "[1, 2]", "t.json: expected a non-empty array"},
      {"nested value", R"([{"a": [1]}])", "t.json: record 1, \"a\": a nested array or object"},
      {"mixed records", R"([{"a": 1}, [1]])", "t.json: record 2 is not an object"},
      {"ragged arrays", R"([["a", "b"], [1]])", "t.json: array 2 has 1 values where the first has 2"},
      {"no names", "[{}]", "t.json: the records have no members"},
      {"number beyond a double", R"([["Note"], [1e999]])", "t.json: the number 1e999 is out of range"},
      {"negative number beyond", R"([{"a": -1e400}])", "t.json: the number -1e400 is out of range"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'),
       "t.json: array 1: a nested array or object"},
      {"invalid UTF-8", "[[\"K\xF6ln\"]]", "t.json:1: not valid UTF-8 (byte 0xF6)"},
      {"trailing text", R"([[1]] x)", "t.json: not valid JSON"},
  };
  for (const Case& c : cases) {
    // Reaching the line after Read means nothing was thrown, which is recorded as a failure and
    // lets the other cases go on. An exception of another type is not caught here and fails the
    // test.
    try {
      Read(c.text);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
    }
  }
}

// The values keep the order of the members in the text, so the checks can go by index. The number
// types follow the same rule as in tables: 0.25 is R8 and 3 is I4.
TEST(JsonReader, ValuesComeFromOneObjectInOrder) {
  std::istringstream in(R"({"Title": "March", "Rate": 0.25, "Count": 3})");
  NamedValues v = ReadJsonValues(in, "v.json");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].first.ToUtf8(), "Title");
  EXPECT_EQ(v[1].first.ToUtf8(), "Rate");
  EXPECT_EQ(v[1].second.R8(), 0.25);
  EXPECT_EQ(v[2].second.I4(), 3);
  // An array is a valid table source but not a source of named values.
  std::istringstream array("[1]");
  EXPECT_THROW(ReadJsonValues(array, "v.json"), InputError);
}

TEST(JsonReader, ValuesErrorsNameTheFile) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"number beyond a double", R"({"Rate": 1e400})", "v.json: the number 1e400 is out of range"},
      {"nested value", R"({"Rate": {"x": 1}})", "v.json: \"Rate\": a nested array or object"},
      {"not an object", "3", "v.json: expected an object of values"},
  };
  // Each case needs a fresh stream, since reading uses it up.
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    try {
      ReadJsonValues(in, "v.json");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << c.name << ": " << e.what();
    }
  }
}

// The second "A" replaces the value of the first without adding an entry: the result is A = 3,
// then B = 2. The same object as a table record must give two columns, not three.
TEST(JsonReader, ANameGivenTwiceKeepsItsPlaceAndItsLastValue) {
  std::istringstream in(R"({"A": 1, "B": 2, "A": 3})");
  NamedValues v = ReadJsonValues(in, "v.json");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].first.ToUtf8(), "A");
  EXPECT_EQ(v[0].second.I4(), 3);
  const Table t = Read(R"([{"A": 1, "B": 2, "A": 3}])").table;
  ASSERT_EQ(t.columns, 2u);
  EXPECT_EQ(t.At(1, 0).I4(), 3);
}

TEST(JsonReader, ManyNamesAreReadInOnePass) {
  // 200,000 names: a search per name through the names seen so far takes minutes.
  std::string values = "{", record = "[{";
  // Builds the same members for both readers, "n0": 0, "n1": 1 and so on, with a comma before all
  // but the first. The closing brackets are added where each text is read.
  for (int i = 0; i < 200000; ++i) {
    std::string member = (i ? "," : "") + std::string("\"n") + std::to_string(i) + "\": " + std::to_string(i);
    values += member;
    record += member;
  }
  std::istringstream in(values + "}");
  NamedValues v = ReadJsonValues(in, "v.json");
  ASSERT_EQ(v.size(), 200000u);
  // The last index shows that the order held to the end and that no name was taken for another.
  EXPECT_EQ(v[199999].second.I4(), 199999);
  // One record with 200,000 members, so the table is as wide as the values list is long.
  EXPECT_EQ(Read(record + "}]").table.columns, 200000u);
}

}  // namespace
}  // namespace tarpan::cli
