// The functions of the evaluator. Argument rules follow spreadsheet programs: aggregates take
// only the numbers of references and arrays but convert scalars given directly (TRUE is 1,
// "3" is 3, "x" is #VALUE!); an error value met on the way is the result; positions count
// from 1. Lookups compare texts without regard to case and allow the wildcards * ? ~ in exact
// matches of texts.
#include "spreadsheet/calc/functions.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "spreadsheet/calc/dates.h"
#include "spreadsheet/formula/sheet_name.h"
#include "spreadsheet/formula/tokenizer.h"
#include "spreadsheet/model/workbook.h"

namespace spreadsheet::calc {

namespace {

using Args = std::span<Value>;

Value Err(ErrorValue e) { return Value::Error(e); }

// An argument left out at the end and one left empty between separators count alike as not given,
// so the caller's default holds for both.
bool Has(Args a, size_t i) { return i < a.size() && a[i].kind != Kind::Missing; }

// A number argument as a whole number, truncated and held within +-2^31 (a position, a count
// or a code: anything beyond is out of range for every function anyway).
int32_t Whole(double d) { return int32_t(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0)); }

// A scalar argument converted; false with `error` holding the result to return.
bool NumberArg(Context& ctx, Args a, size_t i, double& out, Value& error) {
  ErrorValue e{};
  if (ToNumber(ctx.Scalar(a[i]), out, e)) return true;
  error = Err(e);
  return false;
}
bool TextArg(Context& ctx, Args a, size_t i, std::string& out, Value& error) {
  ErrorValue e{};
  if (ToText(ctx.Scalar(a[i]), out, e)) return true;
  error = Err(e);
  return false;
}
bool BoolArg(Context& ctx, Args a, size_t i, bool& out, Value& error) {
  ErrorValue e{};
  Value v = ctx.Scalar(a[i]);
  // A blank is settled here as FALSE, before ToBoolean is asked, so NOT of an empty cell is TRUE.
  if (v.kind == Kind::Missing || v.kind == Kind::Empty) {
    out = false;
    return true;
  }
  if (ToBoolean(v, out, e)) return true;
  error = Err(e);
  return false;
}

// ----- aggregates

struct Collected {
  // Filled by Collect in the order of the arguments; Fold reads it without knowing where a number
  // came from.
  std::vector<double> numbers;
  size_t nonEmpty = 0;  // COUNTA
};

// Subtotal fills this struct by position, so the order of the fields matters.
struct CollectRules {
  bool ignoreErrors = false;  // COUNT, COUNTA
  bool skipHidden = false;    // SUBTOTAL 101-111
  // Set by SUBTOTAL, so that a total over a column does not count the subtotals inside it a second
  // time.
  bool skipSubtotals = false;
};

// Gathers the numbers of the arguments; returns an error value that stops the function, if any.
std::optional<Value> Collect(Context& ctx, Args args, const CollectRules& rules, Collected& out) {
  // Set from inside the callback below, which can itself only stop the walk over one area.
  std::optional<Value> error;
  for (const Value& arg : args) {
    if (arg.kind == Kind::Reference) {
      for (const Area& area : arg.Areas()) {
        ctx.ForEachStored(area, [&](int32_t r, int32_t c, const Value& v) {
          // Returning true goes on to the next cell, so a skipped cell adds neither to numbers nor
          // to nonEmpty.
          if (rules.skipHidden && ctx.RowHidden(area.sheet, r)) return true;
          if (rules.skipSubtotals && ctx.IsSubtotalCell(area.sheet, r, c)) return true;
          // Counted before the kind is looked at: for COUNTA a text or an error is a value too.
          ++out.nonEmpty;
          if (v.kind == Kind::Number) out.numbers.push_back(v.number);
          if (v.kind == Kind::Error && !rules.ignoreErrors) {
            error = v;
            return false;
          }
          return true;
        });
        // Ends the walk over the remaining areas and arguments, so the first error in argument
        // order is the result.
        if (error) return error;
      }
    } else if (arg.kind == Kind::Array) {
      for (const Value& v : arg.array->values) {
        ++out.nonEmpty;
        if (v.kind == Kind::Number) out.numbers.push_back(v.number);
        if (v.kind == Kind::Error && !rules.ignoreErrors) return v;
      }
    } else {
      // A scalar written in the formula must convert, unlike a cell's text, which is passed over:
      // SUM("x") is an error, while COUNT("x") ignores the failure and gives 0.
      if (arg.kind != Kind::Missing) ++out.nonEmpty;
      double n = 0;
      ErrorValue e{};
      if (ToNumber(arg, n, e))
        out.numbers.push_back(n);
      else if (!rules.ignoreErrors)
        return Err(e);
    }
  }
  return std::nullopt;
}

// The order is that of the SUBTOTAL codes, which Subtotal casts as code - 1: code 9 is index 8,
// Sum. A new member may go only at the end.
enum class Aggregate { Average, Count, CountA, Max, Min, Product, StDev, StDevP, Sum, Var, VarP };

// Pure arithmetic on what Collect gathered; by now the errors have been returned or deliberately
// ignored.
Value Fold(Aggregate kind, const Collected& c) {
  const auto& v = c.numbers;
  double n = double(v.size());
  auto mean = [&] {
    double s = 0;
    for (double x : v) s += x;
    return s / n;
  };
  // Empty when there are too few numbers (two for a sample, one for a population), which becomes
  // #DIV/0!. For 2 and 4 the mean is 3 and the squares add up to 2: the sample variance is 2, the
  // population's 1.
  auto variance = [&](bool sample) {
    if (v.size() < (sample ? 2u : 1u)) return std::optional<double>{};
    double m = mean(), s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return std::optional<double>{s / (sample ? n - 1 : n)};
  };
  switch (kind) {
    case Aggregate::Sum: {
      double s = 0;
      for (double x : v) s += x;
      return Value::Number(s);
    }
    case Aggregate::Average:
      return v.empty() ? Err(ErrorValue::Div0) : Value::Number(mean());
    case Aggregate::Count:
      return Value::Number(n);
    case Aggregate::CountA:
      return Value::Number(double(c.nonEmpty));
    case Aggregate::Max:
      // max_element on an empty vector gives end(), which must not be dereferenced, so no numbers
      // means 0.
      return Value::Number(v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
    case Aggregate::Min:
      return Value::Number(v.empty() ? 0 : *std::min_element(v.begin(), v.end()));
    case Aggregate::Product: {
      // Without this the empty product would come out as 1.
      if (v.empty()) return Value::Number(0);
      double p = 1;
      for (double x : v) p *= x;
      return std::isfinite(p) ? Value::Number(p) : Err(ErrorValue::Num);
    }
    // The four spread functions: StDev, StDevP, Var and VarP. They share the variance and differ
    // in the divisor and the root.
    default: {
      bool sample = kind == Aggregate::StDev || kind == Aggregate::Var;
      auto var = variance(sample);
      if (!var) return Err(ErrorValue::Div0);
      bool root = kind == Aggregate::StDev || kind == Aggregate::StDevP;
      return Value::Number(root ? std::sqrt(*var) : *var);
    }
  }
}

// The common path of the aggregates: Collect gathers or stops with an error, then Fold computes.
// COUNT and COUNTA get ignoreErrors here, so SUBTOTAL 2 and 3 have it as well.
Value Aggregated(Context& ctx, Args a, Aggregate kind, CollectRules rules = {}) {
  rules.ignoreErrors |= kind == Aggregate::Count || kind == Aggregate::CountA;
  Collected c;
  if (auto e = Collect(ctx, a, rules, c)) return *e;
  return Fold(kind, c);
}

Value Sum(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::Sum); }
Value Average(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::Average); }
Value Count(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::Count); }
Value CountA(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::CountA); }
Value Max(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::Max); }
Value Min(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::Min); }
Value Product(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::Product); }
Value StDev(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::StDev); }
Value Var(Context& ctx, Args a) { return Aggregated(ctx, a, Aggregate::Var); }

