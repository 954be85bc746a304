// Formula text to program (see program.h): a recursive-descent reader over the tokenizer's
// tokens. Precedence, lowest first: comparisons; &; + -; * /; ^; unary + -; %; the reference
// operators (union, intersection, range). Powers group to the left and a unary minus binds
// tighter than ^ (-2^2 is 4), as in spreadsheet programs.
#include <algorithm>
#include <stdexcept>

#include "spreadsheet/calc/functions.h"
#include "spreadsheet/calc/program.h"
#include "spreadsheet/formula/formula_error.h"
#include "spreadsheet/formula/sheet_name.h"
#include "spreadsheet/formula/tokenizer.h"
#include "spreadsheet/model/workbook.h"

namespace spreadsheet::calc {

namespace {

using formula::Token;
using formula::TokenKind;

// Thrown inside the reader; Compile turns it into a CompileFailure.
struct Failure {
  CompileFailure why;
};

constexpr int kMaxNameDepth = 16;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

std::string_view FunctionName(std::string_view text) {
  for (std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws."})
    if (text.size() > prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix))
      return text.substr(prefix.size());
  return text;
}

class Reader {
 public:
  Reader(const Workbook& book, int32_t sheet, Program& program, int depth)
      : book_(book), sheet_(sheet), p_(program), depth_(depth) {}

  void Read(std::string_view text) {
    formula::Lexer lexer(text, formula::Notation::A1);
    tokens_.reserve(text.size() / 2 + 1);
    size_t references = 0;
    for (Token t; lexer.Next(t);) {
      if (t.kind == TokenKind::Whitespace) continue;
      tokens_.push_back(t);
      references += t.kind == TokenKind::Reference;
    }
    if (tokens_.empty()) throw Failure{CompileFailure::Unreadable};
    // At most one op per token and one more for an IF without its else: no regrowth.
    p_.ops.reserve(p_.ops.size() + tokens_.size() + 1);
    p_.areas.reserve(p_.areas.size() + references);
    p_.precedents.reserve(p_.precedents.size() + references);
    ReadUnion();
    if (at_ != tokens_.size()) throw Failure{CompileFailure::Unreadable};
  }

 private:
  const Token* Peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }
  bool PeekIs(TokenKind kind) const { return Peek() && Peek()->kind == kind; }
  const Token& Take() {
    if (at_ >= tokens_.size()) throw Failure{CompileFailure::Unreadable};
    return tokens_[at_++];
  }
  void Expect(TokenKind kind) {
    if (Take().kind != kind) throw Failure{CompileFailure::Unreadable};
  }
  size_t Emit(OpCode code, uint32_t operand = 0, uint8_t count = 0) {
    p_.ops.push_back({code, count, operand});
    return p_.ops.size() - 1;
  }

  void ReadUnion() {
    ReadBinary(0);
    while (PeekIs(TokenKind::Union)) {
      Take();
      ReadBinary(0);
      Emit(OpCode::Union);
    }
  }

  struct Infix {
    int precedence;
    OpCode code;
  };
  static bool InfixOf(const Token& t, Infix& out) {
    static constexpr std::pair<std::string_view, Infix> kInfix[] = {
        {"=", {1, OpCode::Equal}},      {"<>", {1, OpCode::NotEqual}}, {"<", {1, OpCode::Less}},
        {"<=", {1, OpCode::LessEqual}}, {">", {1, OpCode::Greater}},   {">=", {1, OpCode::GreaterEqual}},
        {"&", {2, OpCode::Concat}},     {"+", {3, OpCode::Add}},       {"-", {3, OpCode::Subtract}},
        {"*", {4, OpCode::Multiply}},   {"/", {4, OpCode::Divide}},    {"^", {5, OpCode::Power}},
    };
    if (t.kind != TokenKind::InfixOperator) return false;
    for (const auto& [text, infix] : kInfix)
      if (t.text == text) {
        out = infix;
        return true;
      }
    return false;
  }

  // Precedence climbing over the binary operators; every operator groups to the left.
  void ReadBinary(int minPrecedence) {
    ReadUnary();
    Infix infix{};
    while (Peek() && InfixOf(*Peek(), infix) && infix.precedence > minPrecedence) {
      Take();
      ReadBinary(infix.precedence);
      EmitOperator(infix.code);
    }
  }

