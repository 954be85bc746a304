// Text measurement for row auto-fit: widths of texts in a font, the maximum digit width
// that column widths are counted in, and the row height a spreadsheet's AutoFit gives a
// row of cells. Fonts are found through fontconfig (which maps Calibri to Carlito, Cambria
// to Caladea, Arial, Times New Roman and Courier New to Liberation) and measured with
// FreeType, unhinted, at 96 dpi. A font name fontconfig does not know gets fontconfig's
// best match; a character missing from the font is measured in a font that has it.
//
// Without fonts (FontSource::Estimate, or when FreeType/fontconfig find no font file at
// all) every measure is an estimate shaped after Calibri: each character 0.5 em wide,
// every line 2500/2048 em high before calibration (so 11 pt still gives 15 pt rows);
// nothing fails for lack of fonts.
//
// A TextMeasurer caches the faces it opened and their glyph advances, so keep one per
// application. It is not thread-safe: use it from one thread at a time.
//
//   TextMeasurer measurer;
//   measurer.MaxDigitWidthPx("Calibri", 11);                   // 7
//   const CellText cell{"first line\nsecond line", {"Calibri", 11}};
//   measurer.RowHeightPt({&cell, 1}, {"Calibri", 11});        // 30
#pragma once

#include "spreadsheet/text/font.h"

#include <memory>
#include <span>
#include <string_view>

namespace spreadsheet::text {

namespace detail {
class FontLibrary;
}

enum class FontSource : unsigned char {
  System,    ///< fonts found by fontconfig
  Estimate,  ///< no fonts: the documented estimate only
};

/// One cell of a row to fit.
struct CellText {
  std::string_view text;  ///< UTF-8; "\n" (or "\r\n") breaks lines
  Font font;
  bool wrap = false;         ///< words wrap at the cell's width
  double columnWidthPx = 0;  ///< the cell's width in pixels (a merged cell: all its columns)
};

class TextMeasurer {
 public:
  explicit TextMeasurer(FontSource source = FontSource::System);
  ~TextMeasurer();
  TextMeasurer(const TextMeasurer&) = delete;
  TextMeasurer& operator=(const TextMeasurer&) = delete;

  /// True when fonts can be looked up (FreeType and fontconfig started); false when every
  /// measure is the estimate. A font for which no file opens is estimated all the same.
  bool UsesFonts() const;

  /// Width of one line of text in pixels (the sum of the glyphs' advances; "\n" counts
  /// nothing). Invalid UTF-8 bytes count as U+FFFD. Throws std::invalid_argument unless
  /// 0 < sizePt <= 409 (as for every member taking a size).
  double TextWidthPx(std::string_view fontName, double sizePt, bool bold, bool italic,
                     std::string_view utf8Text);
  double TextWidthPx(const Font& font, std::string_view utf8Text);

  /// The widest of the digits 0-9, rounded to whole pixels as hinted screen fonts advance
  /// (Calibri 11: 7.44 -> 7, Calibri 10: 6.76 -> 7): the unit of column widths.
  double MaxDigitWidthPx(std::string_view fontName, double sizePt, bool bold = false, bool italic = false);

  /// Height of one line of text in whole pixels: the font's ascender, descender and line
  /// gap at the font's whole-pixel size, rounded up, plus a calibration pixel, so that
  /// Calibri 11 gives the 20 px (15 pt) rows spreadsheets show.
  double LineHeightPx(const Font& font);

  /// Number of lines the text takes: explicit line breaks, plus word wrapping when `wrap`
  /// is set, in the width of a cell of `columnWidthPx` pixels less its padding.
  int LineCount(const CellText& cell);

  /// The height AutoFit gives a row holding these cells: the tallest cell's lines times
  /// its line height, in points, at most 409. A cell with empty text counts one line of
  /// its font; a row without cells gets one line of `defaultFont`.
  double RowHeightPt(std::span<const CellText> cells, const Font& defaultFont);

 private:
  std::unique_ptr<detail::FontLibrary> fonts_;
};

}  // namespace spreadsheet::text
