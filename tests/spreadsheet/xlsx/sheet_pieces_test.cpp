// Reading a sheet's rows and the shared strings in pieces on several threads: for every sheet
// of a table of awkward and malformed ones, with cuts before every row or every few rows, the loaded workbook
// is the one a single parse gives (the same sheet and shared-strings XML written back), and a refused file is
// refused with the same message, line number included. The sheets put at the cuts what a piece
// cannot parse on its own (comments, CDATA, processing instructions, nested rows, the end tag of
// sheetData in a comment) and what is carried from row to row (rows and cells without
// references, shared formulas, namespaces declared on a row).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/model/errors.h"
#include "spreadsheet/xlsx/ordered_blocks.h"
#include "spreadsheet/xlsx/parts.h"
#include "spreadsheet/xlsx/xlsx.h"
#include "spreadsheet/xlsx/xml_reader.h"
#include "tests/spreadsheet/xlsx/packages.h"
#include "tests/support/support.h"

namespace spreadsheet::xlsx::detail {
namespace {

using tarpan::test::FixturePath;
using test_packages::package;

// Sets the piece parsing for the scope.
struct Tuning : tarpan::test::ScopedValue<PieceParsing> {
  // Every test gives its Tuning object a name, because an unnamed temporary would end with its own
  // statement, before the load it is meant for has run.
  explicit Tuning(PieceParsing t) : ScopedValue(pieceParsing(), t) {}
};

// The first value is the number of workers and the second the bytes per piece, as
// ExpectSameInPieces fills them. One worker gives the single parse that all the other settings are
// measured against.
constexpr PieceParsing kOneParse{1, 1, 0};

// What a load gave: the XML of every sheet and of the shared strings, or the error's message.
std::string Outcome(const std::string& bytes) {
  // Loading and writing both lie inside the try, so a FileError from either becomes part of the
  // outcome. An exception of another type is not turned into text: it leaves the function and
  // fails the test.
  try {
    auto wb = loadFromMemory(bytes, "book.xlsx");
    std::string out;
    // The writers hand over their XML bit by bit, so the sink appends. Text of all sheets and of
    // the string table ends up in one string, and the order in which it comes is compared too.
    auto sink = [&](std::string_view text) { out += text; };
    for (size_t s = 0; s < wb->sheetCount(); ++s) {
      const Worksheet& ws = wb->sheet(s);
      // writeSheet gets one relationship id for each hyperlink. They are all the same made-up id,
      // which does no harm here because both sides of the comparison are written with it.
      std::vector<std::string> ids(ws.hyperlinks().size(), "rId9");
      writeSheet(ws, ids, true, sink);
      out += '\n';
    }
    // The string table is written as well, so that a load that keeps the right cells but collects
    // the texts in another order, or with other runs, still shows up as a difference.
    writeSharedStrings(wb->strings(), sink);
    return out;
  } catch (const FileError& e) {
    // The message is kept whole behind a prefix, so a refusal cannot be taken for sheet XML, and
    // two refusals are equal only when file name, line number and wording agree.
    return std::string("error: ") + e.what();
  }
}

// The outcome of one parse, against pieces of every size from one row up, on 2 and 4 workers.
void ExpectSameInPieces(const std::string& bytes, const std::string& what, const std::string& expected = {}) {
  std::string reference;
  {
    // The inner block ends this setting before the loops below make their own. The reference
    // string is declared outside the block because it is needed after it.
    Tuning one(kOneParse);
    reference = Outcome(bytes);
  }
  // Comparing alone would also pass if a case failed in the same unwanted way in both modes. The
  // fragment pins down what the single parse itself must give.
  if (!expected.empty()) {
    EXPECT_NE(reference.find(expected), std::string::npos) << what << ": " << reference;
  }
  for (size_t workers : {2, 4})
    for (size_t bytesPerPiece : {1, 20, 45, 100, 1000}) {
      // Ten loads are made for each case. A row from Rows() with a one-digit number takes 91
      // bytes, so sizes 1, 20 and 45 are less than a row, 100 is a little more than one, and 1000
      // is more than six such rows (546 bytes).
      Tuning pieces({workers, bytesPerPiece, 0});
      // The assertion leaves this helper at the first difference, but not the calling test, which
      // goes on with its next case.
      ASSERT_EQ(Outcome(bytes), reference)
          << what << ", " << workers << " workers, pieces of " << bytesPerPiece;
    }
}

// The same elements exist under two namespaces, the Transitional one here and the Strict one
// below. The loader must take either, whole or cut in pieces.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";

std::string Sheet(const std::string& data, const std::string& after = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n"
         R"(<worksheet xmlns=")" +
         kMain +
         R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData>)" +
         data + "</sheetData>" + after + "</worksheet>";
}