// True when an area lies on a sheet with an AutoFilter and holds a hidden row.
bool HiddenRowsUnderFilter(Context& ctx, Args refs) {
  // Areas() is asked of each argument unchecked, so the caller must have made sure that they are
  // references, as Subtotal does.
  for (const Value& ref : refs)
    for (const Area& area : ref.Areas()) {
      const Worksheet& ws = ctx.Book().sheet(size_t(area.sheet));
      bool filtered = false;
      for (const RawElement& e : ws.rawElements()) filtered |= e.name == "autoFilter";
      if (!filtered) continue;
      // Stops at the last used row, so a whole-column reference does not walk the empty rest of
      // the sheet.
      for (int32_t r = area.row1; r <= std::min(area.row2, int32_t(ws.lastRow())); ++r)
        if (ctx.RowHidden(area.sheet, r)) return true;
    }
  return false;
}

Value Subtotal(Context& ctx, Args a) {
  double f = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, f, error)) return error;
  int code = Whole(f);
  bool skipHidden = code > 100;
  // 109 becomes 9 with hidden rows skipped. Codes such as 50 or 100 stay above 11 and are refused
  // below.
  if (skipHidden) code -= 100;
  if (code < 1 || code > 11) return Err(ErrorValue::Value);
  // Must come before HiddenRowsUnderFilter, which takes the arguments for references.
  for (size_t i = 1; i < a.size(); ++i)
    if (a[i].kind != Kind::Reference) return Err(ErrorValue::Value);
  if (!skipHidden && HiddenRowsUnderFilter(ctx, a.subspan(1))) {
    // SUBTOTAL skips rows a filter hides even for 1-11, but a hidden row of a filtered sheet
    // may also be hidden by hand: which one it is the model does not know.
    ctx.NotComputable();
    return Err(ErrorValue::NA);
  }
  // Nested SUBTOTAL cells are left out for both ranges of codes; ignoreErrors is added in
  // Aggregated where the function needs it.
  return Aggregated(ctx, a.subspan(1), Aggregate(code - 1), {false, skipHidden, true});
}

// Counts by subtraction, so cells that are not stored need no visit: of 10 cells with 4 stored,
// one of them an empty text, 3 are filled and 7 blank.
Value CountBlank(Context& ctx, Args a) {
  if (a[0].kind != Kind::Reference || a[0].more) return Err(ErrorValue::Value);
  int64_t filled = 0;
  ctx.ForEachStored(a[0].area, [&](int32_t, int32_t, const Value& v) {
    // A stored empty text, such as a formula's "" result, still counts as blank.
    filled += !(v.kind == Kind::Text && v.text.empty());
    return true;
  });
  return Value::Number(double(a[0].area.CellCount() - filled));
}

// ----- rounding

// The value rounded to 15 significant digits, which removes the binary noise of decimal
// fractions (2.675 * 100 is 267.49999999999997) before rounding decides.
double Clean(double v) {
  // Zero and non-finite values need no rounding and skip the trip through text.
  if (v == 0 || !std::isfinite(v)) return v;
  // Room enough: sign, 15 digits, point and exponent take at most 22 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return std::strtod(buf, nullptr);
}

enum class RoundMode { Nearest, Up, Down };

// Moves the wanted digit to the units place, cleans, rounds and moves back. ROUND(2.675, 2):
// 267.49999999999997 is cleaned to 267.5, rounds to 268 and gives 2.68.
Value Rounded(Context& ctx, Args a, RoundMode mode) {
  double x = 0, d = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, x, error) || !NumberArg(ctx, a, 1, d, error)) return error;
  int digits = Whole(d);
  // Beyond this the power of ten would overflow to infinity.
  if (digits < -308) return Value::Number(0);
  // Clean keeps 15 significant digits, so for more decimals than that the number is returned
  // untouched.
  if (digits > 15) return Value::Number(x);
  // The power is kept positive and divided by for negative digits, because 0.01 has no exact
  // binary form and 100 has: 1250 to -2 digits is 12.5, then 13, then 1300.
  double factor = std::pow(10.0, std::abs(digits));
  double scaled = Clean(digits >= 0 ? x * factor : x / factor);
  // Nearest takes halves away from zero (-2.5 gives -3). Up also moves away from zero, hence floor
  // for negatives: -2.1 gives -3. Down cuts toward zero.
  double r = mode == RoundMode::Nearest ? std::round(scaled)
             : mode == RoundMode::Up    ? (scaled < 0 ? std::floor(scaled) : std::ceil(scaled))
                                        : std::trunc(scaled);
  return Value::Number(digits >= 0 ? r / factor : r * factor);
}
Value Round(Context& ctx, Args a) { return Rounded(ctx, a, RoundMode::Nearest); }
Value RoundUp(Context& ctx, Args a) { return Rounded(ctx, a, RoundMode::Up); }
Value RoundDown(Context& ctx, Args a) { return Rounded(ctx, a, RoundMode::Down); }

// Makes a table entry out of a plain double function. F reports a bad argument by a non-finite
// result, which becomes #NUM!.
template <double (*F)(double)>
Value Math1(Context& ctx, Args a) {
  double x = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, x, error)) return error;
  double r = F(x);
  return std::isfinite(r) ? Value::Number(r) : Err(ErrorValue::Num);
}
// Rounds down, not toward zero: INT(-2.5) is -3.
double IntOf(double x) { return std::floor(x); }
double AbsOf(double x) { return std::fabs(x); }
double SignOf(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }
// NAN is the signal that Math1 turns into #NUM!.
double SqrtOf(double x) { return x < 0 ? NAN : std::sqrt(x); }

Value Mod(Context& ctx, Args a) {
  double x = 0, y = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, x, error) || !NumberArg(ctx, a, 1, y, error)) return error;
  if (y == 0) return Err(ErrorValue::Div0);
  // With floor the result takes the sign of the divisor, unlike fmod: MOD(-7, 3) is -7 - 3 * -3 =
  // 2, and MOD(7, -3) is 7 - -3 * -3 = -2.
  double r = x - y * std::floor(x / y);
  return Value::Number(Clean(r));
}

Value Power(Context& ctx, Args a) {
  double x = 0, y = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, x, error) || !NumberArg(ctx, a, 1, y, error)) return error;
  // std::pow would give 1 for 0^0 and infinity for 0 to a negative power, so both are answered
  // before it is called. A negative base with a fractional exponent gives NaN and ends as #NUM!
  // below.
  if (x == 0 && y == 0) return Err(ErrorValue::Num);
  if (x == 0 && y < 0) return Err(ErrorValue::Div0);
  double r = std::pow(x, y);
  return std::isfinite(r) ? Value::Number(r) : Err(ErrorValue::Num);
}

Value Pi(Context&, Args) { return Value::Number(M_PI); }
Value NotAvailable(Context&, Args) { return Err(ErrorValue::NA); }
Value True(Context&, Args) { return Value::Boolean(true); }
Value False(Context&, Args) { return Value::Boolean(false); }

// ----- criteria (SUMIF, COUNTIF and their kin)

// "a*b?c" with ~ escaping; both texts already case-folded.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Runs without recursion: starP is the last * met and starT the place in the text where its
  // stretch ends. Remembering the last one is enough, since lengthening an earlier * cannot find a
  // match that the last one misses.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    // "~*" and "~?" stand for the sign itself. On a mismatch control falls to the backtracking
    // below, so the ~ of such a pair is never compared with a ~ in the text.
    if (p < pattern.size() && pattern[p] == '~' && p + 1 < pattern.size() && pattern[p + 1] != '~' &&
        (pattern[p + 1] == '*' || pattern[p + 1] == '?')) {
      if (pattern[p + 1] == text[t]) {
        p += 2;
        ++t;
        continue;
      }
    } else if (p < pattern.size() && pattern[p] == '*') {
      // A * first matches nothing; it is lengthened only when the rest fails.
      starP = p++;
      starT = t;
      continue;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || pattern[p] == text[t] ||
                (pattern[p] == '~' && p + 1 < pattern.size() && pattern[p + 1] == '~' && text[t] == '~'))) {
      p += pattern[p] == '~' ? 2 : 1;
      ++t;
      continue;
    }
    if (starP == std::string_view::npos) return false;
    // Lets the last * take one more byte and retries the pattern after it. "a*c" on "abcbc": the
    // first c matches but text is left over, so the * grows until the final c fits.
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so whatever pattern remains after trailing stars has nothing to match.
  return p == pattern.size();
}

