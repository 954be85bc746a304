// The workbook's style table, shaped like the styles part of an .xlsx file.
//
// Cells refer to an entry of `cellXfs` by index. Loaded tables keep their order and entries are
// only appended, so a part written back unchanged keeps pointing at the right formats. Records
// the model does not interpret (gradient fills, differential formats, table styles, colour
// palettes, extensions) are kept as XML text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/model/attributes.h"

namespace spreadsheet {

struct Color {
  enum class Kind : uint8_t { None, Auto, Indexed, Rgb, Theme };
  Kind kind = Kind::None;
  uint32_t value = 0;  // Indexed: palette index; Rgb: 0xAARRGGBB; Theme: theme colour index
  double tint = 0;
  bool present() const { return kind != Kind::None; }
  static Color rgb(uint32_t argb) { return {Kind::Rgb, argb, 0}; }
  static Color theme(uint32_t index, double tint = 0) { return {Kind::Theme, index, tint}; }
  static Color indexed(uint32_t index) { return {Kind::Indexed, index, 0}; }
  friend bool operator==(const Color&, const Color&) = default;
};

struct Font {
  std::string name;  // empty: not given
  double size = 0;   // points; 0: not given
  bool bold = false, italic = false, strike = false;
  bool outline = false, shadow = false, condense = false, extend = false;
  std::string underline;  // "", "single", "double", "singleAccounting", "doubleAccounting"
  std::string vertAlign;  // "", "superscript", "subscript", "baseline"
  Color color;
  int family = -1;  // -1: not given
  int charset = -1;
  std::string scheme;  // "", "minor", "major", "none"
  friend bool operator==(const Font&, const Font&) = default;
};

struct Fill {
  std::string patternType;  // "none", "solid", "gray125" ...; empty for a gradient
  Color fgColor, bgColor;
  std::string gradientXml;  // a <gradientFill> element, kept as XML
  friend bool operator==(const Fill&, const Fill&) = default;
};

struct BorderSide {
  std::string style;  // "" (none), "thin", "medium", "double" ...
  Color color;
  friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

struct Border {
  BorderSide left, right, top, bottom, diagonal, vertical, horizontal;
  bool diagonalUp = false, diagonalDown = false, outline = false;
  bool hasVertical = false, hasHorizontal = false;
  friend bool operator==(const Border&, const Border&) = default;
};

// A cell format (an <xf> of cellXfs or cellStyleXfs).
struct Xf {
  uint32_t numFmtId = 0, fontId = 0, fillId = 0, borderId = 0;
  std::optional<uint32_t> xfId;  // cellXfs: the named style's cellStyleXfs entry
  // apply* and other flags: -1 not written, 0 or 1 as written.
  int8_t applyNumberFormat = -1, applyFont = -1, applyFill = -1, applyBorder = -1;
  int8_t applyAlignment = -1, applyProtection = -1, quotePrefix = -1, pivotButton = -1;
  bool hasAlignment = false, hasProtection = false;
  AttributeList alignment;   // horizontal, vertical, wrapText, textRotation, indent ...
  AttributeList protection;  // locked, hidden
  std::string extXml;        // an <extLst>, kept as XML

  bool wrapText() const { return alignment.getBool("wrapText", false); }
  friend bool operator==(const Xf&, const Xf&) = default;
};

struct CellStyle {
  std::string name;
  uint32_t xfId = 0;
  std::optional<uint32_t> builtinId;
  std::optional<uint32_t> iLevel;
  int8_t hidden = -1, customBuiltin = -1;
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

struct NumberFormat {
  uint32_t id = 0;
  std::string code;
  friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

class StyleSheet {
 public:
  // A table with Excel's defaults: font Calibri 11, the two required fills, one empty border,
  // one cell style format, one cell format, the "Normal" cell style.
  static StyleSheet defaults();

  std::vector<NumberFormat> numFmts;  // custom formats (ids >= 164, but any id read is kept)
  std::vector<Font> fonts;
  std::vector<Fill> fills;
  std::vector<Border> borders;
  std::vector<Xf> cellStyleXfs;
  std::vector<Xf> cellXfs;
  std::vector<CellStyle> cellStyles;
  std::vector<std::string> dxfs;  // each a <dxf> element as XML
  std::string tableStylesXml;     // <tableStyles>, kept as XML
  std::string colorsXml;          // <colors> (indexedColors, mruColors), kept as XML
  std::string extLstXml;          // <extLst>, kept as XML
  AttributeList rootAttributes;   // namespace declarations of the styles part

  // The format code of a number format id: a custom one, a built-in one, or empty.
  std::string numberFormatCode(uint32_t id) const;
  // The id for a format code: a built-in id, an existing custom id, or a new custom id.
  uint32_t numberFormatId(std::string_view code);

  // Appending with reuse of an equal entry; each returns the index.
  uint32_t addFont(const Font& f);
  uint32_t addFill(const Fill& f);
  uint32_t addBorder(const Border& b);
  uint32_t addCellXf(const Xf& xf);
  uint32_t addCellStyleXf(const Xf& xf);
  uint32_t addDxf(const std::string& xml);

  // Safe look-ups: an index out of range gives entry 0 (or a default when the table is empty).
  const Xf& cellXf(uint32_t index) const;
  const Font& font(uint32_t index) const;
  // The font of a cell format, for measuring text.
  const Font& fontOfXf(uint32_t xfIndex) const { return font(cellXf(xfIndex).fontId); }

  // A cell format like `xfIndex` but with its font replaced by `font` (added when new).
  uint32_t withFont(uint32_t xfIndex, const Font& font);
};

// Maps styles of one workbook's table into another's, reusing equal entries and adding the
// rest (number formats by code, fonts, fills, borders, the named style with its cell style
// format, differential formats). One mapper per copy operation; it caches what it mapped.
class StyleMapper {
 public:
  StyleMapper(const StyleSheet& source, StyleSheet& target);
  uint32_t cellXf(uint32_t sourceIndex);
  uint32_t dxf(uint32_t sourceIndex);
  bool identity() const { return &source_ == &target_; }

 private:
  uint32_t numFmt(uint32_t id);
  uint32_t cellStyleXf(uint32_t index);
  Xf mapParts(const Xf& xf);
  const StyleSheet& source_;
  StyleSheet& target_;
  std::unordered_map<uint32_t, uint32_t> xfs_, styleXfs_, dxfs_, numFmts_;
};

}  // namespace spreadsheet