// Each row has a number in A and an inline text in B, both made from the row number, so a lost,
// doubled or swapped row changes the outcome. Numbering starts at 1 on every call, so rows put
// behind other rows can repeat their references.
std::string Rows(int count) {
  std::string rows;
  for (int r = 1; r <= count; ++r) {
    std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + ".5</v></c><c r=\"B" + n +
            "\" t=\"inlineStr\"><is><t>text " + n + "</t></is></c></row>";
  }
  return rows;
}

// In the first two tests the sheet member holds only the sheet's XML and package() is called in
// the loop. In the shared strings test it holds the bytes of a whole package already.
struct Case {
  const char* what;
  std::string sheet;
  const char* expected;  // a fragment of the outcome of one parse
};

TEST(SheetPieces, AwkwardSheetsLoadAsInOneParse) {
  // Many cases put these six plain rows behind the awkward part, so that there are further places
  // to cut after it and the last text shows that reading went on to the end.
  const std::string rows = Rows(6);
  // A row without a reference follows the row before it, so in the second case the third row's
  // second cell is B3, and the row after r="9" is row 10. A piece that starts at such a row cannot
  // tell its number alone. Likewise the formula B1*2 shared from A1 becomes B5*2 in A5, four rows
  // down, though the master may lie in another piece. The Latin-1 case has byte E9 come back as
  // the two UTF-8 bytes C3 A9.
  const Case cases[] = {
      {"plain rows", Sheet(rows), "text 6"},
      {"rows and cells without references",
       Sheet("<row><c><v>1</v></c><c><v>2</v></c></row><row/><row><c/><c><v>3</v></c></row>"
             "<row r=\"9\"><c><v>4</v></c></row><row><c t=\"b\"><v>1</v></c></row>"),
       "r=\"B3\""},
      {"shared formulas across rows",
       Sheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A5\" si=\"0\">B1*2</f><v>2</v></c></row>"
             "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
             "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/></c></row>"
             "<row r=\"5\"><c r=\"A5\"><f t=\"shared\" si=\"0\"/><v>10</v></c></row>"),
       "B5*2"},
      {"rich inline strings, entities, CDATA and kept spaces",
       Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t xml:space=\"preserve\"> a "
             "&amp; "
             "</t></r><r><t>&#x4E2D;&lt;row&gt;</t></r></is></c></row>"
             "<row r=\"2\"><c r=\"A2\" t=\"str\"><v><![CDATA[<row r=\"3\">]]></v></c></row>" +
             rows),
       "&lt;row r=\"3\"&gt;"},
      {"comments, processing instructions and white space between rows",
       Sheet(
           "\n  <!-- <row r=\"1\"><c><v>9</v></c></row> -->\n  <row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n"
           "<?pi <row r=\"7\"> ?><row r=\"2\"><!-- </sheetData> --><c r=\"A2\"><v>2</v></c></row>\r\n" +
           rows),
       "text 6"},
      {"a comment that spans rows",
       Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><!-- <row r=\"2\"><c><v>2</v></c></row> "
             "<row r=\"3\"/> --><row r=\"4\"><c r=\"A4\"><v>4</v></c></row>"),
       "r=\"A4\""},
      {"the end tag of sheetData in a comment",
       Sheet("<row r=\"1\"/><!-- </sheetData> --><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"), "r=\"A2\""},
      {"tags split over lines, and names that begin like a row",
       Sheet("<row\n r=\"1\"\n><c\tr=\"A1\"><v>1</v></c></row><rowx/><row\tr=\"2\"/><row/>" + rows),
       "text 6"},
      {"namespaces declared on rows and on sheetData",
       R"(<worksheet xmlns=")" + kMain +
           R"(" xmlns:x14ac="urn:x14ac" mc:Ignorable="x14ac" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><sheetData xmlns:q="urn:q">)"
           R"(<row r="1" x14ac:dyDescent="0.25" q:a="1"><c r="A1"><v>1</v></c></row>)"
           R"(<row xmlns:z="urn:z" r="2" z:b="2"><c r="A2" t="inlineStr"><is><r><rPr><z:u/></rPr><t>z</t></r></is></c></row>)"
           R"(<row r="3" xmlns="urn:other"><c r="A3"><v>3</v></c></row>)"
           R"(<row r="4"><c r="A4" t="inlineStr"><is><r><rPr><q:i/></rPr><t>q</t></r></is></c></row>)"
           R"(</sheetData><extLst><ext uri="{1}"><q:x xmlns:q="urn:q2"/></ext></extLst></worksheet>)",
       "urn:z"},
      {"prefixed elements",
       R"(<x:worksheet xmlns:x=")" + kMain + R"("><x:sheetData>)" +
           "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>"
           "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>two</x:t></x:is></x:c></x:row>"
           "<row xmlns=\"" +
           kMain +
           "\" r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
           "</x:sheetData></x:worksheet>",
       "two"},
      {"Strict namespaces",
       R"(<worksheet xmlns=")" + kStrict + R"("><sheetData>)" + rows + "</sheetData></worksheet>", "text 6"},
      {"sections after sheetData, and a second sheetData",
       Sheet(rows,
             "<sheetData><row r=\"20\"><c r=\"A20\"><v>20</v></c></row></sheetData>"
             "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>"),
       "A1:B2"},
      {"an empty and a self-closing sheetData",
       R"(<worksheet xmlns=")" + kMain + R"("><sheetData></sheetData><sheetData/></worksheet>)",
       "<sheetData/>"},
      {"a declared Latin-1 encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"" + kMain +
           "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>caf\xe9</t></is></c></row>" + rows +
           "</sheetData></worksheet>",
       "caf\xc3\xa9"},
      {"carriage returns as line ends", Sheet("\r<row r=\"1\">\r<c r=\"A1\"><v>1</v></c>\r\n</row>\r" + rows),
       "text 6"},
  };
  for (const Case& c : cases) ExpectSameInPieces(package(c.sheet), c.what, c.expected);
}