// ~ counts too, because a key with an escape has to go through WildcardMatch to be read correctly.
bool HasWildcards(std::string_view s) { return s.find_first_of("*?~") != std::string_view::npos; }

// A condition parsed once and then tested on many cells. It is split into an operator and a typed
// operand: ">5" becomes ">" and the number 5.
class Criterion {
 public:
  explicit Criterion(const Value& v) {
    // Typed values are compared for equality; op_ stays empty.
    if (v.kind == Kind::Number || v.kind == Kind::Boolean || v.kind == Kind::Error) {
      operand_ = v;
      return;
    }
    std::string_view s = v.text;
    // The two-character operators come first, or "<=5" would be read as "<" with the operand "=5".
    for (std::string_view op : {"<=", ">=", "<>", "<", ">", "="})
      if (s.starts_with(op)) {
        op_ = std::string(op);
        s.remove_prefix(op.size());
        break;
      }
    // The rest takes the narrowest type it can be read as: number, then boolean, then text. An
    // empty rest stays a text, which Matches treats specially.
    double n = 0;
    std::string folded = FoldCase(s);
    if (!s.empty() && TextToNumber(s, n))
      operand_ = Value::Number(n);
    else if (folded == "true" || folded == "false")
      operand_ = Value::Boolean(folded == "true");
    else
      operand_ = Value::Text(folded);
  }

  bool Matches(const Value& cell) const {
    bool blank = cell.kind == Kind::Empty;
    // With nothing to compare against, the operator decides what blank means: "=" takes only truly
    // empty cells, "<>" the others, and no operator takes empty cells and empty texts.
    if (operand_.kind == Kind::Text && operand_.text.empty()) {
      bool emptyish = blank || (cell.kind == Kind::Text && cell.text.empty());
      if (op_ == "=") return blank;
      if (op_ == "<>") return !blank;
      if (op_.empty()) return emptyish;
    }
    // The plain negation of Equal, so cells of another kind match as well: "<>5" takes the text
    // "abc".
    if (op_ == "<>") return !Equal(cell);
    if (op_.empty() || op_ == "=") return Equal(cell);
    // Order is compared within one kind: ">5" does not take the text "9", although "=9" does.
    if (cell.kind != operand_.kind) return false;
    // The operand was folded in the constructor, so just the cell's text is folded here.
    int c = CompareScalars(operand_.kind == Kind::Text ? Value::Text(FoldCase(cell.text)) : cell, operand_);
    return op_ == "<" ? c < 0 : op_ == "<=" ? c <= 0 : op_ == ">" ? c > 0 : c >= 0;
  }

 private:
  bool Equal(const Value& cell) const {
    double n = 0;
    if (operand_.kind == Kind::Number && cell.kind == Kind::Text)  // "12" matches 12 and "12"
      return TextToNumber(cell.text, n) && n == operand_.number;
    if (cell.kind != operand_.kind) return false;
    // Wildcards therefore work for a bare text, for "=" and, negated, for "<>", but not for the
    // ordering operators.
    if (cell.kind == Kind::Text) return WildcardMatch(operand_.text, FoldCase(cell.text));
    if (cell.kind == Kind::Error) return cell.error == operand_.error;
    return CompareScalars(cell, operand_) == 0;
  }

  // Empty when the criterion has no operator, which means equality.
  std::string op_;
  // A text operand is held case-folded.
  Value operand_;
};

// The cell at offset (dr, dc) of an area given as a reference.
Value CellOf(Context& ctx, const Area& a, int32_t dr, int32_t dc) {
  // The offsets start at 0 and are not held within the area. SUMIF relies on that: with a range
  // A1:A10 and the target B1 it reads B1:B10.
  return ctx.CellAt(a.sheet, a.row1 + dr, a.col1 + dc);
}

// Rows from the top of the area to the sheet's last used one, or 0 when the area starts below it.
// Rows 5 to 1000 on a sheet used up to row 20 give 16.
int32_t UsedRows(Context& ctx, const Area& a) {
  int32_t last = int32_t(ctx.Book().sheet(size_t(a.sheet)).lastRow());
  return std::max(0, std::min(a.row2, last) - a.row1 + 1);
}

// Runs over the cells of criteria ranges (pairs of range, criterion) and calls f(dr, dc) for
// every position that meets all criteria. Positions below the last used row of the first
// range's sheet are empty: they are counted into `blankMatches` when all criteria take
// blanks, without visiting them.
std::optional<Value> ForEachMatch(Context& ctx, Args pairs, const std::function<void(int32_t, int32_t)>& f,
                                  int64_t* blankMatches) {
  std::vector<Area> areas;
  std::vector<Criterion> criteria;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (pairs[i].kind != Kind::Reference || pairs[i].more) return Err(ErrorValue::Value);
    areas.push_back(pairs[i].area);
    // Each criterion is parsed here once, not again for each cell.
    criteria.emplace_back(ctx.Scalar(pairs[i + 1]));
  }
  // Needs at least one pair, which the minimum argument counts in kFunctions guarantee.
  const Area& first = areas[0];
  int32_t rows = first.row2 - first.row1 + 1, cols = first.col2 - first.col1 + 1;
  for (const Area& a : areas)
    if (a.row2 - a.row1 + 1 != rows || a.col2 - a.col1 + 1 != cols) return Err(ErrorValue::Value);
  // The ranges may lie on different sheets or start at different rows, so the one with the most
  // used rows sets how far to go. UsedRows keeps this within the ranges' height.
  int32_t visit = 0;
  for (const Area& a : areas) visit = std::max(visit, UsedRows(ctx, a));
  for (int32_t dr = 0; dr < visit; ++dr)
    for (int32_t dc = 0; dc < cols; ++dc) {
      bool all = true;
      // Stops at the first criterion that fails, so later ranges are not read for that position.
      for (size_t k = 0; k < areas.size() && all; ++k)
        all = criteria[k].Matches(CellOf(ctx, areas[k], dr, dc));
      if (all) f(dr, dc);
    }
  // COUNTIF(A1:A1000, "") on a sheet with 100 used rows visits those and adds the other 900 here.
  // The product is taken in 64 bits, since rows times columns can exceed 32.
  if (blankMatches && visit < rows) {
    bool all = true;
    for (const auto& c : criteria) all &= c.Matches(Value{});
    if (all) *blankMatches += int64_t(rows - visit) * cols;
  }
  return std::nullopt;
}

// Adds the numbers of `target` at the matching positions.
// With `sameShape` (SUMIFS) the target must have the criteria ranges' shape; SUMIF and
// AVERAGEIF read it from its top-left cell in their shape.
Value SumOrAverageIf(Context& ctx, Args pairs, const Value& target, bool average, bool sameShape) {
  if (target.kind != Kind::Reference || target.more) return Err(ErrorValue::Value);
  // A first range that is not a reference has no area to compare; ForEachMatch refuses it below.
  if (sameShape && pairs[0].kind == Kind::Reference) {
    const Area &t = target.area, &c = pairs[0].area;
    if (t.row2 - t.row1 != c.row2 - c.row1 || t.col2 - t.col1 != c.col2 - c.col1)
      return Err(ErrorValue::Value);
  }
  double sum = 0;
  size_t count = 0;
  std::optional<Value> error;
  auto result = ForEachMatch(
      ctx, pairs,
      [&](int32_t dr, int32_t dc) {
        // Texts and booleans at matching positions add nothing, not even to the count AVERAGEIF
        // divides by. An error matters only where the criteria match, and the first one is kept.
        Value v = CellOf(ctx, target.area, dr, dc);
        if (v.kind == Kind::Number) {
          sum += v.number;
          ++count;
        } else if (v.kind == Kind::Error && !error) {
          error = v;
        }
      },
      nullptr);
  // Invalid ranges are reported ahead of errors found in the target's cells.
  if (result) return *result;
  if (error) return *error;
  if (average) return count ? Value::Number(sum / double(count)) : Err(ErrorValue::Div0);
  return Value::Number(sum);
}

