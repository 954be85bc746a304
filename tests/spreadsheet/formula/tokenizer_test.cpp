// Tokenizer: token kinds and texts for every operand and operator form, reference
// geometry in both notations, and the errors for unreadable text.
#include "spreadsheet/formula/tokenizer.h"
#include "spreadsheet/formula/formula_error.h"

#include <gtest/gtest.h>

#include <string>

namespace spreadsheet::formula {
namespace {

// Turns token lists into short strings so that a whole formula can be compared in one line.
// KindName gives each kind a label, Describe joins the labels with the token texts, and the
// TokenKinds tables compare the result for both notations. Other tests read tokens directly:
// offsets and text coverage through Lexer, and the rows, columns and flags of references through
// Tokenize. The TokenizerErrors table checks the offset carried by the FormulaError for each
// malformed text.
const char* KindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::Number:
      return "num";
    case TokenKind::String:
      return "str";
    case TokenKind::Boolean:
      return "bool";
    case TokenKind::Error:
      return "err";
    case TokenKind::Reference:
      return "ref";
    case TokenKind::Name:
      return "name";
    case TokenKind::Function:
      return "fn";
    case TokenKind::StructuredReference:
      return "table";
    case TokenKind::OpenParen:
      return "(";
    case TokenKind::CloseParen:
      return ")";
    case TokenKind::OpenBrace:
      return "{";
    case TokenKind::CloseBrace:
      return "}";
    case TokenKind::ArgumentSeparator:
      return "arg";
    case TokenKind::Union:
      return "union";
    case TokenKind::ArrayColumnSeparator:
      return "col";
    case TokenKind::ArrayRowSeparator:
      return "row";
    case TokenKind::PrefixOperator:
      return "prefix";
    case TokenKind::InfixOperator:
      return "infix";
    case TokenKind::PostfixOperator:
      return "postfix";
    case TokenKind::Intersection:
      return "isect";
    case TokenKind::Whitespace:
      return "blank";
  }
  return "?";
}

// "fn[SUM] ([(] ref[A1]" - kinds with texts, punctuation kinds printed bare.
std::string Describe(std::string_view formula, Notation notation) {
  std::string out;
  for (const Token& token : Tokenize(formula, notation)) {
    if (!out.empty()) out += ' ';
    out += KindName(token.kind);
    const std::string_view kind = KindName(token.kind);
    // The text is left out when it equals the label, so an opening parenthesis prints bare while a
    // comma prints as arg[,].
    if (kind != token.text) out += "[" + std::string(token.text) + "]";
  }
  return out;
}

struct KindCase {
  const char* formula;
  Notation notation;
  const char* tokens;
};

class TokenKinds : public testing::TestWithParam<KindCase> {};

TEST_P(TokenKinds, ReadsTokens) {
  const KindCase& c = GetParam();
  EXPECT_EQ(Describe(c.formula, c.notation), c.tokens) << c.formula;
}

constexpr Notation A1 = Notation::A1;
constexpr Notation R1C1 = Notation::R1C1;