TEST(SheetPieces, RefusedSheetsAreRefusedAsByOneParse) {
  const std::string rows = Rows(5);
  // The 300 open elements lie inside worksheet, sheetData, row, c and is, so the depth passes 256
  // well before the text ends. The nesting error therefore comes first, not the one for the
  // missing end tags.
  std::string deep = "<row r=\"9\"><c r=\"A9\"><is>";
  for (int i = 0; i < 300; ++i) deep += "<r>";
  const Case cases[] = {
      {"a mismatched tag in a late row", Sheet(rows + "\n<row r=\"7\"><c r=\"A7\"><v>1</c></row>" + rows),
       "mismatched tag"},
      {"truncated inside a row", Sheet(rows).substr(0, Sheet(rows).size() - 60), "malformed XML at line 2"},
      {"truncated after a row", Sheet(rows).substr(0, Sheet(rows).find("</sheetData>")), "no element found"},
      {"an unbound prefix in a late row", Sheet(rows + "\n\n<row r=\"8\" q:x=\"1\"/>"),
       "line 4: unbound prefix"},
      {"nesting beyond the limit inside a row", Sheet(rows + deep), "nested more than 256 deep"},
      {"a byte that is not UTF-8 in a late row",
       Sheet(rows + "<row r=\"9\"><c r=\"A9\" t=\"str\"><v>\xff</v></c></row>"), "not well-formed"},
      {"junk after the root", Sheet(rows) + "<worksheet/>", "junk after document element"},
      {"malformed XML after sheetData", Sheet(rows, "\r\n\r\n<mergeCells><other></mergeCells>"),
       "line 4: mismatched tag"},
      {"a bad value after sheetData", Sheet(rows, "<mergeCells><mergeCell ref=\"A1:\"/></mergeCells>"),
       "merged range 'A1:'"},
      {"a bad cell before malformed XML",
       Sheet(rows + "<row r=\"9\"><c r=\"9A\"/></row>" + rows + "<row></c>"), "cell reference '9A'"},
      {"malformed XML before a bad cell",
       Sheet("<row r=\"1\"></c>" + rows + "<row r=\"9\"><c r=\"9A\"/></row>"), "mismatched tag"},
      {"an unclosed comment", Sheet(rows + "<!-- " + rows), "malformed XML"},
      {"a cut inside a comment before an error",
       Sheet(rows + "<!-- <row r=\"8\"/> -->\n<row r=\"9\"><c></row>"), "line 3: mismatched tag"},
      {"an entity that is not declared",
       Sheet(rows + "<row r=\"9\"><c r=\"A9\" t=\"str\"><v>&nope;</v></c></row>"), "undefined entity"},
      {"more cells than a row may hold", Sheet(rows + "<row r=\"1048577\"/>"), "beyond the sheet"},
  };
  for (const Case& c : cases) ExpectSameInPieces(package(c.sheet), c.what, c.expected);
}

