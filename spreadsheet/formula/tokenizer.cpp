// Formula tokenizer. One pass, no allocation: brackets are tracked in a fixed stack (deeper
// nesting than kMaxDepth is reported as an error), and every token is a view into the text.
#include "spreadsheet/formula/tokenizer.h"

#include "spreadsheet/formula/detail/reference_syntax.h"
#include "spreadsheet/formula/formula_error.h"

#include <string>

namespace spreadsheet::formula {

namespace {

using detail::IsNameChar;
using detail::IsNameStart;

// Splits a formula into tokens, one per call of Next, and remembers the kind of the last token
// that was not mere whitespace. That memory and a stack of open brackets settle what ambiguous
// characters mean: a sign may be prefix or infix, a comma may separate arguments or array columns
// or form a union, and blanks may intersect two references. An operand is tried as a reference
// before it is taken for a name or a number. Next has to be called until it returns false, since
// unclosed brackets are reported only at the end of the text.
constexpr std::string_view kErrorLiterals[] = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA", "#SPILL!", "#CALC!",
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  // The subtraction needs `at` to be no larger than the text size. `word` must be in upper case,
  // because only the text is folded.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(text[at + i]) != word[i]) return false;
  return true;
}

bool EqualsNoCase(std::string_view text, std::string_view word) {
  return text.size() == word.size() && StartsWithNoCase(text, 0, word);
}

std::size_t SkipNameChars(std::string_view text, std::size_t at) {
  while (at < text.size() && IsNameChar(text[at])) ++at;
  return at;
}

std::string Quoted(char c) { return std::string("'") + c + "'"; }

// 'My ''Sheet'''! -> position after the "!".
std::size_t ReadQuotedPrefix(std::string_view text, std::size_t at) {
  std::size_t p = at + 1;
  for (;;) {
    if (p >= text.size()) throw FormulaError("unterminated quoted sheet name", at);
    if (text[p] == '\'') {
      // Two quotes in a row are one quote inside the name and are passed together; a single one
      // closes the name.
      if (p + 1 < text.size() && text[p + 1] == '\'') {
        p += 2;
        continue;
      }
      break;
    }
    ++p;
  }
  if (p + 1 >= text.size() || text[p + 1] != '!')
    throw FormulaError("a quoted sheet name must be followed by '!'", p + 1);
  return p + 2;
}

// Sheet1!, Sheet1:Sheet3!, [1]Sheet1!, [1]!, #REF! (a deleted sheet) -> position after the
// "!"; 0 when `at` does not start a sheet prefix.
std::size_t ReadSheetPrefix(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '\'') return ReadQuotedPrefix(text, at);
  // ReadToken comes here with a "#" only after it has matched "#REF!" and found a reference behind
  // it.
  if (c == '#') return at + 5;  // "#REF!", checked by the caller
  std::size_t p = at;
  if (c == '[') {
    p = text.find(']', at);
    if (p == std::string_view::npos) return 0;
    // May skip nothing, which admits [1]! without a sheet part. When no "!" follows, as in [Col],
    // the result is 0 and the bracket is later read as a structured reference.
    p = SkipNameChars(text, p + 1);
  } else if (IsNameStart(c)) {
    p = SkipNameChars(text, at);
    // If no "!" follows the second word, as in A:B, the final test sees the colon after the first
    // word and returns 0, leaving the text to the reference reader.
    if (p + 1 < text.size() && text[p] == ':' && IsNameStart(text[p + 1])) {
      const std::size_t q = SkipNameChars(text, p + 1);
      if (q < text.size() && text[q] == '!') return q + 1;
    }
  } else {
    return 0;
  }
  return (p < text.size() && text[p] == '!') ? p + 1 : 0;
}

// Table1[[#This Row],[Col]]: balanced brackets, "'" escaping the next character.
std::size_t SkipBrackets(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t p = at; p < text.size(); ++p) {
    if (text[p] == '\'') {
      // Jumps over the escaped character, so a bracket inside a column name does not change the
      // depth.
      ++p;
    } else if (text[p] == '[') {
      ++depth;
    } else if (text[p] == ']' && --depth == 0) {
      return p + 1;
    }
  }
  throw FormulaError("unterminated structured reference", at);
}

std::size_t ReadString(std::string_view text, std::size_t at) {
  for (std::size_t p = at + 1; p < text.size(); ++p) {
    if (text[p] != '"') continue;
    if (p + 1 < text.size() && text[p + 1] == '"') {
      // Moves onto the second quote of a pair, and the loop's own increment then leaves it, so a
      // doubled quote does not end the string.
      ++p;
      continue;
    }
    return p + 1;
  }
  throw FormulaError("unterminated string", at);
}