// A name directly followed by an opening parenthesis is a function, so TRUE() is fn while a bare
// TRUE is bool. Doubled quotes stay doubled because a token holds the source text, not the decoded
// value. In T[a']b] the apostrophe escapes the bracket, so the first ] does not end the table
// reference.
INSTANTIATE_TEST_SUITE_P(
    Operands, TokenKinds,
    testing::Values(
        KindCase{"12", A1, "num[12]"}, KindCase{"1.5E+3", A1, "num[1.5E+3]"},
        KindCase{".5e-2", R1C1, "num[.5e-2]"}, KindCase{"3.", A1, "num[3.]"},
        KindCase{"\"say \"\"A1\"\"\"", A1, "str[\"say \"\"A1\"\"\"]"}, KindCase{"\"\"", A1, "str[\"\"]"},
        KindCase{"TRUE", A1, "bool[TRUE]"}, KindCase{"false", R1C1, "bool[false]"},
        KindCase{"TRUE()", A1, "fn[TRUE] ( )"},
        KindCase{"#DIV/0!+#N/A", A1, "err[#DIV/0!] infix[+] err[#N/A]"},
        KindCase{
            "#NULL!&#VALUE!&#REF!&#NAME?&#NUM!", A1,
            "err[#NULL!] infix[&] err[#VALUE!] infix[&] err[#REF!] infix[&] err[#NAME?] infix[&] err[#NUM!]"},
        KindCase{"Rate*_total", A1, "name[Rate] infix[*] name[_total]"},
        KindCase{"Sheet1!Rate", A1, "name[Sheet1!Rate]"},
        KindCase{"LOG10(100)", A1, "fn[LOG10] ( num[100] )"},
        KindCase{"_xlfn.STDEV.S(A1:A3)", A1, "fn[_xlfn.STDEV.S] ( ref[A1:A3] )"},
        KindCase{"MYADDIN(1,2)", A1, "fn[MYADDIN] ( num[1] arg[,] num[2] )"},
        KindCase{"Table1[[#This Row],[Amount]]", A1, "table[Table1[[#This Row],[Amount]]]"},
        KindCase{"[@Col]*2", R1C1, "table[[@Col]] infix[*] num[2]"},
        KindCase{"'Book.xlsx'!Sales[Amount]", A1, "table['Book.xlsx'!Sales[Amount]]"},
        KindCase{"T[a']b]", A1, "table[T[a']b]]"}));

// XFE1, A1048577 and A0 lie outside the sheet and read as names, not as errors. A colon joins two
// sides into one token only if they form a range together: A1:B gives a reference, an operator and
// a name. #REF! in front of a cell acts as its sheet prefix, but alone it is an error value.
INSTANTIATE_TEST_SUITE_P(
    A1References, TokenKinds,
    testing::Values(
        KindCase{"A1+$B$2+c$3+$XFD1048576", A1,
                 "ref[A1] infix[+] ref[$B$2] infix[+] ref[c$3] infix[+] ref[$XFD1048576]"},
        KindCase{"A:A+$B:C+1:1+$2:$5", A1,
                 "ref[A:A] infix[+] ref[$B:C] infix[+] ref[1:1] infix[+] ref[$2:$5]"},
        KindCase{"Sheet1!A1:B2", A1, "ref[Sheet1!A1:B2]"},
        KindCase{"'My ''Sheet'''!A1:B2", A1, "ref['My ''Sheet'''!A1:B2]"},
        KindCase{"'a'!A:C", A1, "ref['a'!A:C]"}, KindCase{"Sheet1:Sheet3!A1", A1, "ref[Sheet1:Sheet3!A1]"},
        KindCase{"[1]Data!B2", A1, "ref[[1]Data!B2]"}, KindCase{"Data!#REF!", A1, "ref[Data!#REF!]"},
        KindCase{"#REF!A1+#REF!", A1, "ref[#REF!A1] infix[+] err[#REF!]"},
        KindCase{"XFE1+A1048577+A0", A1, "name[XFE1] infix[+] name[A1048577] infix[+] name[A0]"},
        KindCase{"A1B", A1, "name[A1B]"}, KindCase{"A1:B", A1, "ref[A1] infix[:] name[B]"},
        KindCase{"R1C1", A1, "name[R1C1]"},
        KindCase{"A1:INDEX(B:B,2)", A1, "ref[A1] infix[:] fn[INDEX] ( ref[B:B] arg[,] num[2] )"}));