Value SumIf(Context& ctx, Args a) {
  // Without a third argument the tested range is also the one added up.
  Value target = Has(a, 2) ? a[2] : a[0];
  return SumOrAverageIf(ctx, a.subspan(0, 2), target, false, false);
}
Value AverageIf(Context& ctx, Args a) {
  Value target = Has(a, 2) ? a[2] : a[0];
  return SumOrAverageIf(ctx, a.subspan(0, 2), target, true, false);
}
Value SumIfs(Context& ctx, Args a) {
  // The target comes first and pairs follow, so a valid call has an odd number of arguments.
  if (a.size() % 2 == 0) return Err(ErrorValue::Value);
  return SumOrAverageIf(ctx, a.subspan(1), a[0], false, true);
}
// Serves COUNTIF as well, which is the case of one pair. Visited matches and the blank rows below
// go into the same counter.
Value CountIfs(Context& ctx, Args a) {
  if (a.size() % 2 == 1) return Err(ErrorValue::Value);
  int64_t count = 0;
  auto result = ForEachMatch(
      ctx, a, [&](int32_t, int32_t) { ++count; }, &count);
  return result ? *result : Value::Number(double(count));
}

// ----- logic and types

Value LogicalFold(Context& ctx, Args a, bool isAnd) {
  // Starts from the value that changes nothing: TRUE for AND, FALSE for OR.
  bool any = false, result = isAnd;
  for (const Value& arg : a) {
    if (arg.kind == Kind::Reference || arg.kind == Kind::Array) {
      std::optional<Value> error;
      ForEachArgumentValue(ctx, arg, [&](const Value& v, bool) {
        if (v.kind == Kind::Error) {
          // A FALSE does not end AND early, so an error in a later cell still becomes the result.
          error = v;
          return false;
        }
        // Texts in cells and arrays are passed over, whereas a text given directly must convert or
        // is an error.
        if (v.kind != Kind::Number && v.kind != Kind::Boolean) return true;
        bool b = v.kind == Kind::Boolean ? v.boolean : v.number != 0;
        any = true;
        result = isAnd ? result && b : result || b;
        return true;
      });
      if (error) return *error;
      continue;
    }
    if (arg.kind == Kind::Missing) continue;
    bool b = false;
    ErrorValue e{};
    if (!ToBoolean(arg, b, e)) return Err(e);
    any = true;
    result = isAnd ? result && b : result || b;
  }
  // No logical value was met at all, for example in a range of texts: #VALUE!, not the starting
  // value.
  return any ? Value::Boolean(result) : Err(ErrorValue::Value);
}
Value And(Context& ctx, Args a) { return LogicalFold(ctx, a, true); }
Value Or(Context& ctx, Args a) { return LogicalFold(ctx, a, false); }
Value Not(Context& ctx, Args a) {
  bool b = false;
  Value error;
  if (!BoolArg(ctx, a, 0, b, error)) return error;
  return Value::Boolean(!b);
}

// Hands the scalar to Test as it is, so an error value is tested and not passed on as the result.
template <bool (*Test)(const Value&)>
Value Is(Context& ctx, Args a) {
  return Value::Boolean(Test(ctx.Scalar(a[0])));
}
// A cell holding an empty text is a Text, so ISBLANK is FALSE for it.
bool BlankTest(const Value& v) { return v.kind == Kind::Empty; }
bool NumberTest(const Value& v) { return v.kind == Kind::Number; }
bool TextTest(const Value& v) { return v.kind == Kind::Text; }
bool NonTextTest(const Value& v) { return v.kind != Kind::Text; }
bool LogicalTest(const Value& v) { return v.kind == Kind::Boolean; }
bool ErrorTest(const Value& v) { return v.kind == Kind::Error; }
bool ErrTest(const Value& v) { return v.kind == Kind::Error && v.error != ErrorValue::NA; }
bool NATest(const Value& v) { return v.kind == Kind::Error && v.error == ErrorValue::NA; }

// ----- texts (positions count characters, not bytes)

size_t CharCount(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out counts one per character.
  // The two bytes C3 A9 of é count as 1.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Byte offset of character `index` (0-based), or s.size() past the end.
size_t ByteOfChar(std::string_view s, size_t index) {
  // In "aéb" character 2 starts at byte 3, because é takes bytes 1 and 2.
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == index) return i;
      ++n;
    }
  return s.size();
}

// from and count are in characters. Both ends are cut back to the text, since ByteOfChar gives
// s.size() past the end.
std::string Substring(std::string_view s, size_t from, size_t count) {
  size_t begin = ByteOfChar(s, from);
  size_t end = count == std::string::npos ? s.size() : ByteOfChar(s, from + count);
  return std::string(s.substr(begin, end - begin));
}

// Takes one scalar from each argument, unlike CONCAT, which goes through every cell of a range.
Value Concatenate(Context& ctx, Args a) {
  std::string out, piece;
  Value error;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!TextArg(ctx, a, i, piece, error)) return error;
    out += piece;
  }
  return TextResult(std::move(out));
}

// CONCAT and TEXTJOIN: every value of references and arrays, empty cells as "".
std::optional<Value> Pieces(Context& ctx, Args a, std::vector<std::string>& out) {
  for (const Value& arg : a) {
    if (arg.kind == Kind::Reference) {
      // Reads cell by cell, row after row, and not just the stored ones, because TEXTJOIN may have
      // to keep the empty ones. Rows below the sheet's last used row are left out.
      for (const Area& area : arg.Areas())
        for (int32_t r = area.row1; r <= std::min(area.row2, area.row1 + UsedRows(ctx, area) - 1); ++r)
          for (int32_t c = area.col1; c <= area.col2; ++c) {
            Value v = ctx.CellAt(area.sheet, r, c);
            std::string s;
            ErrorValue e{};
            if (!ToText(v, s, e)) return Err(e);
            out.push_back(std::move(s));
          }
      continue;
    }
    std::optional<Value> error;
    // An argument left empty yields no piece, as ForEachArgumentValue passes over it.
    ForEachArgumentValue(ctx, arg, [&](const Value& v, bool) {
      std::string s;
      ErrorValue e{};
      if (!ToText(v, s, e)) {
        error = Err(e);
        return false;
      }
      out.push_back(std::move(s));
      return true;
    });
    if (error) return error;
  }
  return std::nullopt;
}

Value Concat(Context& ctx, Args a) {
  std::vector<std::string> pieces;
  if (auto e = Pieces(ctx, a, pieces)) return *e;
  std::string out;
  for (const auto& p : pieces) {
    out += p;
    // A UTF-8 character takes at most four bytes, so a text beyond this size has more than
    // kMaxTextLength characters, and building it can stop.
    if (out.size() > 4 * kMaxTextLength) return Err(ErrorValue::Value);  // too long in any case
  }
  return TextResult(std::move(out));
}

Value TextJoin(Context& ctx, Args a) {
  std::string delimiter;
  bool ignoreEmpty = false;
  Value error;
  if (!TextArg(ctx, a, 0, delimiter, error) || !BoolArg(ctx, a, 1, ignoreEmpty, error)) return error;
  std::vector<std::string> pieces;
  if (auto e = Pieces(ctx, a.subspan(2), pieces)) return *e;
  std::string out;
  // A flag and not out.empty(): with empty pieces kept, "" and "a" joined by "," must give ",a"
  // although out is still empty at the second piece.
  bool first = true;
  for (const auto& p : pieces) {
    if (ignoreEmpty && p.empty()) continue;
    if (!first) out += delimiter;
    out += p;
    first = false;
    if (out.size() > 4 * kMaxTextLength) return Err(ErrorValue::Value);
  }
  return TextResult(std::move(out));
}

