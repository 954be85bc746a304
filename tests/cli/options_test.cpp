// The pieces between the options and the engine: the no-table array's layouts, --set, values
// files, flag names, error messages and the pending output file.
#include <gtest/gtest.h>

#include <fstream>

#include "automation/safearray.h"
#include "cli/commands.h"
#include "cli/data_source.h"
#include "cli/errors.h"
#include "cli/output_file.h"
#include "engine/plover.h"
#include "tests/support/support.h"

namespace tarpan::cli {
namespace {

using automation::SafeArray;
using automation::String;
using automation::Variant;

// The stream closes at the end of the statement, so the text is on disk before the next call reads
// the file.
void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Indices count from 1 in both dimensions: {1, 2} is the first row, second column.
std::string TextAt(const SafeArray& a, int32_t i, int32_t j) {
  Variant v;
  a.Get({i, j}, &v);
  return v.Str().ToUtf8();
}

// The checks follow the second pair, "No" and "7", because its place shows both where the names
// stand and in which direction the pairs run. With names in the last row, for example, "No" is at
// (2, 2) and "7" above it at (1, 2).
TEST(NoTableArray, FollowsTheNamesLayout) {
  NamedValues values = {{String(u"Title"), Variant(String(u"March"))},
                        {String(u"No"), Variant(String(u"7"))}};
  struct Case {
    NamesAt names;
    uint32_t rows, columns;
    int32_t nameI, nameJ, valueI, valueJ;  // where "No" and "7" stand
  } cases[] = {
      {NamesAt::FirstRow, 2, 2, 1, 2, 2, 2},
      {NamesAt::LastRow, 2, 2, 2, 2, 1, 2},
      {NamesAt::FirstColumn, 2, 2, 2, 1, 2, 2},
      {NamesAt::LastColumn, 2, 2, 2, 2, 2, 1},
  };
  for (const Case& c : cases) {
    Variant v = NoTableArray(values, c.names);
    const SafeArray& a = *v.ArrayValue();
    EXPECT_EQ(a.Count(1), c.rows);
    EXPECT_EQ(a.Count(2), c.columns);
    EXPECT_EQ(TextAt(a, c.nameI, c.nameJ), "No") << static_cast<int>(c.names);
    EXPECT_EQ(TextAt(a, c.valueI, c.valueJ), "7") << static_cast<int>(c.names);
  }
  // Two pairs make a 2 by 2 array in every layout, so swapped dimensions would go unnoticed there;
  // a third pair tells rows from columns.
  Variant three = NoTableArray({values[0], values[1], values[0]}, NamesAt::FirstColumn);
  EXPECT_EQ(three.ArrayValue()->Count(1), 3u) << "names down the first column";
}

TEST(Settings, NameEqualsValue) {
  // Only the first equals sign separates, so the rest of "a=b" stays in the value. A setting
  // without the sign or with an empty name is a usage error.
  auto [name, value] = ParseSetting("Note=a=b");
  EXPECT_EQ(name.ToUtf8(), "Note");
  EXPECT_EQ(value.Str().ToUtf8(), "a=b");
  EXPECT_THROW(ParseSetting("Note"), UsageError);
  EXPECT_THROW(ParseSetting("=x"), UsageError);
}

// The first row gives the names and the second the values, and CSV values stay text, so 17 is read
// as a string. A third row is refused, as is a file that does not exist.
TEST(Settings, ValuesFileOfTwoRows) {
  tarpan::test::TempDir dir;
  Write(dir / "v.csv", "Customer,Number\nACME,17\n");
  NamedValues v = LoadValues(dir / "v.csv");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].first.ToUtf8(), "Number");
  EXPECT_EQ(v[1].second.Str().ToUtf8(), "17");
  Write(dir / "three.csv", "a\n1\n2\n");
  EXPECT_THROW(LoadValues(dir / "three.csv"), InputError);
  EXPECT_THROW(LoadValues(dir / "missing.json"), InputError);
}

TEST(Flags, NamesWithoutPrefixInAnyCase) {
  EXPECT_EQ(FlagValue("InsertRows"), plover::ploverFlagInsertRows);
  EXPECT_EQ(FlagValue("pagebreaks"), plover::ploverFlagPageBreaks);
  EXPECT_EQ(FlagValue("ploverFlagReportProtect"), plover::ploverFlagReportProtect);
  EXPECT_THROW(FlagValue("Bogus"), UsageError);
  // Pins the number of accepted names, so adding or removing a flag has to be matched here.
  EXPECT_EQ(FlagNames().size(), 22u);
}

// The save flag is set even with default options. Named flags, the numeric value and the names
// layout are then combined with it: 32 supplies the page-breaks bit here, and "last-column" its
// own flag. A negative number is refused.
TEST(Flags, RunFlagsAlwaysSave) {
  ReportOptions o;
  EXPECT_EQ(RunFlags(o), plover::ploverFlagReportSave);
  o.flagNames = {"InsertRows"};
  o.flags = 32;
  o.names = "last-column";
  EXPECT_EQ(RunFlags(o), plover::ploverFlagReportSave | plover::ploverFlagInsertRows |
                             plover::ploverFlagPageBreaks | plover::ploverFlagNamesInLastColumn);
  o.flags = -1;
  EXPECT_THROW(RunFlags(o), UsageError);
}

TEST(Errors, MessageCarriesTextNumberAndSource) {
  automation::ErrorInfo info;
  info.source = String(u"Tarpan (v.4.0) - Create");
  info.description = String(u"Template is not correct: \r\n\tlast column not found.");
  // The number travels inside an HRESULT and must come back as 10002. The "\r\n" of the
  // description is printed as "\n".
  automation::AutomationError own(automation::HResultFromErrorNumber(10002), info);
  EXPECT_EQ(DescribeError(own),
            "Template is not correct: \n\tlast column not found.\n  error 10002, source \"Tarpan (v.4.0) - "
            "Create\"");
  // A code that carries no such error number is shown in hex, with a placeholder for the text and
  // no source part.
  automation::AutomationError platform(automation::E_INVALIDARG, {});
  EXPECT_EQ(DescribeError(platform), "(no description)\n  error 0x80070057");
}

TEST(PendingOutput, OutputChangesOnlyOnCommit) {
  tarpan::test::TempDir dir;
  std::filesystem::path out = dir / "r.xlsx";
  Write(out, "before");
  {
    // Without overwrite the engine works on a copy. Leaving the block without Commit must drop
    // that copy and leave r.xlsx untouched.
    PendingOutput pending(out, /*overwrite=*/false);
    EXPECT_EQ(Read(pending.WorkPath()), "before") << "starts as a copy of the existing workbook";
    Write(pending.WorkPath(), "half");
  }
  EXPECT_EQ(Read(out), "before");
  // r.xlsx is the one file expected in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "no work file left";
  {
    // With overwrite there is no work file until something is written, so the first Commit throws.
    // The object stays usable after that, and the second Commit replaces the output.
    PendingOutput pending(out, /*overwrite=*/true);
    EXPECT_FALSE(std::filesystem::exists(pending.WorkPath())) << "a new workbook";
    EXPECT_THROW(pending.Commit(), InputError) << "nothing was written";
    Write(pending.WorkPath(), "after");
    pending.Commit();
  }
  EXPECT_EQ(Read(out), "after");
}

}  // namespace
}  // namespace tarpan::cli