std::size_t ReadErrorLiteral(std::string_view text, std::size_t at) {
  for (std::string_view literal : kErrorLiterals)
    if (StartsWithNoCase(text, at, literal)) return at + literal.size();
  throw FormulaError("unknown error value", at);
}

std::size_t SkipDigits(std::string_view text, std::size_t p) {
  while (p < text.size() && IsDigit(text[p])) ++p;
  return p;
}

// 12, 1.5, .5, 3., 1E+3, 2.5e-7
std::size_t ReadNumber(std::string_view text, std::size_t at) {
  std::size_t p = SkipDigits(text, at);
  if (p < text.size() && text[p] == '.') p = SkipDigits(text, p + 1);
  if (p < text.size() && (text[p] == 'E' || text[p] == 'e')) {
    std::size_t q = p + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
    // An "E" straight after a number must begin an exponent: 1E is an error, not the number 1
    // followed by a name.
    if (q >= text.size() || !IsDigit(text[q])) throw FormulaError("malformed number exponent", p);
    p = SkipDigits(text, q);
  }
  return p;
}

// Used with EndsOperand to find two operands in a row. PrefixOperator needs no entry, because
// after an operand ReadPunctuation classes "+" and "-" as infix.
bool StartsOperand(TokenKind kind) {
  switch (kind) {
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Boolean:
    case TokenKind::Error:
    case TokenKind::Reference:
    case TokenKind::Name:
    case TokenKind::Function:
    case TokenKind::StructuredReference:
    case TokenKind::OpenParen:
    case TokenKind::OpenBrace:
      return true;
    default:
      return false;
  }
}

// Judges by one character. Digits are included because a whole-row reference such as 1:3 begins
// with one.
bool StartsReferenceOperand(char c) {
  return IsNameStart(c) || IsDigit(c) || c == '$' || c == '\'' || c == '(' || c == '[';
}

}  // namespace

Lexer::Lexer(std::string_view text, Notation notation, CellPosition anchor)
    : text_(text), notation_(notation), anchor_(anchor) {
  // Token and error offsets count from the start of the full text, a leading "=" included.
  bodyOffset_ = (!text.empty() && text.front() == '=') ? 1 : 0;
  position_ = bodyOffset_;
}

bool Lexer::Next(Token& token) {
  if (position_ >= text_.size()) {
    if (depth_ > 0)
      throw FormulaError(brackets_[depth_ - 1] == Bracket::Array ? "missing '}'" : "missing ')'", position_);
    return false;
  }
  token = Token{};
  token.offset = position_;
  // ReadToken sets the kind and may push or pop a bracket but leaves `position_` alone, so the
  // token's text can still be cut from its start.
  const std::size_t end = ReadToken(token);
  token.text = text_.substr(position_, end - position_);
  // Must run before `previous_` is updated, because it asks about the token before this one. In "1
  // 2" the blank leaves `previous_` at Number, so the 2 is refused.
  if (StartsOperand(token.kind) && EndsOperand())
    throw FormulaError("missing operator before '" + std::string(token.text) + "'", position_);
  position_ = end;
  // Skipping whitespace here keeps the "-" in "1 - 2" infix. An Intersection is recorded, since it
  // is an operator and an operand must be able to follow it.
  if (token.kind != TokenKind::Whitespace) {
    previous_ = token.kind;
    hasPrevious_ = true;
  }
  return true;
}

std::size_t Lexer::ReadToken(Token& token) {
  const char c = text_[position_];
  if (IsBlank(c)) return ReadBlanks(token);
  if (c == '"') {
    token.kind = TokenKind::String;
    return ReadString(text_, position_);
  }
  if (c == '#') {
    // "#REF!" is a sheet prefix only when a reference follows directly, as in #REF!A1; otherwise
    // it is an error value. The lookahead discards what it reads, and ReadOperand reads it again.
    if (StartsWithNoCase(text_, position_, "#REF!") && StartsReference(position_ + 5))
      return ReadOperand(token);
    token.kind = TokenKind::Error;
    return ReadErrorLiteral(text_, position_);
  }
  const bool startsNumber =
      IsDigit(c) || (c == '.' && position_ + 1 < text_.size() && IsDigit(text_[position_ + 1]));
  // In A1 notation a leading digit may begin a row range such as 1:3, so ReadOperand tries the
  // reference first and falls back to a number. No R1C1 reference starts with a digit.
  if (startsNumber && !(notation_ == Notation::A1 && IsDigit(c))) {
    token.kind = TokenKind::Number;
    return ReadNumber(text_, position_);
  }
  if (IsDigit(c) || IsNameStart(c) || c == '$' || c == '\'' || c == '[') return ReadOperand(token);
  return ReadPunctuation(token);
}