Value LeftOrRight(Context& ctx, Args a, bool left) {
  std::string s;
  double n = 1;
  Value error;
  if (!TextArg(ctx, a, 0, s, error)) return error;
  if (Has(a, 1) && !NumberArg(ctx, a, 1, n, error)) return error;
  // Must come before the conversion to size_t, where a negative count would turn into a huge one.
  if (n < 0) return Err(ErrorValue::Value);
  size_t count = size_t(Whole(n)), length = CharCount(s);
  // Returns the whole text and also keeps length - count below from wrapping around.
  if (count >= length) return Value::Text(s);
  return Value::Text(left ? Substring(s, 0, count) : Substring(s, length - count, count));
}
Value Left(Context& ctx, Args a) { return LeftOrRight(ctx, a, true); }
Value Right(Context& ctx, Args a) { return LeftOrRight(ctx, a, false); }

Value Mid(Context& ctx, Args a) {
  std::string s;
  double start = 0, n = 0;
  Value error;
  if (!TextArg(ctx, a, 0, s, error) || !NumberArg(ctx, a, 1, start, error) || !NumberArg(ctx, a, 2, n, error))
    return error;
  // Ensures that from cannot wrap below zero. MID("hello", 2, 3) starts at character 1 counted
  // from 0 and gives "ell".
  if (start < 1 || n < 0) return Err(ErrorValue::Value);
  size_t from = size_t(Whole(start)) - 1;
  // A start past the end is an empty text, not an error.
  if (from >= CharCount(s)) return Value::Text("");
  return Value::Text(Substring(s, from, size_t(Whole(n))));
}

Value Len(Context& ctx, Args a) {
  std::string s;
  Value error;
  if (!TextArg(ctx, a, 0, s, error)) return error;
  return Value::Number(double(CharCount(s)));
}

Value CaseMapped(Context& ctx, Args a, bool upper) {
  std::string s, out;
  Value error;
  if (!TextArg(ctx, a, 0, s, error)) return error;
  // ICU maps the text as a whole, because a mapping can change its length: ß becomes SS in upper
  // case.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  (upper ? u.toUpper() : u.toLower()).toUTF8String(out);
  return TextResult(std::move(out));
}
Value Upper(Context& ctx, Args a) { return CaseMapped(ctx, a, true); }
Value Lower(Context& ctx, Args a) { return CaseMapped(ctx, a, false); }

Value Trim(Context& ctx, Args a) {
  std::string s, out;
  Value error;
  if (!TextArg(ctx, a, 0, s, error)) return error;
  for (char c : s) {
    // Drops leading spaces and those that follow another, so at most one is left at the end for
    // the line after the loop. Other white space stays.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return TextResult(std::move(out));
}

// Compares bytes, so case matters here, unlike in the lookups and criteria.
Value Exact(Context& ctx, Args a) {
  std::string x, y;
  Value error;
  if (!TextArg(ctx, a, 0, x, error) || !TextArg(ctx, a, 1, y, error)) return error;
  return Value::Boolean(x == y);
}

Value Rept(Context& ctx, Args a) {
  std::string s;
  double n = 0;
  Value error;
  if (!TextArg(ctx, a, 0, s, error) || !NumberArg(ctx, a, 1, n, error)) return error;
  // Computed in double and before anything is built, so a huge count neither overflows nor
  // allocates.
  if (n < 0 || double(s.size()) * std::trunc(n) > 32767) return Err(ErrorValue::Value);
  // An empty text passes the size test with any count; returning here keeps a huge one away from
  // int(n) and the loop.
  if (s.empty()) return Value::Text("");
  std::string out;
  for (int i = 0; i < int(n); ++i) out += s;
  return TextResult(std::move(out));
}

Value Text(Context& ctx, Args a) {
  Value v = ctx.Scalar(a[0]);
  std::string format, out;
  Value error;
  // The format is converted ahead of the test on v, so an error in the format wins over one in the
  // value.
  if (!TextArg(ctx, a, 1, format, error)) return error;
  if (v.IsError()) return v;
  double n = 0;
  ErrorValue e{};
  if (!ToNumber(v, n, e)) return v;  // a text that is no number comes back as it is
  if (!FormatNumber(n, format, out)) return Err(ErrorValue::Value);
  return TextResult(std::move(out));
}

Value ValueOf(Context& ctx, Args a) {
  Value v = ctx.Scalar(a[0]);
  // Refused by hand, because ToNumber would turn TRUE into 1.
  if (v.kind == Kind::Boolean) return Err(ErrorValue::Value);
  double n = 0;
  ErrorValue e{};
  if (!ToNumber(v, n, e)) return Err(e);
  return Value::Number(n);
}

Value NumberOfValue(Context& ctx, Args a) {
  Value v = ctx.Scalar(a[0]);
  if (v.IsError()) return v;
  if (v.kind == Kind::Number) return v;
  // Texts and empty cells give 0; of the rest only TRUE gives 1.
  return Value::Number(v.kind == Kind::Boolean && v.boolean ? 1 : 0);
}

Value TextOfValue(Context& ctx, Args a) {
  Value v = ctx.Scalar(a[0]);
  if (v.IsError() || v.kind == Kind::Text) return v;
  return Value::Text("");
}

// ----- dates

Value Date(Context& ctx, Args a) {
  double y = 0, m = 0, d = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, y, error) || !NumberArg(ctx, a, 1, m, error) || !NumberArg(ctx, a, 2, d, error))
    return error;
  if (y < 0 || y >= 10000) return Err(ErrorValue::Num);
  int year = Whole(y);
  // Years 0 to 1899 count from 1900: DATE(108, 1, 1) is in 2008.
  if (year < 1900) year += 1900;
  // Months and days may lie far outside the calendar, since DateSerial carries them over, but
  // these bounds keep its arithmetic in range.
  if (std::fabs(m) > 1e6 || std::fabs(d) > 1e8) return Err(ErrorValue::Num);
  double serial = DateSerial(year, Whole(m), Whole(d));
  return serial < 0 ? Err(ErrorValue::Num) : Value::Number(serial);
}

Value DatePart(Context& ctx, Args a, int part) {
  double s = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, s, error)) return error;
  // 2958465 is the serial DateSerial gives for 9999-12-31.
  if (s < 0 || s > 2958465) return Err(ErrorValue::Num);
  CivilDate d = SerialToDate(s);
  return Value::Number(part == 0 ? d.year : part == 1 ? d.month : d.day);
}
Value Year(Context& ctx, Args a) { return DatePart(ctx, a, 0); }
Value Month(Context& ctx, Args a) { return DatePart(ctx, a, 1); }
Value Day(Context& ctx, Args a) { return DatePart(ctx, a, 2); }
Value Today(Context&, Args) { return Value::Number(std::floor(NowSerial())); }
Value Now(Context&, Args) { return Value::Number(NowSerial()); }

// ----- lookups: a grid over a reference (one area), an array or a scalar