  void ReadUnary() {
    // Signs are read in a loop, not by recursion: a text of thousands of them cannot exhaust
    // the stack. They apply innermost first.
    std::vector<bool> minus;
    while (PeekIs(TokenKind::PrefixOperator)) minus.push_back(Take().text == "-");
    ReadIntersectionWithPercent();
    for (size_t i = minus.size(); i-- > 0;) EmitOperator(minus[i] ? OpCode::Negate : OpCode::Plus);
  }

  void ReadIntersectionWithPercent() {
    ReadIntersection();
    while (PeekIs(TokenKind::PostfixOperator)) {
      Take();
      EmitOperator(OpCode::Percent);
    }
  }

  // Inside SUMPRODUCT operators work element by element.
  void EmitOperator(OpCode code) { Emit(code, 0, arrayDepth_ > 0 ? 1 : 0); }

  void ReadIntersection() {
    ReadRange();
    while (PeekIs(TokenKind::Intersection)) {
      Take();
      ReadRange();
      Emit(OpCode::Intersect);
    }
  }

  void ReadRange() {
    ReadPrimary();
    while (Peek() && Peek()->kind == TokenKind::InfixOperator && Peek()->text == ":") {
      Take();
      ReadPrimary();
      Emit(OpCode::Range);
    }
  }

  void ReadPrimary() {
    const Token& t = Take();
    switch (t.kind) {
      case TokenKind::Number:
        p_.numbers.push_back(ParseNumber(t.text));
        Emit(OpCode::Number, uint32_t(p_.numbers.size() - 1));
        return;
      case TokenKind::String:
        p_.texts.push_back(Unquote(t.text));
        Emit(OpCode::Text, uint32_t(p_.texts.size() - 1));
        return;
      case TokenKind::Boolean:
        Emit(OpCode::Boolean, Upper(t.text) == "TRUE");
        return;
      case TokenKind::Error:
        Emit(OpCode::Error, uint32_t(ErrorOf(t.text)));
        return;
      case TokenKind::Reference:
        EmitReference(t);
        return;
      case TokenKind::Name:
        EmitName(t);
        return;
      case TokenKind::Function:
        ReadCall(t);
        return;
      case TokenKind::OpenParen:
        ReadUnion();
        Expect(TokenKind::CloseParen);
        return;
      case TokenKind::OpenBrace:
        ReadArrayConstant();
        return;
      case TokenKind::StructuredReference:
        throw Failure{CompileFailure::ExternalReference};
      default:
        throw Failure{CompileFailure::Unreadable};
    }
  }

  static double ParseNumber(std::string_view text) {
    try {
      return std::stod(std::string(text));
    } catch (const std::exception&) {
      throw Failure{CompileFailure::Unreadable};
    }
  }

  static std::string Unquote(std::string_view quoted) {
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
      out += quoted[i];
      if (quoted[i] == '"') ++i;  // "" stands for one quote
    }
    return out;
  }

  static ErrorValue ErrorOf(std::string_view text) {
    auto e = parseErrorText(Upper(text));
    if (!e) throw Failure{CompileFailure::Unreadable};
    return *e;
  }

  // The sheet a prefix names; -1 for a deleted sheet (#REF!).
  int32_t SheetOf(std::string_view prefix) const {
    if (prefix.empty()) return sheet_;
    if (prefix == "#REF!") return -1;
    std::string name = formula::SheetNameOfPrefix(prefix);
    if (name.find('[') != std::string::npos) throw Failure{CompileFailure::ExternalReference};
    const Worksheet* s = book_.findSheet(name);
    if (!s) throw Failure{CompileFailure::ExternalReference};
    return int32_t(*book_.indexOf(*s));
  }

  void EmitReference(const Token& t) {
    int32_t sheet = SheetOf(t.sheetPrefix);
    const formula::Reference& r = t.reference;
    if (sheet < 0 || r.shape == formula::ReferenceShape::Invalid || !formula::IsOnSheet(r)) {
      Emit(OpCode::Error, uint32_t(ErrorValue::Ref));
      return;
    }
    Area a{sheet, std::min(r.first.row, r.last.row), std::min(r.first.column, r.last.column),
           std::max(r.first.row, r.last.row), std::max(r.first.column, r.last.column)};
    if (r.shape == formula::ReferenceShape::Rows) {
      a.col1 = 1;
      a.col2 = formula::kMaxColumns;
    } else if (r.shape == formula::ReferenceShape::Columns) {
      a.row1 = 1;
      a.row2 = formula::kMaxRows;
    }
    p_.areas.push_back(a);
    p_.precedents.push_back(a);
    Emit(OpCode::Ref, uint32_t(p_.areas.size() - 1));
  }

