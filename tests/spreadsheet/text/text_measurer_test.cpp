// Text measurement against the installed fonts (Carlito, Liberation, DejaVu), the estimate
// without fonts, and column width conversion.
#include "spreadsheet/text/text_measurer.h"
#include "spreadsheet/text/column_width.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace spreadsheet::text {
namespace {

// Many expectations build on this font: one line of it is 20 px high, which at 96 px to 72 pt
// makes a 15 pt row.
const Font kCalibri11{"Calibri", 11};

class RealFonts : public testing::Test {
 protected:
  // One measurer serves the whole suite, so tests share whatever state it holds and must not
  // depend on their order.
  static void SetUpTestSuite() { measurer_ = new TextMeasurer(); }
  static void TearDownTestSuite() { delete measurer_; }

  // Measures a row holding just this cell. The second argument gives the height of a row without
  // cells, as RowTakesItsTallestCell shows.
  static double RowHeight(const CellText& cell) { return measurer_->RowHeightPt({&cell, 1}, kCalibri11); }

  static TextMeasurer* measurer_;
};

TextMeasurer* RealFonts::measurer_ = nullptr;

TEST_F(RealFonts, FontsAreAvailable) { ASSERT_TRUE(measurer_->UsesFonts()); }

TEST_F(RealFonts, MaxDigitWidth) {
  struct Case {
    const char* font;
    double sizePt;
    double expected;
  };
  // Results are whole pixels, so Calibri at 10 and 11 pt both give 7.
  for (const Case& c : {Case{"Carlito", 11, 7}, Case{"Calibri", 11, 7}, Case{"Calibri", 10, 7},
                        Case{"Arial", 10, 7}, Case{"Calibri", 20, 14}})
    EXPECT_EQ(measurer_->MaxDigitWidthPx(c.font, c.sizePt), c.expected) << c.font << " " << c.sizePt;
}

TEST_F(RealFonts, OneLineRowHeightsMatchSpreadsheetDefaults) {
  struct Case {
    double sizePt;
    double heightPt;
  };
  // Heights are whole pixels times 0.75: 11.25 pt is 15 px, 12.75 is 17, 18.75 is 25. The 8 pt
  // case also shows that the 15 pt default row is no lower bound once a cell has text.
  for (const Case& c : {Case{8, 11.25}, Case{10, 12.75}, Case{11, 15}, Case{12, 15.75}, Case{14, 18.75}}) {
    EXPECT_EQ(RowHeight({"Total", {"Carlito", c.sizePt}}), c.heightPt) << c.sizePt;
    EXPECT_EQ(RowHeight({"Total", {"Calibri", c.sizePt}}), c.heightPt) << c.sizePt;
  }
}

TEST_F(RealFonts, MetricCompatibleFamiliesMeasureAlike) {
  // Exact equality holds only if Calibri is replaced by Carlito, whose advance widths are the
  // same; another substitute would shift every column width.
  EXPECT_EQ(measurer_->TextWidthPx("Calibri", 11, false, false, "Amount 123"),
            measurer_->TextWidthPx("Carlito", 11, false, false, "Amount 123"));
  EXPECT_EQ(measurer_->TextWidthPx("Arial", 10, true, false, "Amount"),
            measurer_->TextWidthPx("Liberation Sans", 10, true, false, "Amount"));
}

TEST_F(RealFonts, WidthGrowsWithSizeBoldAndText) {
  const double plain = measurer_->TextWidthPx("Calibri", 11, false, false, "Hello");
  EXPECT_GT(plain, 25);
  EXPECT_LT(plain, 40);
  // Doubling the size or the text doubles the width exactly, so widths must stay fractional:
  // rounding each character to pixels would break this.
  EXPECT_DOUBLE_EQ(measurer_->TextWidthPx("Calibri", 22, false, false, "Hello"), 2 * plain);
  EXPECT_GT(measurer_->TextWidthPx("Calibri", 11, true, false, "Hello"), plain);
  EXPECT_DOUBLE_EQ(measurer_->TextWidthPx("Calibri", 11, false, false, "HelloHello"), 2 * plain);
  EXPECT_EQ(measurer_->TextWidthPx("Calibri", 11, false, false, ""), 0);
  EXPECT_NE(measurer_->TextWidthPx("Courier New", 11, false, false, "iiii"),
            measurer_->TextWidthPx("Calibri", 11, false, false, "iiii"));
}

TEST_F(RealFonts, UnknownFontFallsBackToAMatch) {
  const double width = measurer_->TextWidthPx("No Such Font Family", 11, false, false, "Hello");
  // The bounds are loose because the substitute depends on the fonts installed.
  EXPECT_GT(width, 20);
  EXPECT_GT(measurer_->LineHeightPx({"No Such Font Family", 11}), 10);
}

TEST_F(RealFonts, CharacterMissingFromTheFontIsMeasuredInAnother) {
  // Braille is not in Carlito but DejaVu Sans has it.
  const double borrowed = measurer_->TextWidthPx("Carlito", 11, false, false, "\u2801");
  EXPECT_DOUBLE_EQ(borrowed, measurer_->TextWidthPx("DejaVu Sans", 11, false, false, "\u2801"));
}

TEST_F(RealFonts, MalformedUtf8IsMeasuredNotRejected) {
  // Three kinds of damage: a byte that never occurs in UTF-8, a two-byte lead followed by a plain
  // parenthesis, and a three-byte sequence cut off at the end.
  const std::string bytes = "ab\xff\xc3(\xe2\x82";
  EXPECT_GT(measurer_->TextWidthPx(kCalibri11, bytes), measurer_->TextWidthPx(kCalibri11, "ab"));
}

TEST_F(RealFonts, ExplicitLineBreaksCountWithOrWithoutWrap) {
  EXPECT_EQ(RowHeight({"first\nsecond", kCalibri11}), 30);
  // A carriage return with its line feed is one break, so this is three lines of 15 pt.
  EXPECT_EQ(RowHeight({"first\r\nsecond\nthird", kCalibri11, true, 200}), 45);
  EXPECT_EQ(RowHeight({"", kCalibri11}), 15);
  // A lone break separates two empty lines, and both count.
  EXPECT_EQ(RowHeight({"\n", kCalibri11}), 30);
}

TEST_F(RealFonts, WordsWrapAtTheColumnWidth) {
  const double twoWords = measurer_->TextWidthPx(kCalibri11, "Hello Hello");
  // The column loses 5 px to padding before text is fitted. A text that fills the rest exactly
  // stays on one line; one pixel less wraps it.
  const double padding = 5;
  EXPECT_EQ(measurer_->LineCount({"Hello Hello", kCalibri11, true, twoWords + padding}), 1);
  EXPECT_EQ(measurer_->LineCount({"Hello Hello", kCalibri11, true, twoWords + padding - 1}), 2);
  EXPECT_EQ(measurer_->LineCount({"Hello Hello Hello", kCalibri11, true, twoWords + padding}), 2);
  EXPECT_EQ(measurer_->LineCount({"Hello Hello", kCalibri11, false, 10}), 1);
}

TEST_F(RealFonts, LongWordsBreakBetweenCharacters) {
  const double word = measurer_->TextWidthPx(kCalibri11, "Supercalifragilistic");
  // The extra 2 px leave room for the break falling between characters rather than exactly at half
  // the width.
  EXPECT_EQ(measurer_->LineCount({"Supercalifragilistic", kCalibri11, true, word / 2 + 5 + 2}), 2);
  EXPECT_EQ(measurer_->LineCount({"abc", kCalibri11, true, 1}), 3);  // one character a line at least
}

TEST_F(RealFonts, RowTakesItsTallestCell) {
  const CellText cells[] = {
      {"one line", kCalibri11},
      {"two\nlines", {"Arial", 10}},
      {"big", {"Carlito", 14}},
  };
  // Two lines of 16 px are 32 px, or 24 pt, more than the 15 and 18.75 pt of the other cells.
  EXPECT_EQ(measurer_->RowHeightPt(cells, kCalibri11), 2 * 12);  // Arial 10: 16 px a line
  EXPECT_EQ(measurer_->RowHeightPt({}, {"Carlito", 14}), 18.75);
}

TEST_F(RealFonts, RowHeightStopsAtTheSpreadsheetMaximum) {
  // 100 breaks make 101 lines, which would need 1515 pt.
  EXPECT_EQ(RowHeight({std::string(100, '\n'), kCalibri11}), 409);
}

TEST_F(RealFonts, FontSizeOutsideLimitsIsAnError) {
  // NaN is listed because it compares false with everything, so a plain pair of range comparisons
  // could let it through.
  for (double size : {0.0, -1.0, 410.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(measurer_->TextWidthPx("Calibri", size, false, false, "x"), std::invalid_argument) << size;
    EXPECT_THROW(measurer_->LineHeightPx({"Calibri", size}), std::invalid_argument) << size;
  }
}

TEST(EstimatedFonts, MeasuresWithoutFontsLikeCalibri) {
  TextMeasurer estimate(FontSource::Estimate);
  EXPECT_FALSE(estimate.UsesFonts());
  EXPECT_EQ(estimate.MaxDigitWidthPx("Calibri", 11), 7);
  // The estimate takes half the font size per character: 4 * 0.5 * 11 pt is 22 pt, or about 29.33
  // px.
  EXPECT_DOUBLE_EQ(estimate.TextWidthPx(kCalibri11, "abcd"), 4 * 0.5 * 11 * 96 / 72);
  const CellText cell{"a\nb", {"Anything", 11}};
  EXPECT_EQ(estimate.RowHeightPt({&cell, 1}, kCalibri11), 30);
}

// A fontconfig that knows no font directory: the font system starts, no font file opens.
TEST(EstimatedFonts, SystemWithoutFontFilesFallsBackToTheEstimate) {
  const std::string config = testing::TempDir() + "/no-fonts.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // fontconfig reads it.
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << testing::TempDir()
                        << "/no-font-dir</dir></fontconfig>\n";
  // The variable must be set before the measurer is constructed, and is removed right after so
  // that later font lookups in this process don't use the empty configuration.
  ASSERT_EQ(setenv("FONTCONFIG_FILE", config.c_str(), 1), 0);
  TextMeasurer measurer;
  unsetenv("FONTCONFIG_FILE");
  TextMeasurer estimate(FontSource::Estimate);
  EXPECT_EQ(measurer.TextWidthPx(kCalibri11, "Hello"), estimate.TextWidthPx(kCalibri11, "Hello"));
  EXPECT_EQ(measurer.MaxDigitWidthPx("Calibri", 11), 7);
  EXPECT_EQ(measurer.LineHeightPx(kCalibri11), 20);
}

TEST(ColumnWidth, CharactersToPixels) {
  struct Case {
    double width;
    double maxDigitWidth;
    double pixels;
  };
  // The expected values match the product rounded to the nearest pixel: 9.140625 * 7 is 63.98 and
  // gives 64, 8.43 * 8 is 67.44 and gives 67. Zero is a valid width; negative ones throw.
  for (const Case& c :
       {Case{9.140625, 7, 64}, Case{10.7109375, 7, 75}, Case{0, 7, 0}, Case{1, 7, 7}, Case{8.43, 8, 67}})
    EXPECT_EQ(ColumnWidthPx(c.width, c.maxDigitWidth), c.pixels) << c.width << " " << c.maxDigitWidth;
  EXPECT_THROW(ColumnWidthPx(-1, 7), std::invalid_argument);
  EXPECT_THROW(ColumnWidthPx(8, 0), std::invalid_argument);
}

}  // namespace
}  // namespace spreadsheet::text