class Grid {
 public:
  // For a union this measures just the first area, so callers test Usable() before they trust the
  // size. A scalar keeps the size 1 by 1.
  Grid(Context& ctx, const Value& v) : ctx_(ctx), v_(v) {
    if (v.kind == Kind::Reference) {
      rows_ = v.area.row2 - v.area.row1 + 1;
      cols_ = v.area.col2 - v.area.col1 + 1;
    } else if (v.kind == Kind::Array) {
      rows_ = v.array->rows;
      cols_ = v.array->cols;
    }
  }
  // False for a union of areas and for an error value. Callers pick the error to return, since it
  // differs between functions.
  bool Usable() const { return !(v_.kind == Kind::Reference && v_.more) && !v_.IsError(); }
  int32_t Rows() const { return rows_; }
  int32_t Cols() const { return cols_; }
  Value At(int32_t r, int32_t c) const {
    if (v_.kind == Kind::Reference) return CellOf(ctx_, v_.area, r, c);
    if (v_.kind == Kind::Array) return v_.array->At(r, c);
    // A scalar is the same at any position, though callers ask within 1 by 1.
    return v_;
  }
  // The cell (a reference) or the element at (r, c).
  Value Pick(int32_t r, int32_t c) const {
    // Keeping a reference lets the result of INDEX serve where a value would be refused, such as
    // the first argument of OFFSET.
    if (v_.kind == Kind::Reference)
      return Value::Ref(
          {v_.area.sheet, v_.area.row1 + r, v_.area.col1 + c, v_.area.row1 + r, v_.area.col1 + c});
    return At(r, c);
  }
  // Row r (c < 0) or column c (r < 0) as a reference or an array.
  Value Slice(int32_t r, int32_t c) const {
    // Exactly one of r and c must be 0 or more: Slice(2, -1) is the third row. A reference is
    // narrowed without reading cells, while an array is copied element by element.
    if (v_.kind == Kind::Reference) {
      Area a = v_.area;
      if (r >= 0) a.row1 = a.row2 = a.row1 + r;
      if (c >= 0) a.col1 = a.col2 = a.col1 + c;
      return Value::Ref(a);
    }
    std::vector<Value> out;
    for (int32_t i = 0; i < (r >= 0 ? cols_ : rows_); ++i) out.push_back(r >= 0 ? At(r, i) : At(i, c));
    return r >= 0 ? MakeArray(1, cols_, std::move(out)) : MakeArray(rows_, 1, std::move(out));
  }

 private:
  Context& ctx_;
  // Held by reference, so the value must outlive the grid; the functions pass elements of their
  // arguments.
  const Value& v_;
  int32_t rows_ = 1, cols_ = 1;
};

// Wildcards count only in the key and only between texts. Values of different kinds do not match,
// so the key 3 misses the text "3", which a SUMIF criterion would take.
bool ExactMatch(const Value& key, const Value& candidate) {
  if (key.kind == Kind::Text && candidate.kind == Kind::Text && HasWildcards(key.text))
    return WildcardMatch(FoldCase(key.text), FoldCase(candidate.text));
  if (key.kind != candidate.kind) return key.kind == Kind::Empty && candidate.kind == Kind::Empty;
  return CompareScalars(key, candidate) == 0;
}