std::size_t Lexer::ReadOperand(Token& token) {
  const std::size_t prefixEnd = ReadSheetPrefix(text_, position_);
  // A prefix has at least one character, so an end of 0 can stand for "no prefix".
  const std::size_t at = prefixEnd ? prefixEnd : position_;
  if (prefixEnd) token.sheetPrefix = text_.substr(position_, prefixEnd - position_);

  detail::ParsedReference parsed;
  const detail::Match match = notation_ == Notation::A1
                                  ? detail::ReadA1Reference(text_, at, parsed)
                                  : detail::ReadR1C1Reference(text_, at, anchor_, parsed);
  // Only the R1C1 reader returns this; the A1 reader answers No for such numbers, and the text may
  // then become a name.
  if (match == detail::Match::OutOfRange) throw FormulaError("row or column number outside the sheet", at);
  if (match == detail::Match::Yes) {
    token.kind = TokenKind::Reference;
    token.reference = parsed.reference;
    return parsed.end;
  }
  if (prefixEnd && StartsWithNoCase(text_, at, "#REF!")) {
    token.kind = TokenKind::Reference;
    token.reference.shape = ReferenceShape::Invalid;
    return at + 5;
  }
  if (at < text_.size() && IsNameStart(text_[at])) {
    const std::size_t end = SkipNameChars(text_, at);
    const char next = end < text_.size() ? text_[end] : '\0';
    // Looking at the next character before comparing the word makes TRUE( a function. The "(" is
    // not consumed and becomes the next token.
    if (next == '(') {
      token.kind = TokenKind::Function;
      return end;
    }
    if (next == '[') {
      token.kind = TokenKind::StructuredReference;
      return SkipBrackets(text_, end);
    }
    const std::string_view word = text_.substr(at, end - at);
    // Behind a sheet prefix, TRUE is read as a name, not as a constant.
    const bool boolean = !prefixEnd && (EqualsNoCase(word, "TRUE") || EqualsNoCase(word, "FALSE"));
    token.kind = boolean ? TokenKind::Boolean : TokenKind::Name;
    return end;
  }
  if (prefixEnd) throw FormulaError("expected a reference or a name after the sheet name", at);
  // Reading this character needs no bounds check: without a prefix `at` equals `position_`, which
  // Next has tested.
  if (text_[at] == '[') {
    token.kind = TokenKind::StructuredReference;
    return SkipBrackets(text_, at);
  }
  if (IsDigit(text_[at])) {
    token.kind = TokenKind::Number;
    return ReadNumber(text_, at);
  }
  // Reached by a "$" that begins no accepted reference, such as $A alone in A1 notation.
  throw FormulaError("malformed reference", at);
}

bool Lexer::StartsReference(std::size_t at) const {
  detail::ParsedReference parsed;
  return notation_ == Notation::A1
             ? detail::ReadA1Reference(text_, at, parsed) == detail::Match::Yes
             : detail::ReadR1C1Reference(text_, at, anchor_, parsed) == detail::Match::Yes;
}