// A sheet that shows shared strings 0 .. count-1.
std::string StringCells(int count) {
  std::string rows;
  // Row i + 1 shows string i, as string indexes start at 0 and rows at 1. A count above the number
  // of strings in the part makes the first surplus cell ask for a string that is not there.
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i + 1);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c></row>";
  }
  return Sheet(rows);
}

std::string Strings(const std::string& items, const std::string& ns = kMain) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n"
         R"(<sst xmlns=")" +
         ns + R"(">)" + items + "</sst>";
}

TEST(SheetPieces, SharedStringsLoadAsInOneParse) {
  // These are seven strings, 0 to 6. The si inside the comment and the one inside CDATA must not
  // count, or every later index would shift. The empty t still takes an index of its own.
  const std::string items =
      "<si><t>plain</t></si>\n<!-- <si><t>no</t></si> -->"
      "<si><r><rPr><b/><sz val=\"11\"/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> then </t></r></si>"
      "<si><t>before runs</t><r><rPr><i/></rPr><t>italic</t></r></si>"
      "<si><t>\xe6\x9d\xb1</t><rPh sb=\"0\" eb=\"1\"><t>\xe3\x81\xa8</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>&lt;si&gt; &amp; <![CDATA[<si></si>]]></t></si><si><t/></si>\r\n<si><t>last</t></si>";
  const Case cases[] = {
      {"rich, phonetic and escaped texts", package(StringCells(7), Strings(items)), "then"},
      {"prefixed elements",
       package(StringCells(2),
               R"(<x:sst xmlns:x=")" + kMain +
                   R"("><x:si><x:t>one</x:t></x:si><x:si><x:r><x:t>two</x:t></x:r></x:si></x:sst>)"),
       "two"},
      {"Strict namespaces", package(StringCells(7), Strings(items, kStrict)), "last"},
      {"malformed XML in a late string", package(StringCells(2), Strings(items + "\n<si><t>x</si>")),
       "line 5: mismatched tag"},
      {"truncated", package(StringCells(2), Strings(items).substr(0, Strings(items).size() - 30)),
       "malformed XML"},
      {"a cell that shows a string the part does not have", package(StringCells(9), Strings(items)),
       "shared string 7"},
  };
  for (const Case& c : cases) ExpectSameInPieces(c.sheet, c.what, c.expected);
}