// Position of the key along a line of `count` values: exact (mode 0, the first match), or
// approximate by binary search as spreadsheet programs do it: the largest value not above the
// key in ascending data (1), the smallest not below it in descending data (-1), of the key's
// kind; an equal value met on the way is taken (the last of a run of equal ones). Unsorted
// data gives where the search lands. -1 when there is none.
int32_t FindInLine(const Value& key, int32_t count, const std::function<Value(int32_t)>& at, int mode) {
  // Goes through the line from the start, so the data needs no order and the first match wins.
  if (mode == 0) {
    for (int32_t i = 0; i < count; ++i)
      if (ExactMatch(key, at(i))) return i;
    return -1;
  }
  // The kinds are compared first, so values of another kind cannot pass as equal.
  auto equal = [&](const Value& v) { return v.kind == key.kind && CompareScalars(v, key) == 0; };
  // found is the best candidate so far. Key 25 in 10, 20, 30, 40 with mode 1: 20 is below, so
  // found = 1 and low = 2; 30 is above, so high = 1 and the search ends with 1.
  int32_t low = 0, high = count - 1, found = -1;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    Value v = at(mid);
    if (equal(v)) {
      while (mid + 1 < count && equal(at(mid + 1))) ++mid;
      return mid;
    }
    int c = CompareScalars(v, key);
    if (mode == 1 ? c < 0 : c > 0) {
      // A value of another kind still steers the search but cannot be the result.
      if (v.kind == key.kind) found = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return found;
}

Value TableLookup(Context& ctx, Args a, bool vertical) {
  Value key = ctx.Scalar(a[0]);
  if (key.IsError()) return key;
  Grid table(ctx, a[1]);
  if (!table.Usable()) return a[1].IsError() ? a[1] : Err(ErrorValue::Value);
  double index = 0;
  // Without a fourth argument the lookup is approximate and expects its first column or row in
  // ascending order.
  bool approximate = true;
  Value error;
  if (!NumberArg(ctx, a, 2, index, error)) return error;
  if (Has(a, 3) && !BoolArg(ctx, a, 3, approximate, error)) return error;
  int32_t k = Whole(index);
  // The two limits give different errors: below 1 is #VALUE!, past the table's edge is #REF!.
  if (k < 1) return Err(ErrorValue::Value);
  if (k > (vertical ? table.Cols() : table.Rows())) return Err(ErrorValue::Ref);
  int32_t count = vertical ? table.Rows() : table.Cols();
  // Leaves out the rows below the used part of the sheet, so a whole-column table is neither
  // scanned to its end nor searched through empty cells.
  if (vertical && a[1].kind == Kind::Reference) count = std::min(count, UsedRows(ctx, a[1].area));
  int32_t at = FindInLine(
      key, count, [&](int32_t i) { return vertical ? table.At(i, 0) : table.At(0, i); }, approximate ? 1 : 0);
  if (at < 0) return Err(ErrorValue::NA);
  // The position found runs along the searched line, while k, counted from 1, picks the column or
  // row across it.
  return vertical ? table.At(at, k - 1) : table.At(k - 1, at);
}
Value VLookup(Context& ctx, Args a) { return TableLookup(ctx, a, true); }
Value HLookup(Context& ctx, Args a) { return TableLookup(ctx, a, false); }

Value Match(Context& ctx, Args a) {
  Value key = ctx.Scalar(a[0]);
  if (key.IsError()) return key;
  Grid line(ctx, a[1]);
  if (!line.Usable()) return Err(ErrorValue::NA);
  // A single row or column is required; a single cell passes and is treated as a column.
  if (line.Rows() != 1 && line.Cols() != 1) return Err(ErrorValue::NA);
  double mode = 1;
  Value error;
  if (Has(a, 2) && !NumberArg(ctx, a, 2, mode, error)) return error;
  bool column = line.Cols() == 1;
  int32_t count = column ? line.Rows() : line.Cols();
  if (column && a[1].kind == Kind::Reference) count = std::min(count, UsedRows(ctx, a[1].area));
  // Only the sign counts, so 0.5 works like 1.
  int m = mode > 0 ? 1 : mode < 0 ? -1 : 0;
  int32_t at = FindInLine(
      key, count, [&](int32_t i) { return column ? line.At(i, 0) : line.At(0, i); }, m);
  return at < 0 ? Err(ErrorValue::NA) : Value::Number(at + 1);
}

Value Index(Context& ctx, Args a) {
  Grid grid(ctx, a[0]);
  if (!grid.Usable()) return a[0].IsError() ? a[0] : Err(ErrorValue::Ref);
  double r = 0, c = 0;
  Value error;
  if (Has(a, 1) && !NumberArg(ctx, a, 1, r, error)) return error;
  if (Has(a, 2) && !NumberArg(ctx, a, 2, c, error)) return error;
  int32_t row = Whole(r), col = Whole(c);
  // In a single row the one index given is the column: INDEX(A1:E1, 3) is C1.
  if (!Has(a, 2) && grid.Rows() == 1 && grid.Cols() > 1) std::swap(row, col);
  if (row < 0 || col < 0 || row > grid.Rows() || col > grid.Cols()) return Err(ErrorValue::Ref);
  // An index of 0 means the whole of that direction, so two zeros give the argument back
  // unchanged.
  if (row == 0 && col == 0) return a[0];
  if (row == 0) return grid.Slice(-1, col - 1);
  // In a single column a row index alone already names a cell, so it is picked instead of sliced.
  if (col == 0) return grid.Cols() == 1 ? grid.Pick(row - 1, 0) : grid.Slice(row - 1, -1);
  return grid.Pick(row - 1, col - 1);
}

Value XLookup(Context& ctx, Args a) {
  Value key = ctx.Scalar(a[0]);
  if (key.IsError()) return key;
  Grid lookup(ctx, a[1]), result(ctx, a[2]);
  if (!lookup.Usable() || !result.Usable()) return Err(ErrorValue::Value);
  if (lookup.Rows() != 1 && lookup.Cols() != 1) return Err(ErrorValue::Value);
  bool column = lookup.Cols() == 1;
  int32_t count = column ? lookup.Rows() : lookup.Cols();
  // The result needs one entry for each position of the lookup line; across it may be wider, and
  // then a whole row or column is returned.
  if ((column ? result.Rows() : result.Cols()) != count) return Err(ErrorValue::Value);
  double matchMode = 0, searchMode = 1;
  Value error;
  if (Has(a, 4) && !NumberArg(ctx, a, 4, matchMode, error)) return error;
  if (Has(a, 5) && !NumberArg(ctx, a, 5, searchMode, error)) return error;
  int mm = Whole(matchMode);
  if (mm < -1 || mm > 2 || searchMode == 0 || std::fabs(searchMode) > 2) return Err(ErrorValue::Value);
  auto at = [&](int32_t i) { return column ? lookup.At(i, 0) : lookup.At(0, i); };
  int32_t found = -1;
  Value best;
  // A linear pass for every search mode, so the data needs no order; only the sign of searchMode
  // is used, for the direction.
  for (int32_t step = 0; step < count; ++step) {
    int32_t i = searchMode < 0 ? count - 1 - step : step;
    Value v = at(i);
    // Wildcards are honoured only in match mode 2; otherwise * and ? in the key are plain
    // characters.
    bool exact = mm == 2 ? ExactMatch(key, v)
                         : (v.kind == key.kind && CompareScalars(v, key) == 0) ||
                               (key.kind == Kind::Empty && v.kind == Kind::Empty);
    if (exact) {
      found = i;
      break;
    }
    // Modes 0 and 2 accept nothing but a match, and a near value must be of the key's kind.
    if (mm == 0 || mm == 2 || v.kind != key.kind) continue;
    int c = CompareScalars(v, key);
    // Keeps the closest value below (-1) or above (1) the key while the search for an exact one
    // goes on. Key 25 in 40, 10, 20 with -1 takes 10 and then 20. Strict comparison keeps the
    // first met of equal values.
    if ((mm == -1 && c < 0 && (found < 0 || CompareScalars(v, best) > 0)) ||
        (mm == 1 && c > 0 && (found < 0 || CompareScalars(v, best) < 0))) {
      found = i;
      best = v;
    }
  }
  if (found < 0) return Has(a, 3) ? a[3] : Err(ErrorValue::NA);
  if (column) return result.Cols() == 1 ? result.Pick(found, 0) : result.Slice(found, -1);
  return result.Rows() == 1 ? result.Pick(0, found) : result.Slice(-1, found);
}

Value Choose(Context& ctx, Args a) {
  double n = 0;
  Value error;
  if (!NumberArg(ctx, a, 0, n, error)) return error;
  size_t k = size_t(Whole(n));
  // a[0] is the index itself, so the choices are a[1] to the last. Testing n < 1 also catches a
  // negative that wrapped in size_t.
  if (n < 1 || k >= a.size()) return Err(ErrorValue::Value);
  // Returned as it is, so a chosen reference stays a reference.
  return a[k];
}

Value SumProduct(Context& ctx, Args a) {
  std::vector<Grid> grids;
  for (const Value& v : a) {
    grids.emplace_back(ctx, v);
    if (!grids.back().Usable()) return v.IsError() ? v : Err(ErrorValue::Value);
    // Each argument must have the shape of the first; a scalar is not stretched to fit.
    if (grids.back().Rows() != grids[0].Rows() || grids.back().Cols() != grids[0].Cols())
      return Err(ErrorValue::Value);
  }
  double sum = 0;
  for (int32_t r = 0; r < grids[0].Rows(); ++r)
    for (int32_t c = 0; c < grids[0].Cols(); ++c) {
      double p = 1;
      for (const Grid& g : grids) {
        Value v = g.At(r, c);
        if (v.IsError()) return v;
        // Whatever is not a number counts as 0, so an array of TRUE and FALSE alone sums to 0.
        p *= v.kind == Kind::Number ? v.number : 0;
      }
      sum += p;
    }
  return Value::Number(sum);
}

// ----- positions and references

Value RowOrColumn(Context& ctx, Args a, bool isRow) {
  // Without an argument the position is that of the cell being computed.
  if (!Has(a, 0)) return Value::Number(isRow ? ctx.at.row : ctx.at.col);
  if (a[0].kind != Kind::Reference) return Err(ErrorValue::Value);
  return Value::Number(isRow ? a[0].area.row1 : a[0].area.col1);
}
Value Row(Context& ctx, Args a) { return RowOrColumn(ctx, a, true); }
Value Column(Context& ctx, Args a) { return RowOrColumn(ctx, a, false); }

Value Dimension(Context& ctx, Args a, bool rows) {
  // Tested here because a Grid over an error value would measure 1 by 1.
  if (a[0].IsError()) return a[0];
  if (a[0].kind == Kind::Reference && a[0].more) return Err(ErrorValue::Ref);
  Grid g(ctx, a[0]);
  return Value::Number(rows ? g.Rows() : g.Cols());
}
Value Rows(Context& ctx, Args a) { return Dimension(ctx, a, true); }
Value Columns(Context& ctx, Args a) { return Dimension(ctx, a, false); }

Value Offset(Context& ctx, Args a) {
  if (a[0].IsError()) return a[0];
  if (a[0].kind != Kind::Reference || a[0].more) return Err(ErrorValue::Value);
  double dr = 0, dc = 0;
  Value error;
  if (!NumberArg(ctx, a, 1, dr, error) || !NumberArg(ctx, a, 2, dc, error)) return error;
  const Area& base = a[0].area;
  // Height and width stay those of the base unless given. The sums are made in double, so a huge
  // shift cannot overflow before the bounds test.
  double h = base.row2 - base.row1 + 1, w = base.col2 - base.col1 + 1;
  if (Has(a, 3) && !NumberArg(ctx, a, 3, h, error)) return error;
  if (Has(a, 4) && !NumberArg(ctx, a, 4, w, error)) return error;
  double row1 = base.row1 + std::trunc(dr), col1 = base.col1 + std::trunc(dc);
  // OFFSET(B2:C3, 1, 0): row1 = 3 and row2 = 3 + 2 - 1 = 4, which is B3:C4.
  double row2 = row1 + std::trunc(h) - 1, col2 = col1 + std::trunc(w) - 1;
  // Must precede the casts to int32_t below, which rely on the values lying on the sheet.
  if (std::trunc(h) < 1 || std::trunc(w) < 1 || row1 < 1 || col1 < 1 || row2 > kMaxRows || col2 > kMaxColumns)
    return Err(ErrorValue::Ref);
  return Value::Ref({base.sheet, int32_t(row1), int32_t(col1), int32_t(row2), int32_t(col2)});
}

// INDIRECT: a reference written as text, A1 (default) or R1C1 (relative to the formula's
// cell), with an optional sheet prefix, or a defined name that stands for one.
Value Indirect(Context& ctx, Args a) {
  std::string text;
  bool a1 = true;
  Value error;
  if (!TextArg(ctx, a, 0, text, error)) return error;
  if (Has(a, 1) && !BoolArg(ctx, a, 1, a1, error)) return error;
  const Workbook& book = ctx.Book();
  std::vector<formula::Token> tokens;
  try {
    for (const auto& t : formula::Tokenize(text, a1 ? formula::Notation::A1 : formula::Notation::R1C1,
                                           {ctx.at.row, ctx.at.col}))
      if (t.kind != formula::TokenKind::Whitespace) tokens.push_back(t);
  } catch (const std::exception&) {
    // Text that cannot be read as tokens is #REF!, an error value in the cell and not a failure of
    // the calculation.
    return Err(ErrorValue::Ref);
  }
  if (tokens.size() == 1 && tokens[0].kind == formula::TokenKind::Name && tokens[0].sheetPrefix.empty()) {
    for (const auto& n : book.names())
      if (FoldCase(n.name) == FoldCase(tokens[0].text)) {
        // The name's own formula goes through the same path. With just one argument passed, it is
        // read as A1 even when the outer call asked for R1C1.
        std::vector<Value> inner{Value::Text(n.formula)};
        return Indirect(ctx, inner);
      }
    return Err(ErrorValue::Ref);
  }
  // Exactly one reference token is accepted, so an expression such as "A1+1" is #REF!.
  if (tokens.size() != 1 || tokens[0].kind != formula::TokenKind::Reference) return Err(ErrorValue::Ref);
  const formula::Token& t = tokens[0];
  // Without a prefix the reference is to the sheet of the formula's cell.
  int32_t sheet = ctx.at.sheet;
  if (!t.sheetPrefix.empty()) {
    const Worksheet* s = book.findSheet(formula::SheetNameOfPrefix(t.sheetPrefix));
    if (!s) return Err(ErrorValue::Ref);
    sheet = int32_t(*book.indexOf(*s));
  }
  const formula::Reference& r = t.reference;
  if (r.shape == formula::ReferenceShape::Invalid || !formula::IsOnSheet(r)) return Err(ErrorValue::Ref);
  // The corners are sorted, because an Area has its smaller row and column first: B3:A1 becomes
  // rows 1 to 3, columns 1 to 2.
  Area area{sheet, std::min(r.first.row, r.last.row), std::min(r.first.column, r.last.column),
            std::max(r.first.row, r.last.row), std::max(r.first.column, r.last.column)};
  // Whole rows and whole columns are widened to the full sheet in the direction the text leaves
  // open.
  if (r.shape == formula::ReferenceShape::Rows) area.col1 = 1, area.col2 = kMaxColumns;
  if (r.shape == formula::ReferenceShape::Columns) area.row1 = 1, area.row2 = kMaxRows;
  return Value::Ref(area);
}

// The largest count that fits the uint8_t an op has for it.
constexpr uint8_t kMany = 255;

// Must stay sorted by name in byte order, in upper case, because FindFunction searches it by
// halves. IF, IFERROR and IFNA are absent: the compiler turns them into jumps. A new function that
// reads or makes dates also belongs in the compiler's DateFunction, and one that takes whole
// arrays in its TakesArrays.
constexpr FunctionInfo kFunctions[] = {
    {"ABS", 1, 1, Math1<AbsOf>},
    {"AND", 1, kMany, And},
    {"AVERAGE", 1, kMany, Average, false, false, true},
    {"AVERAGEIF", 2, 3, AverageIf},
    {"CHOOSE", 2, kMany, Choose},
    {"COLUMN", 0, 1, Column, false, true},
    {"COLUMNS", 1, 1, Columns, false, true},
    {"CONCAT", 1, kMany, Concat},
    {"CONCATENATE", 1, kMany, Concatenate},
    {"COUNT", 1, kMany, Count, false, false, true},
    {"COUNTA", 1, kMany, CountA, false, false, true},
    {"COUNTBLANK", 1, 1, CountBlank, false, false, true},
    {"COUNTIF", 2, 2, CountIfs},
    {"COUNTIFS", 2, kMany, CountIfs},
    {"DATE", 3, 3, Date},
    {"DAY", 1, 1, Day},
    {"EXACT", 2, 2, Exact},
    {"FALSE", 0, 0, False},
    {"HLOOKUP", 3, 4, HLookup},
    {"INDEX", 2, 4, Index},
    {"INDIRECT", 1, 2, Indirect, true},
    {"INT", 1, 1, Math1<IntOf>},
    {"ISBLANK", 1, 1, Is<BlankTest>},
    {"ISERR", 1, 1, Is<ErrTest>},
    {"ISERROR", 1, 1, Is<ErrorTest>},
    {"ISLOGICAL", 1, 1, Is<LogicalTest>},
    {"ISNA", 1, 1, Is<NATest>},
    {"ISNONTEXT", 1, 1, Is<NonTextTest>},
    {"ISNUMBER", 1, 1, Is<NumberTest>},
    {"ISTEXT", 1, 1, Is<TextTest>},
    {"LEFT", 1, 2, Left},
    {"LEN", 1, 1, Len},
    {"LOWER", 1, 1, Lower},
    {"MATCH", 2, 3, Match},
    {"MAX", 1, kMany, Max, false, false, true},
    {"MID", 3, 3, Mid},
    {"MIN", 1, kMany, Min, false, false, true},
    {"MOD", 2, 2, Mod},
    {"MONTH", 1, 1, Month},
    {"N", 1, 1, NumberOfValue},
    {"NA", 0, 0, NotAvailable},
    {"NOT", 1, 1, Not},
    {"NOW", 0, 0, Now, true},
    {"OFFSET", 3, 5, Offset, true},
    {"OR", 1, kMany, Or},
    {"PI", 0, 0, Pi},
    {"POWER", 2, 2, Power},
    {"PRODUCT", 1, kMany, Product, false, false, true},
    {"REPT", 2, 2, Rept},
    {"RIGHT", 1, 2, Right},
    {"ROUND", 2, 2, Round},
    {"ROUNDDOWN", 2, 2, RoundDown},
    {"ROUNDUP", 2, 2, RoundUp},
    {"ROW", 0, 1, Row, false, true},
    {"ROWS", 1, 1, Rows, false, true},
    {"SIGN", 1, 1, Math1<SignOf>},
    {"SQRT", 1, 1, Math1<SqrtOf>},
    {"STDEV", 1, kMany, StDev},
    {"SUBTOTAL", 2, kMany, Subtotal, false, false, true},
    {"SUM", 1, kMany, Sum, false, false, true},
    {"SUMIF", 2, 3, SumIf},
    {"SUMIFS", 3, kMany, SumIfs},
    {"SUMPRODUCT", 1, kMany, SumProduct},
    {"T", 1, 1, TextOfValue},
    {"TEXT", 2, 2, Text},
    {"TEXTJOIN", 3, kMany, TextJoin},
    {"TODAY", 0, 0, Today, true},
    {"TRIM", 1, 1, Trim},
    {"TRUE", 0, 0, True},
    {"UPPER", 1, 1, Upper},
    {"VALUE", 1, 1, ValueOf},
    {"VAR", 1, kMany, Var},
    {"VLOOKUP", 3, 4, VLookup},
    {"XLOOKUP", 3, 6, XLookup},
    {"YEAR", 1, 1, Year},
};

}  // namespace