std::size_t Lexer::ReadPunctuation(Token& token) {
  const std::size_t at = position_;
  const char c = text_[at];
  const char next = at + 1 < text_.size() ? text_[at + 1] : '\0';
  switch (c) {
    case '(':
      // The kind stored here decides what commas inside mean: in SUM(A1,B1) the comma separates
      // arguments, while in SUM((A1,B1)) the inner bracket is Plain and the comma is a union.
      OpenBracket(hasPrevious_ && previous_ == TokenKind::Function ? Bracket::Function : Bracket::Plain, at);
      token.kind = TokenKind::OpenParen;
      return at + 1;
    case ')':
      CloseBracket(Bracket::Plain, at);
      token.kind = TokenKind::CloseParen;
      return at + 1;
    case '{':
      OpenBracket(Bracket::Array, at);
      token.kind = TokenKind::OpenBrace;
      return at + 1;
    case '}':
      CloseBracket(Bracket::Array, at);
      token.kind = TokenKind::CloseBrace;
      return at + 1;
    case ',': {
      // Only the innermost bracket counts; outside all brackets a comma is a union as well.
      const Bracket inner = depth_ ? brackets_[depth_ - 1] : Bracket::Plain;
      token.kind = inner == Bracket::Function ? TokenKind::ArgumentSeparator
                   : inner == Bracket::Array  ? TokenKind::ArrayColumnSeparator
                                              : TokenKind::Union;
      return at + 1;
    }
    case ';':
      if (!depth_ || brackets_[depth_ - 1] != Bracket::Array)
        throw FormulaError("';' outside an array constant", at);
      token.kind = TokenKind::ArrayRowSeparator;
      return at + 1;
    case '+':
    case '-':
      // In 1--2 the first sign follows an operand and is infix, while the second follows an
      // operator and is prefix.
      token.kind = ExpectsOperand() ? TokenKind::PrefixOperator : TokenKind::InfixOperator;
      return at + 1;
    case '%':
      token.kind = TokenKind::PostfixOperator;
      return at + 1;
    case '*':
    case '/':
    case '^':
    case '&':
    case '=':
    // Sees only colons that no reference took in, as in A1:INDEX(B1:B9,2).
    case ':':
      token.kind = TokenKind::InfixOperator;
      return at + 1;
    case '<':
      token.kind = TokenKind::InfixOperator;
      return at + ((next == '>' || next == '=') ? 2 : 1);
    case '>':
      token.kind = TokenKind::InfixOperator;
      return at + (next == '=' ? 2 : 1);
    default:
      throw FormulaError("unexpected character " + Quoted(c), at);
  }
}

std::size_t Lexer::ReadBlanks(Token& token) const {
  std::size_t end = position_;
  while (end < text_.size() && IsBlank(text_[end])) ++end;
  // `previous_` still holds the token before the blanks. Thus the blank in "A1:A5 A3:C3" is an
  // intersection, while one before ")" or after a number is mere spacing.
  const bool between = EndsReferenceOperand() && end < text_.size() && StartsReferenceOperand(text_[end]);
  token.kind = between ? TokenKind::Intersection : TokenKind::Whitespace;
  return end;
}

void Lexer::OpenBracket(Bracket bracket, std::size_t at) {
  // Tested before the push because the stack has a fixed size, shared by round and curly brackets.
  if (depth_ == kMaxDepth) throw FormulaError("brackets nested too deeply", at);
  brackets_[depth_++] = bracket;
}

// Compares only array against round, so passing Plain for ")" closes a function's bracket too,
// while "(1}" is refused.
void Lexer::CloseBracket(Bracket bracket, std::size_t at) {
  const bool isArray = bracket == Bracket::Array;
  if (depth_ == 0 || (brackets_[depth_ - 1] == Bracket::Array) != isArray)
    throw FormulaError(isArray ? "unexpected '}'" : "unexpected ')'", at);
  --depth_;
}

bool Lexer::ExpectsOperand() const {
  if (!hasPrevious_) return true;
  switch (previous_) {
    case TokenKind::PrefixOperator:
    case TokenKind::InfixOperator:
    case TokenKind::OpenParen:
    case TokenKind::OpenBrace:
    case TokenKind::ArgumentSeparator:
    case TokenKind::Union:
    case TokenKind::ArrayColumnSeparator:
    case TokenKind::ArrayRowSeparator:
    case TokenKind::Intersection:
      return true;
    default:
      return false;
  }
}

// Not the exact opposite of ExpectsOperand: Function is in neither list, so the "(" after it is
// not taken for a second operand.
bool Lexer::EndsOperand() const {
  if (!hasPrevious_) return false;
  switch (previous_) {
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::Boolean:
    case TokenKind::Error:
    case TokenKind::Reference:
    case TokenKind::Name:
    case TokenKind::StructuredReference:
    case TokenKind::CloseParen:
    case TokenKind::CloseBrace:
    case TokenKind::PostfixOperator:
      return true;
    default:
      return false;
  }
}

// Narrower than EndsOperand, since blanks after a number or string never intersect. CloseParen
// counts because a call or a bracketed expression may yield a reference.
bool Lexer::EndsReferenceOperand() const {
  if (!hasPrevious_) return false;
  return previous_ == TokenKind::Reference || previous_ == TokenKind::Name ||
         previous_ == TokenKind::CloseParen || previous_ == TokenKind::StructuredReference;
}

// The tokens are views into `formula`, so its characters must outlive them. An error at any point
// throws, and no partial list is returned.
std::vector<Token> Tokenize(std::string_view formula, Notation notation, CellPosition anchor) {
  std::vector<Token> tokens;
  Lexer lexer(formula, notation, anchor);
  Token token;
  while (lexer.Next(token)) tokens.push_back(token);
  return tokens;
}

}  // namespace spreadsheet::formula