// Bare R and C are a whole row and a whole column here. R1:R3 joins into one token, while R1:C1
// mixes a row with a column and stays two references with an operator between them.
INSTANTIATE_TEST_SUITE_P(
    R1C1References, TokenKinds,
    testing::Values(KindCase{"R1C1+R[-1]C+RC[2]+RC", R1C1,
                             "ref[R1C1] infix[+] ref[R[-1]C] infix[+] ref[RC[2]] infix[+] ref[RC]"},
                    KindCase{"R+C+R1:R3+C2:C3", R1C1,
                             "ref[R] infix[+] ref[C] infix[+] ref[R1:R3] infix[+] ref[C2:C3]"},
                    KindCase{"R[1]C[1]:R[2]C[2]", R1C1, "ref[R[1]C[1]:R[2]C[2]]"},
                    KindCase{"'x y'!R2", R1C1, "ref['x y'!R2]"},
                    KindCase{"ROUND(RC,2)", R1C1, "fn[ROUND] ( ref[RC] arg[,] num[2] )"},
                    KindCase{"Rate+COUNT(C)", R1C1, "name[Rate] infix[+] fn[COUNT] ( ref[C] )"},
                    KindCase{"A1", R1C1, "name[A1]"}, KindCase{"R1:C1", R1C1, "ref[R1] infix[:] ref[C1]"}));

// A sign after an operand or a closing parenthesis is infix, otherwise prefix, so 1--2 has one of
// each. A comma separates arguments directly inside a call, is a union inside plain parentheses
// and separates columns inside braces. A blank between two references is an intersection; beside a
// separator or an operator it is whitespace.
INSTANTIATE_TEST_SUITE_P(
    Operators, TokenKinds,
    testing::Values(
        KindCase{"-A1^2%", A1, "prefix[-] ref[A1] infix[^] num[2] postfix[%]"},
        KindCase{"1--2", A1, "num[1] infix[-] prefix[-] num[2]"},
        KindCase{"(1)-+2", A1, "( num[1] ) infix[-] prefix[+] num[2]"},
        KindCase{
            "A1<>B1<=C1>=D1<E1>F1=G1", A1,
            "ref[A1] infix[<>] ref[B1] infix[<=] ref[C1] infix[>=] ref[D1] infix[<] ref[E1] infix[>] ref[F1] "
            "infix[=] ref[G1]"},
        KindCase{"\"a\"&\"b\"", A1, "str[\"a\"] infix[&] str[\"b\"]"},
        KindCase{"SUM((A1,B2),C3)", A1, "fn[SUM] ( ( ref[A1] union[,] ref[B2] ) arg[,] ref[C3] )"},
        KindCase{"SUM(A1:B2 B1:C3)", A1, "fn[SUM] ( ref[A1:B2] isect[ ] ref[B1:C3] )"},
        KindCase{"SUM( A1 , 2 )", A1,
                 "fn[SUM] ( blank[ ] ref[A1] blank[ ] arg[,] blank[ ] num[2] blank[ ] )"},
        KindCase{"{1,-2;\"x\",TRUE}", A1,
                 "{ num[1] col[,] prefix[-] num[2] row[;] str[\"x\"] col[,] bool[TRUE] }"},
        KindCase{"A1\n+1", A1, "ref[A1] blank[\n] infix[+] num[1]"}));

TEST(Tokenizer, TokensCoverTheTextAfterTheEqualsSign) {
  const std::string formula = "=IF(Sheet1!A1>0, \"x\" & B$2, {1;2})";
  Lexer lexer(formula, Notation::A1);
  EXPECT_EQ(lexer.BodyOffset(), 1u);
  std::string joined;
  Token token;
  while (lexer.Next(token)) {
    // Each token has to start where the texts so far end, so a gap, an overlap or a dropped blank
    // fails here. Offsets count from the start of the formula, the = sign included.
    EXPECT_EQ(token.offset, lexer.BodyOffset() + joined.size());
    joined += token.text;
  }
  EXPECT_EQ(joined, formula.substr(1));
}

