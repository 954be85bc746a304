// Font faces for measuring: fontconfig finds the file for a family and style, FreeType
// opens it once, and each open face keeps its advances in font units (independent of the
// size), so a measure costs one cache lookup per character. Faces live as long as the
// library; pointers handed out stay valid.
#pragma once

#include "spreadsheet/text/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace spreadsheet::text::detail {

class FontLibrary;

/// One font file face with its metrics and a cache of advances in font units.
class Face {
 public:
  Face(FontLibrary& library, FT_Face face, bool bold, bool italic);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  std::int32_t UnitsPerEm() const { return unitsPerEm_; }
  /// Baseline-to-baseline distance (ascender - descender + line gap), font units.
  std::int32_t LineHeightUnits() const { return lineHeightUnits_; }
  /// Advance of a character in this face's units; a character the face lacks is measured
  /// in a fallback face and scaled to these units. Control characters advance nothing.
  std::int32_t AdvanceUnits(char32_t c) {
    if (c < kDenseLimit) {
      std::int32_t& cached = dense_[c];
      if (cached < 0) cached = LookUpAdvance(c);
      return cached;
    }
    return SparseAdvance(c);
  }
  /// The advance of the glyph for `c`, or -1 when the face has no glyph for it.
  std::int32_t OwnAdvance(char32_t c) const;

 private:
  static constexpr char32_t kDenseLimit = 0x800;

  std::int32_t LookUpAdvance(char32_t c);
  std::int32_t SparseAdvance(char32_t c);

  FontLibrary& library_;
  FT_Face face_;
  bool bold_;
  bool italic_;
  std::int32_t unitsPerEm_ = 0;
  std::int32_t lineHeightUnits_ = 0;
  std::vector<std::int32_t> dense_;
  std::unordered_map<char32_t, std::int32_t> sparse_;
};

class FontLibrary {
 public:
  /// With `useSystemFonts` false, or when FreeType or fontconfig cannot start, Find
  /// always returns nullptr and callers estimate.
  explicit FontLibrary(bool useSystemFonts);
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  bool UsesFonts() const { return ft_ != nullptr && config_ != nullptr; }

  /// The face fontconfig matches for the font's family and style; nullptr when no font
  /// file can be opened.
  Face* Find(const Font& font);

  /// A face of the given style that has a glyph for `c`; nullptr when there is none.
  Face* FindCovering(char32_t c, bool bold, bool italic);

 private:
  Face* Match(std::string_view family, bool bold, bool italic, char32_t mustCover);
  Face* Open(const std::string& file, int index, bool bold, bool italic);

  FT_Library ft_ = nullptr;
  FcConfig* config_ = nullptr;
  std::unordered_map<std::string, Face*> byRequest_;               // RequestKey -> face
  std::unordered_map<std::string, std::unique_ptr<Face>> byFile_;  // file, index, style -> face
  std::string lastName_;  // the request answered last, looked up without building a key
  bool lastBold_ = false;
  bool lastItalic_ = false;
  Face* lastFace_ = nullptr;
};

}  // namespace spreadsheet::text::detail