TEST(SheetPieces, ALongSheetLoadsAsInOneParse) {
  // Long enough for many stream chunks, so tags lie across chunk ends too.
  std::string rows;
  for (int r = 1; r <= 4000; ++r) {
    std::string n = std::to_string(r);
    // Only the first cell has a reference, so B and C take their columns from the cell before, and
    // in every seventh row a comment stands between them. The line break in the text is a
    // character reference and adds no line to the XML: each row takes exactly one line.
    rows += "<row r=\"" + n + "\" spans=\"1:3\"><c r=\"A" + n + "\" s=\"0\"><v>" + n +
            "</v></c><c t=\"inlineStr\"><is><t>line&#10;" + n + "</t></is></c>" +
            (r % 7 ? "" : "<!-- note -->") + "<c><f>A" + n + "*2</f></c></row>\n";
  }
  const std::string bytes = package(Sheet(rows));
  std::string reference;
  {
    Tuning one(kOneParse);
    reference = Outcome(bytes);
  }
  // The formula of the last row shows that the single parse read the whole sheet and did not end
  // in an error.
  EXPECT_NE(reference.find("A4000*2"), std::string::npos);
  // A row takes up to about 138 bytes, so 4096 bytes hold some thirty rows and 100000 bytes split
  // the sheet into about six pieces, while size 1 allows a cut at every row.
  for (size_t bytesPerPiece : {size_t(1), size_t(4096), size_t(100000)}) {
    Tuning pieces({4, bytesPerPiece, 0});
    ASSERT_EQ(Outcome(bytes), reference) << "pieces of " << bytesPerPiece;
  }
  Tuning pieces({4, 4096, 0});
  const std::string broken = package(Sheet(rows + "<row r=\"4001\"><c></row>" + rows));
  EXPECT_NE(Outcome(broken).find("malformed XML at line 4002: mismatched tag"), std::string::npos)
      << Outcome(broken);
}

// Sets a little-endian 32-bit field of an archive.
void SetField(std::string& bytes, size_t at, uint32_t value) {
  // The lowest byte goes first, as zip archives store numbers: 0x1234 becomes 34 12 00 00. The
  // four bytes are overwritten in place, so they must lie within the string.
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

TEST(SheetPieces, AnErrorBeforeTheArchiveFailsIsTheOneReported) {
  // A sheet stored as it is, whose archive says it ends a few rows after a bad cell: the
  // archive fails there (the checksum does not match), while the rows before it are still in
  // pieces. One parse meets the bad cell first, and so must the pieces.
  std::string rows;
  for (int r = 1; r <= 3000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + "</v></c></row>";
  const std::string sheet = Sheet(rows + "<row r=\"3001\"><c r=\"9A\"/></row>" + rows);
  const std::string name = "xl/worksheets/sheet1.xml";
  for (size_t after : {size_t(0), size_t(200)}) {
    std::string bytes = package(sheet, true);
    // In a zip archive the part name follows 30 fixed bytes in the local header and 46 in the
    // central directory entry. Its first occurrence is taken for the local header and its last for
    // the directory, and stepping back gives the start of each record.
    const size_t local = bytes.find(name) - 30, central = bytes.rfind(name) - 46;
    // For 0 the size ends 8 bytes into row 3001, just before its number, so the bad cell is never
    // seen and the damage is reported. The whole row takes 31 bytes, so 200 bytes take in the bad
    // cell, which must then be reported first.
    const auto size = uint32_t(sheet.find("<row r=\"3001\"") + (after ? after : 8));
    // These are the compressed and the uncompressed size in both records. A stored part has the
    // same value for both, and all four are changed together so that the records still agree with
    // each other.
    for (size_t at : {local + 18, local + 22, central + 20, central + 24}) SetField(bytes, at, size);
    ExpectSameInPieces(bytes, "an archive that ends " + std::to_string(after) + " bytes after a bad cell",
                       after ? "cell reference '9A'" : "damaged");
  }
}

TEST(SheetPieces, EveryFixtureLoadsAsInOneParse) {
  for (const auto& [set, name] : test_packages::kFixtureWorkbooks) {
    std::ifstream in(FixturePath(set, name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // No fragment is given here: each fixture only has to give the same outcome in pieces as in
    // one parse.
    ExpectSameInPieces(bytes.str(), name);
  }
}

}  // namespace
}  // namespace spreadsheet::xlsx::detail
