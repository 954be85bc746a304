// fontconfig matching and FreeType faces. Faces are opened unhinted and measured in font
// units (FT_LOAD_NO_SCALE), so one advance cache per face serves every size.
#include "spreadsheet/text/detail/font_library.h"

#include FT_ADVANCES_H

#include <string>

namespace spreadsheet::text::detail {

namespace {

// Turns a font request into an open face and answers advance queries from it. Find checks its
// caches, Match asks fontconfig for a file, and Open reuses or opens the face for that file, index
// and style. byFile_ owns the faces, while byRequest_ and lastFace_ only point at them. A face
// lacking a character calls back into its library for a substitute, so the library must outlive
// its faces.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING;

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The two style flags have a fixed length, so a name cannot run into them: "Arial" in bold gives
// "arialB-". Only ASCII letters are folded.
std::string RequestKey(std::string_view family, bool bold, bool italic) {
  std::string key;
  key.reserve(family.size() + 2);
  for (char c : family) key.push_back(FoldAscii(c));
  key.push_back(bold ? 'B' : '-');
  key.push_back(italic ? 'I' : '-');
  return key;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

// In dense_, -1 marks a character not looked up yet; a cached 0 is a real answer.
Face::Face(FontLibrary& library, FT_Face face, bool bold, bool italic)
    : library_(library), face_(face), bold_(bold), italic_(italic), dense_(kDenseLimit, -1) {
  unitsPerEm_ = face->units_per_EM;
  lineHeightUnits_ = face->height;
}

Face::~Face() { FT_Done_Face(face_); }

// Glyph index 0 means the face has no such character. This never tries a fallback, so
// LookUpAdvance can ask another face without recursion.
std::int32_t Face::OwnAdvance(char32_t c) const {
  const FT_UInt glyph = FT_Get_Char_Index(face_, c);
  if (glyph == 0) return -1;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face_, glyph, kLoadFlags, &advance) != 0) return -1;
  return static_cast<std::int32_t>(advance);
}

std::int32_t Face::LookUpAdvance(char32_t c) {
  if (IsControl(c)) return 0;
  const std::int32_t own = OwnAdvance(c);
  if (own >= 0) return own;
  Face* other = library_.FindCovering(c, bold_, italic_);
  const std::int32_t borrowed = other && other != this ? other->OwnAdvance(c) : -1;
  // Rescales between em sizes: 500 units of a 1000-unit face become 500 * 2048 / 1000 = 1024 in a
  // 2048-unit face. The product is 64-bit so it cannot overflow.
  if (borrowed >= 0)
    return static_cast<std::int32_t>(std::int64_t{borrowed} * unitsPerEm_ / other->UnitsPerEm());
  FT_Fixed notdef = 0;  // the face's "missing glyph" box
  return FT_Get_Advance(face_, 0, kLoadFlags, &notdef) == 0 ? static_cast<std::int32_t>(notdef) : 0;
}

// Substitute and missing-glyph results are stored too, so the fontconfig search for a character
// runs once per face.
std::int32_t Face::SparseAdvance(char32_t c) {
  const auto found = sparse_.find(c);
  if (found != sparse_.end()) return found->second;
  const std::int32_t advance = LookUpAdvance(c);
  sparse_.emplace(c, advance);
  return advance;
}

FontLibrary::FontLibrary(bool useSystemFonts) {
  if (!useSystemFonts) return;
  if (FT_Init_FreeType(&ft_) != 0) {
    ft_ = nullptr;
    return;
  }
  config_ = FcInitLoadConfigAndFonts();
}

FontLibrary::~FontLibrary() {
  byFile_.clear();  // faces before the library that owns them
  if (config_) FcConfigDestroy(config_);
  if (ft_) FT_Done_FreeType(ft_);
}

// The shortcut compares the name exactly, while byRequest_ ignores ASCII case. A null face is
// remembered in byRequest_, so a failed match is not repeated.
Face* FontLibrary::Find(const Font& font) {
  if (!UsesFonts()) return nullptr;
  if (lastFace_ && font.bold == lastBold_ && font.italic == lastItalic_ && font.name == lastName_)
    return lastFace_;
  const std::string key = RequestKey(font.name, font.bold, font.italic);
  auto found = byRequest_.find(key);
  if (found == byRequest_.end())
    found = byRequest_.emplace(key, Match(font.name, font.bold, font.italic, 0)).first;
  // Copies the name, because the view in font may not outlive this call.
  lastName_.assign(font.name);
  lastBold_ = font.bold;
  lastItalic_ = font.italic;
  lastFace_ = found->second;
  return lastFace_;
}

Face* FontLibrary::FindCovering(char32_t c, bool bold, bool italic) {
  return UsesFonts() ? Match({}, bold, italic, c) : nullptr;
}

Face* FontLibrary::Match(std::string_view family, bool bold, bool italic, char32_t mustCover) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  if (!family.empty()) {
    const std::string name(family);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  }
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // The character set only steers the best match, which may still lack the character;
  // LookUpAdvance therefore checks the result with OwnAdvance.
  if (mustCover) {
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, mustCover);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars);
    FcCharSetDestroy(chars);
  }
  // Both substitutions must come before FcFontMatch: they apply the configured aliases and fill in
  // unset properties.
  FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config_, pattern.get(), &result));
  FcChar8* file = nullptr;
  int index = 0;
  // The file string belongs to match, which stays alive until Open has copied it.
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  return Open(reinterpret_cast<const char*>(file), index, bold, italic);
}

// Style is part of the key because a Face passes its own style to fallback searches; one file can
// thus be open under several styles.
Face* FontLibrary::Open(const std::string& file, int index, bool bold, bool italic) {
  std::string key = file + '\0' + std::to_string(index) + (bold ? 'B' : '-') + (italic ? 'I' : '-');
  const auto found = byFile_.find(key);
  if (found != byFile_.end()) return found->second.get();
  FT_Face face = nullptr;
  if (FT_New_Face(ft_, file.c_str(), index, &face) != 0) return nullptr;
  // Measuring in font units needs scalable outlines and a nonzero em to divide by.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto owned = std::make_unique<Face>(*this, face, bold, italic);
  Face* result = owned.get();
  byFile_.emplace(std::move(key), std::move(owned));
  return result;
}

}  // namespace spreadsheet::text::detail