  // A defined name: the sheet's own (the prefix's sheet or the formula's) before the
  // workbook's; its formula is read in place of the name.
  void EmitName(const Token& t) {
    int32_t sheet = SheetOf(t.sheetPrefix);
    std::string_view name = t.text.substr(t.sheetPrefix.size());
    const DefinedName* found = nullptr;
    auto look = [&](const std::vector<DefinedName>& names) {
      for (const auto& n : names)
        if (!found && FoldCase(n.name) == FoldCase(name)) found = &n;
    };
    if (sheet >= 0) look(book_.sheet(size_t(sheet)).names());
    if (t.sheetPrefix.empty()) look(book_.names());
    if (!found) {
      Emit(OpCode::Error, uint32_t(ErrorValue::Name));
      return;
    }
    if (depth_ >= kMaxNameDepth) throw Failure{CompileFailure::Unreadable};
    Reader inner(book_, sheet_, p_, depth_ + 1);
    inner.arrayDepth_ = arrayDepth_;
    inner.Read(found->formula);
  }

  // Arguments up to the closing parenthesis; an empty one is pushed as Missing. Calls
  // `before` ahead of each argument (for the jumps of IF and its kin).
  int ReadArguments(const std::function<void(int index)>& before = {}) {
    Expect(TokenKind::OpenParen);
    int count = 0;
    if (PeekIs(TokenKind::CloseParen)) {
      Take();
      return 0;
    }
    for (;;) {
      if (before) before(count);
      if (PeekIs(TokenKind::ArgumentSeparator) || PeekIs(TokenKind::CloseParen))
        Emit(OpCode::Missing);
      else
        ReadUnion();
      ++count;
      const Token& t = Take();
      if (t.kind == TokenKind::CloseParen) return count;
      if (t.kind != TokenKind::ArgumentSeparator) throw Failure{CompileFailure::Unreadable};
    }
  }

  // Functions that take arrays as they come, and so may stand inside SUMPRODUCT; any other
  // would have to be applied element by element, which the evaluator does not do.
  static bool TakesArrays(std::string_view name) {
    for (std::string_view n :
         {"AVERAGE", "COLUMNS", "COUNT", "COUNTA", "MAX", "MIN", "PRODUCT", "ROWS", "SUM", "SUMPRODUCT"})
      if (name == n) return true;
    return false;
  }

  // Workbooks of the 1904 date system count days from 1904-01-01; the date functions here
  // count from 1900, so in such a workbook they are not computed.
  static bool DateFunction(std::string_view name) {
    for (std::string_view n : {"DATE", "DAY", "MONTH", "NOW", "TEXT", "TODAY", "VALUE", "YEAR"})
      if (name == n) return true;
    return false;
  }

  bool Uses1904Dates() const {
    for (const RawElement& e : book_.rawElements())
      if (e.name == "workbookPr" && (e.xml.find("date1904=\"1\"") != std::string::npos ||
                                     e.xml.find("date1904=\"true\"") != std::string::npos))
        return true;
    return false;
  }

  void ReadCall(const Token& t) {
    if (!t.sheetPrefix.empty()) throw Failure{CompileFailure::UnknownFunction};
    std::string name = Upper(FunctionName(t.text));
    if (DateFunction(name) && Uses1904Dates()) throw Failure{CompileFailure::Unsupported};
    if (arrayDepth_ > 0 && !TakesArrays(name)) {
      if (name == "IF" || name == "IFERROR" || name == "IFNA" || FindFunction(name) >= 0)
        throw Failure{CompileFailure::Unsupported};
      throw Failure{CompileFailure::UnknownFunction};
    }
    if (name == "IF") return ReadIf();
    if (name == "IFERROR" || name == "IFNA") return ReadIfError(name == "IFNA");
    int32_t index = FindFunction(name);
    if (index < 0) throw Failure{CompileFailure::UnknownFunction};
    const FunctionInfo& info = FunctionAt(uint32_t(index));
    size_t precedentsBefore = p_.precedents.size();
    bool arrays = name == "SUMPRODUCT";
    arrayDepth_ += arrays;
    int count = ReadArguments();
    arrayDepth_ -= arrays;
    if (count < info.minArgs || count > info.maxArgs) throw Failure{CompileFailure::Unreadable};
    if (info.positional) p_.precedents.resize(precedentsBefore);
    p_.volatileResult |= info.isVolatile;
    p_.subtotal |= name == "SUBTOTAL";
    Emit(OpCode::Call, uint32_t(index), uint8_t(count));
  }

