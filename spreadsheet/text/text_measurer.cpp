// Text widths, line counts and row heights on top of the font library. All sizes are
// converted at 96 dpi; a row's height is whole pixels of calibrated line height, as
// spreadsheets draw rows on whole pixels.
#include "spreadsheet/text/text_measurer.h"

#include "spreadsheet/text/detail/font_library.h"
#include "spreadsheet/text/detail/utf8.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace spreadsheet::text {

namespace {

constexpr double kPixelsPerPoint = 96.0 / 72.0;
constexpr double kMaxSizePt = 409;
constexpr double kMaxRowHeightPt = 409;
// The estimate without fonts follows Calibri: digits 0.5 em, line 2500/2048 em.
constexpr double kEstimateAdvanceEm = 0.5;
constexpr double kEstimateLineHeightEm = 2500.0 / 2048.0;
// Added to each line's whole pixels: Calibri 11 (a 15 px font, lines of 2500/2048 em,
// 18.3 px) then gets the 20 px (15 pt) rows spreadsheets give it, and 8, 10, 12 and 14 pt
// get their 15, 17, 21 and 25 px.
constexpr double kLineCalibrationPx = 1;
// Cell margins and grid line: the part of a column's width text cannot use.
constexpr double kCellPaddingPx = 5;

double SizePx(double sizePt) {
  if (!(sizePt > 0 && sizePt <= kMaxSizePt))
    throw std::invalid_argument("font size must be above 0 and at most 409 points");
  return sizePt * kPixelsPerPoint;
}

// Advances of one font at one size, in pixels.
class Advances {
 public:
  Advances(detail::FontLibrary& fonts, const Font& font)
      : face_(fonts.Find(font)),
        sizePx_(SizePx(font.sizePt)),
        pixelsPerUnit_(face_ ? sizePx_ / face_->UnitsPerEm() : 0) {}

  double Of(char32_t c) {
    if (face_) return face_->AdvanceUnits(c) * pixelsPerUnit_;
    return c < 0x20 ? 0 : kEstimateAdvanceEm * sizePx_;
  }

  // Lines are laid out in the font's whole-pixel size, as screen fonts are drawn.
  double LineHeightPx() const {
    const double em = face_ ? double(face_->LineHeightUnits()) / face_->UnitsPerEm() : kEstimateLineHeightEm;
    const double fontPx = std::max(1.0, std::round(sizePx_));
    return std::ceil(em * fontPx - 1e-9) + kLineCalibrationPx;
  }

 private:
  detail::Face* face_;
  double sizePx_;
  double pixelsPerUnit_;
};

// Greedy wrapping of one text into lines of at most `available` pixels. Spaces may hang
// past the edge; a word that does not fit moves to the next line, a word longer than a
// line breaks between characters; every line holds at least one character.
class LineBreaker {
 public:
  explicit LineBreaker(double available) : available_(available) {}

  void Add(char32_t c, double advance) {
    if (c == '\n') return NewLine();
    if (c == ' ') {
      lineWidth_ += advance;
      wordWidth_ = 0;
      canBreak_ = true;
      return;
    }
    if (lineWidth_ == 0 || lineWidth_ + advance <= available_) {
      lineWidth_ += advance;
      wordWidth_ += advance;
      return;
    }
    ++lines_;
    const bool wordMoves = canBreak_ && wordWidth_ + advance <= available_;
    lineWidth_ = wordWidth_ = (wordMoves ? wordWidth_ : 0) + advance;
    canBreak_ = false;
  }

  int Lines() const { return lines_; }

 private:
  void NewLine() {
    ++lines_;
    lineWidth_ = wordWidth_ = 0;
    canBreak_ = false;
  }

  double available_;
  int lines_ = 1;
  double lineWidth_ = 0;
  double wordWidth_ = 0;  // width of the word being read, on the current line
  bool canBreak_ = false;
};

}  // namespace

TextMeasurer::TextMeasurer(FontSource source)
    : fonts_(std::make_unique<detail::FontLibrary>(source == FontSource::System)) {}

TextMeasurer::~TextMeasurer() = default;

bool TextMeasurer::UsesFonts() const { return fonts_->UsesFonts(); }

double TextMeasurer::TextWidthPx(const Font& font, std::string_view utf8Text) {
  Advances advances(*fonts_, font);
  double width = 0;
  for (std::size_t pos = 0; pos < utf8Text.size();)
    width += advances.Of(detail::NextCodePoint(utf8Text, pos));
  return width;
}

double TextMeasurer::TextWidthPx(std::string_view fontName, double sizePt, bool bold, bool italic,
                                 std::string_view utf8Text) {
  return TextWidthPx(Font{fontName, sizePt, bold, italic}, utf8Text);
}

double TextMeasurer::MaxDigitWidthPx(std::string_view fontName, double sizePt, bool bold, bool italic) {
  Advances advances(*fonts_, Font{fontName, sizePt, bold, italic});
  double widest = 0;
  for (char32_t digit = '0'; digit <= '9'; ++digit) widest = std::max(widest, advances.Of(digit));
  return std::round(widest);
}

double TextMeasurer::LineHeightPx(const Font& font) { return Advances(*fonts_, font).LineHeightPx(); }

int TextMeasurer::LineCount(const CellText& cell) {
  const bool wraps = cell.wrap && cell.columnWidthPx > 0;
  Advances advances(*fonts_, cell.font);
  LineBreaker lines(std::max(1.0, cell.columnWidthPx - kCellPaddingPx));
  for (std::size_t pos = 0; pos < cell.text.size();) {
    const char32_t c = detail::NextCodePoint(cell.text, pos);
    if (c == '\r') continue;  // "\r\n" is one break
    if (c == '\n' || wraps) lines.Add(c, wraps ? advances.Of(c) : 0);
  }
  return lines.Lines();
}

double TextMeasurer::RowHeightPt(std::span<const CellText> cells, const Font& defaultFont) {
  double tallestPx = cells.empty() ? LineHeightPx(defaultFont) : 0;
  for (const CellText& cell : cells)
    tallestPx = std::max(tallestPx, LineCount(cell) * LineHeightPx(cell.font));
  return std::min(kMaxRowHeightPt, tallestPx / kPixelsPerPoint);
}

}  // namespace spreadsheet::text
