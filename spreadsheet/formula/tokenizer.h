// Formula tokenizer for A1 and R1C1 notation. Tokens are views into the formula text and
// cover it without gaps, so concatenating every token's text (after an optional leading "=")
// gives the input back byte for byte; rewriters rely on that to keep spacing, strings and
// names untouched. The tokenizer checks the lexical structure (strings, quoted sheet names,
// brackets, error literals, no two operands in a row) but not full operator grammar.
//
//   Tokenize("SUM(A1:B2)*2", Notation::A1)
//     -> Function "SUM", OpenParen, Reference "A1:B2", CloseParen, InfixOperator "*", Number "2"
#pragma once

#include "spreadsheet/formula/reference.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace spreadsheet::formula {

enum class Notation : std::uint8_t { A1, R1C1 };

enum class TokenKind : std::uint8_t {
  Number,               ///< 12, 1.5, .5, 1E+3
  String,               ///< "text" with "" for a quote; text includes the quotes
  Boolean,              ///< TRUE, FALSE (any case)
  Error,                ///< #NULL! #DIV/0! #VALUE! #REF! #NAME? #NUM! #N/A ...
  Reference,            ///< see Token::reference; text includes any sheet prefix
  Name,                 ///< a defined name, possibly sheet-qualified (Sheet1!Rate)
  Function,             ///< a function's name (SUM, _xlfn.STDEV.S, MYADDIN); "(" follows
  StructuredReference,  ///< Table1[Col], Table1[[#This Row],[Col]], [@Col]: passed through
  OpenParen,
  CloseParen,
  OpenBrace,  ///< starts an array constant
  CloseBrace,
  ArgumentSeparator,     ///< "," directly inside a function's parentheses
  Union,                 ///< "," anywhere else (inside plain parentheses or at top level)
  ArrayColumnSeparator,  ///< "," inside an array constant
  ArrayRowSeparator,     ///< ";" inside an array constant
  PrefixOperator,        ///< unary + or -
  InfixOperator,         ///< + - * / ^ & = <> < > <= >= and the range operator ":"
  PostfixOperator,       ///< %
  Intersection,          ///< blanks between two reference operands
  Whitespace,            ///< any other run of blanks, tabs or line breaks
};

struct Token {
  TokenKind kind = TokenKind::Whitespace;
  std::string_view text;         ///< the token's bytes in the formula text
  std::size_t offset = 0;        ///< where text starts in the formula text
  std::string_view sheetPrefix;  ///< operands that can be qualified (Reference, Name,
                                 ///< Function, StructuredReference): "Sheet1!",
                                 ///< "'My Sheet'!", "#REF!" (a deleted sheet, as in
                                 ///< #REF!A1), or empty
  Reference reference;           ///< Reference only
};

/// Reads one formula text token by token without allocating. The text may start with "="
/// (skipped, not a token). Relative R1C1 references are resolved against `anchor`.
/// Throws FormulaError on text that cannot be read. The text must outlive the tokens.
class Lexer {
 public:
  Lexer(std::string_view text, Notation notation, CellPosition anchor = {});

  /// Fills `token` with the next token; false at the end of the text.
  bool Next(Token& token);

  /// Where the tokens start: 1 when the text begins with "=", else 0.
  std::size_t BodyOffset() const noexcept { return bodyOffset_; }

 private:
  enum class Bracket : char { Function, Plain, Array };
  static constexpr std::size_t kMaxDepth = 255;

  std::size_t ReadToken(Token& token);
  std::size_t ReadOperand(Token& token);
  std::size_t ReadPunctuation(Token& token);
  std::size_t ReadBlanks(Token& token) const;
  void OpenBracket(Bracket bracket, std::size_t at);
  void CloseBracket(Bracket bracket, std::size_t at);
  bool StartsReference(std::size_t at) const;
  bool ExpectsOperand() const;
  bool EndsOperand() const;
  bool EndsReferenceOperand() const;

  std::string_view text_;
  Notation notation_;
  CellPosition anchor_;
  std::size_t bodyOffset_ = 0;
  std::size_t position_ = 0;
  bool hasPrevious_ = false;
  TokenKind previous_ = TokenKind::Whitespace;  // last token that was not blanks
  std::array<Bracket, kMaxDepth> brackets_{};
  std::size_t depth_ = 0;
};

/// All tokens of a formula text (see Lexer).
std::vector<Token> Tokenize(std::string_view formula, Notation notation, CellPosition anchor = {});

}  // namespace spreadsheet::formula