// The name must already be in upper case, as the compiler passes it. The result is the operand of
// a Call op, or -1 for an unknown name.
int32_t FindFunction(std::string_view upperName) {
  auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), upperName,
                             [](const FunctionInfo& f, std::string_view n) { return f.name < n; });
  return it != std::end(kFunctions) && it->name == upperName ? int32_t(it - std::begin(kFunctions)) : -1;
}

// No bounds test: the index must come from FindFunction and not be -1.
const FunctionInfo& FunctionAt(uint32_t index) { return kFunctions[index]; }

// Passes on stored cells, array elements or the scalar itself; the flag tells f whether the value
// came from a reference. f returns false to stop, and an argument left empty yields no call.
void ForEachArgumentValue(Context& ctx, const Value& arg, const std::function<bool(const Value&, bool)>& f) {
  if (arg.kind == Kind::Reference) {
    for (const Area& area : arg.Areas()) {
      // Returning false ends ForEachStored for this area alone; more carries the stop over to the
      // areas that follow.
      bool more = true;
      ctx.ForEachStored(area, [&](int32_t, int32_t, const Value& v) { return more = f(v, true); });
      if (!more) return;
    }
  } else if (arg.kind == Kind::Array) {
    for (const Value& v : arg.array->values)
      if (!f(v, false)) return;
  } else if (arg.kind != Kind::Missing) {
    f(arg, false);
  }
}

}  // namespace spreadsheet::calc