  // IF(c, a, b): c; IfFalse else; a; Jump end; else: b (FALSE when omitted); end.
  void ReadIf() {
    size_t ifFalse = 0, jump = 0;
    int count = ReadArguments([&](int index) {
      if (index == 1) ifFalse = Emit(OpCode::IfFalse);
      if (index == 2) {
        jump = Emit(OpCode::Jump);
        p_.ops[ifFalse].operand = uint32_t(p_.ops.size());
      }
    });
    if (count < 2 || count > 3) throw Failure{CompileFailure::Unreadable};
    if (count == 2) {
      jump = Emit(OpCode::Jump);
      p_.ops[ifFalse].operand = uint32_t(p_.ops.size());
      Emit(OpCode::Boolean, 0);
    }
    p_.ops[jump].operand = uint32_t(p_.ops.size());
  }

  // IFERROR(v, alt): v; JumpUnlessError end; alt; end.
  void ReadIfError(bool onlyNA) {
    size_t jump = 0;
    int count = ReadArguments([&](int index) {
      if (index == 1) jump = Emit(OpCode::JumpUnlessError, 0, onlyNA ? 1 : 0);
    });
    if (count != 2) throw Failure{CompileFailure::Unreadable};
    p_.ops[jump].operand = uint32_t(p_.ops.size());
  }

  // {1,2;3,4}: numbers (with a sign), texts, booleans and errors.
  void ReadArrayConstant() {
    std::vector<Value> values;
    int32_t cols = 0, rows = 1, inRow = 0;
    for (;;) {
      bool negative = false;
      if (PeekIs(TokenKind::PrefixOperator)) negative = Take().text == "-";
      const Token& t = Take();
      switch (t.kind) {
        case TokenKind::Number:
          values.push_back(Value::Number(negative ? -ParseNumber(t.text) : ParseNumber(t.text)));
          break;
        case TokenKind::String:
          values.push_back(Value::Text(Unquote(t.text)));
          break;
        case TokenKind::Boolean:
          values.push_back(Value::Boolean(Upper(t.text) == "TRUE"));
          break;
        case TokenKind::Error:
          values.push_back(Value::Error(ErrorOf(t.text)));
          break;
        default:
          throw Failure{CompileFailure::Unreadable};
      }
      ++inRow;
      const Token& sep = Take();
      if (sep.kind == TokenKind::ArrayColumnSeparator) continue;
      if (cols && inRow != cols) throw Failure{CompileFailure::Unreadable};
      cols = inRow;
      inRow = 0;
      if (sep.kind == TokenKind::CloseBrace) break;
      if (sep.kind != TokenKind::ArrayRowSeparator) throw Failure{CompileFailure::Unreadable};
      ++rows;
    }
    p_.constants.push_back(MakeArray(rows, cols, std::move(values)));
    Emit(OpCode::Constant, uint32_t(p_.constants.size() - 1));
  }

  const Workbook& book_;
  int32_t sheet_;
  Program& p_;
  int depth_;
  int arrayDepth_ = 0;  // > 0 inside the arguments of SUMPRODUCT
  std::vector<Token> tokens_;
  size_t at_ = 0;
};

}  // namespace

bool Compile(std::string_view a1Formula, const Workbook& book, int32_t sheet, Program& program,
             CompileFailure& failure) {
  // Cleared, not replaced: a caller compiling many formulas into one program keeps its buffers.
  program.ops.clear();
  program.numbers.clear();
  program.texts.clear();
  program.areas.clear();
  program.constants.clear();
  program.precedents.clear();
  program.volatileResult = program.subtotal = false;
  failure = CompileFailure::None;
  try {
    Reader(book, sheet, program, 0).Read(a1Formula);
    return true;
  } catch (const Failure& f) {
    failure = f.why;
  } catch (const formula::FormulaError&) {
    failure = CompileFailure::Unreadable;
  }
  return false;
}

}  // namespace spreadsheet::calc