TEST(Tokenizer, A1ReferenceGeometry) {
  const auto tokens = Tokenize("'a b'!$C5:D$7", Notation::A1);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].sheetPrefix, "'a b'!");
  const Reference& r = tokens[0].reference;
  EXPECT_EQ(r.shape, ReferenceShape::Area);
  // A ReferencePart lists row, column, then whether the row and the column are absolute: $C5 gives
  // 5, 3, false, true.
  EXPECT_EQ(r.first, (ReferencePart{5, 3, false, true}));
  EXPECT_EQ(r.last, (ReferencePart{7, 4, true, false}));
}

TEST(Tokenizer, R1C1ReferencesResolveAgainstTheAnchor) {
  const auto tokens = Tokenize("R[-1]C2:R3C[1]", Notation::R1C1, {10, 5});
  ASSERT_EQ(tokens.size(), 1u);
  const Reference& r = tokens[0].reference;
  // From row 10, column 5, R[-1]C2 is row 9 and fixed column 2, and R3C[1] is fixed row 3 and
  // column 6. The corners stay in written order, so first has the larger row.
  EXPECT_EQ(r.first, (ReferencePart{9, 2, false, true}));
  EXPECT_EQ(r.last, (ReferencePart{3, 6, true, false}));
  EXPECT_TRUE(IsOnSheet(r));
}

TEST(Tokenizer, R1C1ReferenceOffTheSheetIsStillAReference) {
  // From row 1, R[-2] leads to row -1. Reading still succeeds, and it is left to IsOnSheet to tell
  // the caller that there is no such cell.
  const auto tokens = Tokenize("R[-2]C", Notation::R1C1, {1, 1});
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].kind, TokenKind::Reference);
  EXPECT_FALSE(IsOnSheet(tokens[0].reference));
}

struct ErrorCase {
  const char* formula;
  Notation notation;
  std::size_t offset;
};

class TokenizerErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(TokenizerErrors, ReportsWhereReadingStopped) {
  const ErrorCase& c = GetParam();
  try {
    Tokenize(c.formula, c.notation);
    FAIL() << "no error for " << c.formula;
  } catch (const FormulaError& error) {
    EXPECT_EQ(error.Offset(), c.offset) << c.formula << ": " << error.what();
  }
}

// The offset tells where reading stopped, which need not be where the mistake began: the unclosed
// SUM(1 is reported at 5, the end of the text. R1C1 numbers outside the limits are errors at the
// start of the reference, unlike XFE1 in A1 notation, which falls back to a name.
INSTANTIATE_TEST_SUITE_P(
    Malformed, TokenizerErrors,
    testing::Values(ErrorCase{"\"open", A1, 0}, ErrorCase{"1+'Sheet", A1, 2}, ErrorCase{"'Sheet'A1", A1, 7},
                    ErrorCase{"#BAD!", A1, 0}, ErrorCase{"SUM(1", A1, 5}, ErrorCase{"1)", A1, 1},
                    ErrorCase{"{1,2)", A1, 4}, ErrorCase{"(1}", A1, 2}, ErrorCase{"1;2", A1, 1},
                    ErrorCase{"1E+", A1, 1}, ErrorCase{"$", A1, 0}, ErrorCase{"Sheet1!+1", A1, 7},
                    ErrorCase{"T[x", A1, 1}, ErrorCase{"1 ~ 2", A1, 2}, ErrorCase{"1 2", A1, 2},
                    ErrorCase{"A1$B$2", A1, 2}, ErrorCase{"2(1)", A1, 1}, ErrorCase{"\"a\"B1", A1, 3},
                    ErrorCase{"R0C1", R1C1, 0}, ErrorCase{"R1C16385", R1C1, 0},
                    ErrorCase{"R[1048576]C", R1C1, 0}));

TEST(Tokenizer, DeepNestingIsAnErrorNotACrash) {
  // The unclosed parentheses are an error at any depth; the size matters because a reader that
  // recursed once per level could run out of stack.
  const std::string formula(100000, '(');
  EXPECT_THROW(Tokenize(formula, Notation::A1), FormulaError);
}

}  // namespace
}  // namespace spreadsheet::formula
