// Workbook recalculation (see calculator.h): the formula nodes, their ordering, the stack
// machine that runs a program, and the operators.
#include "spreadsheet/calc/calculator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <deque>
#include <functional>
#include <span>
#include <unordered_map>

#include "spreadsheet/calc/functions.h"
#include "spreadsheet/calc/program.h"
#include "spreadsheet/model/workbook.h"

namespace spreadsheet::calc {

namespace {

// Recalculates a workbook's formulas and writes the results back as cached values. A formula cell
// becomes a node whose compiled program joins one shared code; a graph of what the formulas read
// orders the nodes, a stack machine runs them, and a last pass stores the results. The steps
// depend on each other: nodes are numbered before they are compiled, and compiled before the graph
// is built. Operators and functions read cells through the calculator, which evaluates a formula
// on demand if it is still pending. The flag poisoned_ marks the running formula as not
// computable, whatever value it returns.
constexpr int kMaxDynamicDepth = 200;

// A node starts Pending and ends as Done, Circular or Failed. Failed comes from compiling or from
// evaluation, Circular from the ordering. Running exists only during Evaluate, so a read that
// meets a Running node has closed a cycle the graph did not show.
enum class State : uint8_t { Pending, Running, Done, Circular, Failed };

// A formula cell. Its program is the range [opBegin, opEnd) of the calculator's shared code,
// its precedents the range [precedentBegin, precedentEnd) of the code's precedents.
struct Node {
  // Rows and columns count from 1, sheets from 0.
  int32_t sheet = 0, row = 0, col = 0;
  uint32_t opBegin = 0, opEnd = 0, precedentBegin = 0, precedentEnd = 0;
  bool subtotal = false;
  State state = State::Pending;
  // Readable by other formulas only when the state is Done or Circular; a Failed node may hold a
  // value here that must not be used.
  Value result;
};

// The formula nodes of one sheet, by formula slot and by column.
struct SheetNodes {
  int32_t first = 0;            // the sheet's first node: nodes are numbered in row order
  std::vector<int32_t> bySlot;  // node index or -1
  std::vector<std::vector<std::pair<int32_t, int32_t>>> byColumn;  // (row, node), rows ascending
};

bool IsFinite(double d) { return std::isfinite(d); }

// Turns an overflow such as 1e308 * 10, or a NaN such as the square root of -1, into #NUM!, so
// that no infinity leaves an arithmetic operator.
Value NumberOrError(double d) { return IsFinite(d) ? Value::Number(d) : Value::Error(ErrorValue::Num); }

Value Arithmetic(OpCode code, const Value& a, const Value& b) {
  double x = 0, y = 0;
  ErrorValue e{};
  // The left operand is converted first and the test stops at the first failure, so with two
  // errors the left one is the result: #N/A + #DIV/0! gives #N/A.
  if (!ToNumber(a, x, e) || !ToNumber(b, y, e)) return Value::Error(e);
  switch (code) {
    case OpCode::Add:
      return NumberOrError(x + y);
    case OpCode::Subtract:
      return NumberOrError(x - y);
    case OpCode::Multiply:
      return NumberOrError(x * y);
    case OpCode::Divide:
      return y == 0 ? Value::Error(ErrorValue::Div0) : NumberOrError(x / y);
    default:  // Power
      // std::pow would give 1 for 0^0 and infinity for 0^-1; the two tests replace these with
      // #NUM! and #DIV/0!. A negative base with a fractional exponent gives NaN and so becomes
      // #NUM! below.
      if (x == 0 && y == 0) return Value::Error(ErrorValue::Num);
      if (x == 0 && y < 0) return Value::Error(ErrorValue::Div0);
      return NumberOrError(std::pow(x, y));
  }
}

Value Compare(OpCode code, const Value& a, const Value& b) {
  // Errors are passed on before comparing, the left one first, so even = and <> never turn an
  // error into TRUE or FALSE.
  if (a.IsError()) return a;
  if (b.IsError()) return b;
  int c = CompareScalars(a, b);
  switch (code) {
    case OpCode::Equal:
      return Value::Boolean(c == 0);
    case OpCode::NotEqual:
      return Value::Boolean(c != 0);
    case OpCode::Less:
      return Value::Boolean(c < 0);
    case OpCode::LessEqual:
      return Value::Boolean(c <= 0);
    case OpCode::Greater:
      return Value::Boolean(c > 0);
    default:
      return Value::Boolean(c >= 0);
  }
}

Value Binary(OpCode code, const Value& a, const Value& b) {
  if (code == OpCode::Concat) {
    std::string x, y;
    ErrorValue e{};
    if (!ToText(a, x, e) || !ToText(b, y, e)) return Value::Error(e);
    return TextResult(x + y);
  }
  // Relies on the comparison codes standing together in OpCode, from Equal to GreaterEqual; a code
  // placed between them would be treated as a comparison.
  if (code >= OpCode::Equal && code <= OpCode::GreaterEqual) return Compare(code, a, b);
  return Arithmetic(code, a, b);
}

Value Unary(OpCode code, const Value& a) {
  // Plus hands its operand back unconverted, so a text stays a text, while negation and percent
  // force a number or give the conversion's error.
  if (code == OpCode::Plus) return a;
  double x = 0;
  ErrorValue e{};
  if (!ToNumber(a, x, e)) return Value::Error(e);
  return Value::Number(code == OpCode::Negate ? -x : x / 100);
}

// Applies an operator element by element when an operand is an array (a 1 x 1 array or a
// scalar stretches over the other; elements outside the smaller array are #N/A).
template <typename F>
Value Elementwise(const Value& a, const Value& b, F f) {
  // Two scalars take the direct path, which keeps ordinary formulas from allocating an array.
  if (a.kind != Kind::Array && b.kind != Kind::Array) return f(a, b);
  auto dims = [](const Value& v) {
    return v.kind == Kind::Array ? std::pair{v.array->rows, v.array->cols} : std::pair{1, 1};
  };
  auto [ar, ac] = dims(a);
  auto [br, bc] = dims(b);
  // The result takes the larger size in each direction: a 1 x 3 row plus a 2 x 1 column gives 2 x
  // 3.
  int32_t rows = std::max(ar, br), cols = std::max(ac, bc);
  auto element = [](const Value& v, int32_t r, int32_t c, int32_t vr, int32_t vc) {
    if (v.kind != Kind::Array) return v;
    // A single row repeats downwards and a single column to the right, also when the other
    // dimension is larger than 1. For a 2 x 2 array beside a 3 x 1 column, the third row lies
    // outside the first operand and yields #N/A there.
    if (vr == 1) r = 0;
    if (vc == 1) c = 0;
    return r < vr && c < vc ? v.array->At(r, c) : Value::Error(ErrorValue::NA);
  };
  std::vector<Value> out;
  out.reserve(size_t(rows) * size_t(cols));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) out.push_back(f(element(a, r, c, ar, ac), element(b, r, c, br, bc)));
  return MakeArray(rows, cols, std::move(out));
}

// What a cell shows of a formula's value: an empty value is 0, a number too large for the
// cell (an overflow on the way) is #NUM!.
Value ToCellResult(Value v) {
  if (v.kind == Kind::Empty || v.kind == Kind::Missing) return Value::Number(0);
  if (v.kind == Kind::Number && !std::isfinite(v.number)) return Value::Error(ErrorValue::Num);
  return v;
}

// Expects a value that went through ToCellResult, where an empty or missing value has already
// become the number 0.
CachedValue ToCached(const Value& v) {
  CachedValue c;
  switch (v.kind) {
    case Kind::Number:
      c.type = CachedValue::Type::Number;
      c.number = v.number;
      break;
    case Kind::Text:
      c.type = CachedValue::Type::Text;
      c.text = v.text;
      break;
    case Kind::Boolean:
      c.type = CachedValue::Type::Boolean;
      c.boolean = v.boolean;
      break;
    case Kind::Error:
      c.type = CachedValue::Type::Error;
      c.error = v.error;
      break;
    default:
      c.type = CachedValue::Type::Number;
      break;
  }
  return c;
}

// True when the cached value already holds the result (then the sheet stays unmodified).
bool SameAsCached(const Value& v, const CachedValue& c) {
  using T = CachedValue::Type;
  // Numbers are compared exactly, without a tolerance, so a change in the last bit counts as a new
  // result. A different type never matches: the text "1" does not equal a cached number 1.
  switch (v.kind) {
    case Kind::Number:
      return c.type == T::Number && c.number == v.number;
    case Kind::Text:
      return c.type == T::Text && c.text == v.text;
    case Kind::Boolean:
      return c.type == T::Boolean && c.boolean == v.boolean;
    case Kind::Error:
      return c.type == T::Error && c.error == v.error;
    default:
      return false;
  }
}

// Serves one calculation. The node numbers, the positions in the shared code and the kept function
// results hold only while the workbook's cells stay as they are, and the shared code and kept
// results are not cleared between runs; both callers therefore use a fresh object.
class Calculator final : public Context {
 public:
  explicit Calculator(Workbook& book) : book_(book) {}

  CalculationResult Run() {
    CollectNodes();
    for (auto& n : nodes_) CompileNode(n);
    for (int32_t i : OrderedNodes()) Evaluate(nodes_[size_t(i)]);
    return Store();
  }

  // Runs the whole workbook first, then the text as a probe node that is not in nodes_. A
  // reference to the probe's own cell therefore reads what the workbook holds there. Missing can
  // only mean that the text did not compile or was not computable, because an ordinary missing
  // result has become 0.
  Value EvaluateText(int32_t sheet, int32_t row, int32_t col, std::string_view text) {
    CollectNodes();
    for (auto& n : nodes_) CompileNode(n);
    for (int32_t i : OrderedNodes()) Evaluate(nodes_[size_t(i)]);
    Node probe;
    probe.sheet = sheet;
    probe.row = row;
    probe.col = col;
    CompileFailure failure{};
    if (!Compile(text, book_, sheet, scratch_, failure)) return Value::Missing();
    Append(probe);
    Evaluate(probe);
    return probe.state == State::Done ? probe.result : Value::Missing();
  }

  // ----- Context
  Value CellAt(int32_t sheet, int32_t row, int32_t col) override {
    const Worksheet& ws = book_.sheet(size_t(sheet));
    const Cell* c = ws.cell(row, col);
    return c ? ValueOf(sheet, ws, *c) : Value{};
  }

  void ForEachStored(const Area& area,
                     const std::function<bool(int32_t, int32_t, const Value&)>& f) override {
    const Worksheet& ws = book_.sheet(size_t(area.sheet));
    // Cuts a whole-column area such as B:B at the last stored row, so that the walk does not run
    // to the end of the sheet.
    int32_t last = std::min(area.row2, int32_t(ws.lastRow()));
    for (int32_t r = area.row1; r <= last; ++r) {
      const auto& cells = ws.row(r)->cells;
      // The binary search needs the cells of a row sorted by column; it skips what lies left of
      // the area, and the loop stops at the first cell right of it.
      auto it = std::lower_bound(cells.begin(), cells.end(), area.col1,
                                 [](const Cell& c, int32_t col) { return c.col < col; });
      for (; it != cells.end() && it->col <= area.col2; ++it) {
        // Cells stored without a value are not reported, so f sees gaps and must use the row and
        // column it is given. A false return from f ends the whole walk, not just the row.
        if (it->type == CellType::Empty) continue;
        if (!f(r, it->col, ValueOf(area.sheet, ws, *it))) return;
      }
    }
  }

  bool RowHidden(int32_t sheet, int32_t row) const override {
    const Row* r = book_.sheet(size_t(sheet)).row(row);
    return r && r->hidden;
  }

  bool IsSubtotalCell(int32_t sheet, int32_t row, int32_t col) const override {
    const Worksheet& ws = book_.sheet(size_t(sheet));
    const Cell* c = ws.cell(row, col);
    if (!c || c->type != CellType::Formula) return false;
    // The flag was set when the formula was compiled, so the answer needs no evaluation. A formula
    // that failed to compile keeps the default, false.
    int32_t n = NodeOfSlot(sheet, c->formula);
    return n >= 0 && nodes_[size_t(n)].subtotal;
  }

  const Workbook& Book() const override { return book_; }
  // Lets a function give up: the formula that is running ends as Failed even if the function's
  // value is later replaced, for instance by an error handler.
  void NotComputable() override { poisoned_ = true; }

 private:
  // Gives each formula cell of the worksheets a number and fills the lookup tables by slot and by
  // column. Cells must come in row order: Store walks the formulas in the same order and counts
  // along, and NodesIn searches the column lists by row.
  void CollectNodes() {
    nodes_.clear();
    // Sized before the loop, so the reference taken to one sheet's entry stays valid, and a sheet
    // of another kind keeps empty tables in which no node is found.
    sheets_.assign(book_.sheetCount(), {});
    size_t total = 0;
    for (size_t s = 0; s < book_.sheetCount(); ++s) total += book_.sheet(s).formulaCount();
    nodes_.reserve(total);
    for (size_t s = 0; s < book_.sheetCount(); ++s) {
      const Worksheet& ws = book_.sheet(s);
      SheetNodes& sn = sheets_[s];
      sn.first = int32_t(nodes_.size());
      if (ws.kind() != SheetKind::Worksheet) continue;
      ws.forEachCell([&](int row, const Cell& c) {
        if (c.type != CellType::Formula) return;
        // Slots not yet seen are filled with -1, which NodeOfSlot returns as "no node".
        if (c.formula >= sn.bySlot.size()) sn.bySlot.resize(c.formula + 1, -1);
        if (c.col > int(sn.byColumn.size())) sn.byColumn.resize(size_t(c.col));
        int32_t index = int32_t(nodes_.size());
        sn.bySlot[c.formula] = index;
        sn.byColumn[size_t(c.col - 1)].emplace_back(row, index);
        Node& n = nodes_.emplace_back();
        n.sheet = int32_t(s);
        n.row = row;
        n.col = c.col;
      });
    }
  }

  void CompileNode(Node& n) {
    const Worksheet& ws = book_.sheet(size_t(n.sheet));
    const Formula& f = ws.formula(*ws.cell(n.row, n.col));
    CompileFailure failure{};
    // Array and other special formulas are not compiled at all. A failed node keeps empty code and
    // precedent ranges, so it has no outgoing edges, but it still takes its place in the graph and
    // makes the formulas that read it fail.
    if (f.kind == Formula::Kind::Normal && Compile(f.text, book_, n.sheet, scratch_, failure))
      Append(n);
    else
      n.state = State::Failed;
  }

  // Moves the program just compiled into the shared code, its operands and jump targets
  // rebased onto the shared tables, so that 100,000 formulas cost no 100,000 allocations.
  void Append(Node& n) {
    const Program& p = scratch_;
    // The table sizes are taken before anything is appended, since they are the offsets for the
    // new program. With 40 operations already stored, a jump to 5 becomes a jump to 45.
    const auto ops = uint32_t(code_.ops.size()), numbers = uint32_t(code_.numbers.size()),
               texts = uint32_t(code_.texts.size()), areas = uint32_t(code_.areas.size()),
               constants = uint32_t(code_.constants.size());
    for (Op op : p.ops) {
      switch (op.code) {
        case OpCode::Number:
          op.operand += numbers;
          break;
        case OpCode::Text:
          op.operand += texts;
          break;
        case OpCode::Ref:
          op.operand += areas;
          break;
        case OpCode::Constant:
          op.operand += constants;
          break;
        case OpCode::IfFalse:
        case OpCode::Jump:
        case OpCode::JumpUnlessError:
          op.operand += ops;
          break;
        // The remaining codes do not index a moved table: Boolean and Error carry their value in
        // the operand, and Call carries a function number.
        default:
          break;
      }
      code_.ops.push_back(op);
    }
    code_.numbers.insert(code_.numbers.end(), p.numbers.begin(), p.numbers.end());
    code_.texts.insert(code_.texts.end(), p.texts.begin(), p.texts.end());
    code_.areas.insert(code_.areas.end(), p.areas.begin(), p.areas.end());
    code_.constants.insert(code_.constants.end(), p.constants.begin(), p.constants.end());
    n.opBegin = ops;
    n.opEnd = uint32_t(code_.ops.size());
    n.precedentBegin = uint32_t(code_.precedents.size());
    code_.precedents.insert(code_.precedents.end(), p.precedents.begin(), p.precedents.end());
    n.precedentEnd = uint32_t(code_.precedents.size());
    n.subtotal = p.subtotal;
  }

  int32_t NodeOfSlot(int32_t sheet, uint32_t slot) const {
    const auto& bySlot = sheets_[size_t(sheet)].bySlot;
    return slot < bySlot.size() ? bySlot[slot] : -1;
  }

  // Calls f for every formula node inside the area.
  template <typename F>
  void NodesIn(const Area& a, F f) const {
    const auto& byColumn = sheets_[size_t(a.sheet)].byColumn;
    // Columns beyond the last one with a formula are left out, so an area spanning whole rows
    // costs only the columns in use.
    int32_t lastCol = std::min(a.col2, int32_t(byColumn.size()));
    for (int32_t c = a.col1; c <= lastCol; ++c) {
      const auto& column = byColumn[size_t(c - 1)];
      // Node numbers are never negative, so the pair (row1, -1) sorts before any entry of row1 and
      // the search lands on the first formula at or below that row.
      auto it = std::lower_bound(column.begin(), column.end(), std::pair{a.row1, int32_t(-1)});
      for (; it != column.end() && it->first <= a.row2; ++it) f(it->second);
    }
  }

  // The reference graph in compressed rows: formula nodes 0..n-1 point at the formulas they
  // read. A reference to one cell points at that cell's formula; a larger area gets a node of
  // its own (numbered from n, one per distinct area) that points at the formulas inside it,
  // so that many formulas reading one column (=B5/SUM(B:B) on every row) cost one edge each
  // instead of one per cell of the column.
  struct Graph {
    // The edges of node v are targets[offsets[v]] up to targets[offsets[v + 1]]. Offsets {0, 2, 2,
    // 3} describe three nodes with two, no and one edge; the leading 0 is why the size is one less
    // than the number of offsets.
    std::vector<int32_t> offsets{0}, targets;
    size_t Size() const { return offsets.size() - 1; }
    std::span<const int32_t> Edges(size_t v) const {
      return {targets.data() + offsets[v], size_t(offsets[v + 1] - offsets[v])};
    }
  };

  struct AreaHash {
    size_t operator()(const Area& a) const {
      size_t h = size_t(a.sheet);
      // Multiplying before each coordinate is mixed in makes the order count, so areas with
      // swapped rows and columns usually hash apart.
      for (int32_t x : {a.row1, a.col1, a.row2, a.col2}) h = h * 1000003u ^ size_t(x);
      return h;
    }
  };

  // Appends the edges node by node, formulas first and areas after them. One offset must be added
  // per node, even for one without edges, or the later nodes would get their neighbours' edges.
  Graph BuildGraph() const {
    Graph g;
    std::unordered_map<Area, int32_t, AreaHash> areaNodes;
    std::vector<Area> areas;
    const int32_t count = int32_t(nodes_.size());
    for (const Node& n : nodes_) {
      for (uint32_t k = n.precedentBegin; k < n.precedentEnd; ++k) {
        const Area& a = code_.precedents[k];
        if (a.CellCount() == 1) {
          NodesIn(a, [&](int32_t t) { g.targets.push_back(t); });
          continue;
        }
        // The number is fixed before the area is added to the list, so it matches the position at
        // which the second loop writes that area's edges. With 10 formulas the first distinct area
        // is node 10 and the next is 11; a later formula reading the first area again gets 10.
        auto [it, added] = areaNodes.try_emplace(a, count + int32_t(areas.size()));
        if (added) areas.push_back(a);
        g.targets.push_back(it->second);
      }
      g.offsets.push_back(int32_t(g.targets.size()));
    }
    for (const Area& a : areas) {
      NodesIn(a, [&](int32_t t) { g.targets.push_back(t); });
      g.offsets.push_back(int32_t(g.targets.size()));
    }
    return g;
  }

  // Tarjan's strongly connected components, iteratively; components come out precedents
  // first. The formulas of a component of more than one node, or of a formula that reads its
  // own cell, are marked circular.
  std::vector<int32_t> OrderedNodes() {
    const Graph g = BuildGraph();
    const size_t total = g.Size(), count = nodes_.size();
    // index is the visit number, or -1 before the visit; low is the smallest visit number known to
    // be reachable within the open component.
    std::vector<int32_t> index(total, -1), low(total, 0), order, stack;
    std::vector<char> onStack(total, 0);
    std::vector<std::pair<int32_t, size_t>> work;  // (node, next edge)
    order.reserve(count);
    int32_t next = 0;
    auto visit = [&](int32_t v) {
      index[size_t(v)] = low[size_t(v)] = next++;
      stack.push_back(v);
      onStack[size_t(v)] = 1;
      work.emplace_back(v, 0);
    };
    // Starting from formulas is enough, because an area node exists only if some formula points at
    // it.
    for (size_t root = 0; root < count; ++root) {
      if (index[root] >= 0) continue;
      visit(int32_t(root));
      while (!work.empty()) {
        // Copied, not referenced: visit may grow the work list and move its entries. The edge
        // counter is advanced before descending, so that the node resumes at its next edge.
        auto [v, edge] = work.back();
        std::span<const int32_t> edges = g.Edges(size_t(v));
        if (edge < edges.size()) {
          ++work.back().second;
          int32_t w = edges[edge];
          if (index[size_t(w)] < 0)
            visit(w);
          else if (onStack[size_t(w)])
            low[size_t(v)] = std::min(low[size_t(v)], index[size_t(w)]);
          continue;
        }
        // All edges are done, so the node hands its low value to the node it was reached from, as
        // the return from a recursive call would.
        work.pop_back();
        if (!work.empty()) {
          int32_t parent = work.back().first;
          low[size_t(parent)] = std::min(low[size_t(parent)], low[size_t(v)]);
        }
        // A smaller low means the node belongs to a component opened earlier; it stays on the
        // stack until that component's first node closes it.
        if (low[size_t(v)] != index[size_t(v)]) continue;
        size_t from = stack.size();
        do --from;
        while (stack[from] != v);
        // Area nodes count towards the size: =SUM(A1:A3) in A1 forms a component of the formula
        // and its area, hence a cycle. =A1+1 in A1 has a single node and is recognised by its edge
        // to itself.
        bool cycle = stack.size() - from > 1 || std::ranges::find(edges, v) != edges.end();
        for (size_t k = from; k < stack.size(); ++k) {
          int32_t member = stack[k];
          onStack[size_t(member)] = 0;
          if (size_t(member) >= count) continue;  // an area node
          Node& n = nodes_[size_t(member)];
          if (cycle && n.state == State::Pending) {
            n.state = State::Circular;
            // The 0 is set before evaluation starts, so a formula outside the cycle can read it
            // and be computed: with A1 and B1 reading each other, =A1+5 in C1 gives 5.
            n.result = Value::Number(0);
          }
          order.push_back(member);
        }
        stack.resize(from);
      }
    }
    return order;
  }

  // Can be entered again while another formula runs, so position and poison flag are saved and
  // restored around the run. nodes_ does not grow during evaluation, which keeps the reference n
  // valid.
  void Evaluate(Node& n) {
    if (n.state != State::Pending) return;
    n.state = State::Running;
    const Position saved = at;
    bool savedPoisoned = poisoned_;
    at = {n.sheet, n.row, n.col};
    // Starts clean so that the state reflects this formula alone, not a failure the outer formula
    // has already met.
    poisoned_ = false;
    ++depth_;
    Value v = ToCellResult(Scalar(Run(n.opBegin, n.opEnd)));
    --depth_;
    n.state = poisoned_ ? State::Failed : State::Done;
    n.result = std::move(v);
    at = saved;
    // A failure inside also poisons the formula that asked for this value. The outer flag can only
    // gain a failure here, never lose one.
    poisoned_ = savedPoisoned || poisoned_;
  }

  Value ValueOf(int32_t s, const Worksheet& ws, const Cell& c) {
    switch (c.type) {
      case CellType::Number:
        return Value::Number(c.number);
      case CellType::Text:
        return Value::Text(std::string(ws.text(c)));
      case CellType::Boolean:
        return Value::Boolean(c.boolean());
      case CellType::Error:
        return Value::Error(c.error());
      case CellType::Formula:
        return FormulaValue(s, c.formula);
      default:
        return Value{};
    }
  }

  // The one place where a formula reads another formula's result. The #N/A returned in failure
  // cases is a placeholder: the reader is poisoned too, so it fails even if IFERROR replaces the
  // error.
  Value FormulaValue(int32_t s, uint32_t slot) {
    int32_t index = NodeOfSlot(s, slot);
    if (index < 0) {
      poisoned_ = true;
      return Value::Error(ErrorValue::NA);
    }
    Node& n = nodes_[size_t(index)];
    // After the ordering, a node is still pending here only if the graph did not show the
    // reference, as with INDIRECT. The depth limit bounds the recursion: a formula at depth 199
    // may start one at depth 200, which may start no further one. A formula refused for depth
    // stays Pending and is evaluated in its own turn.
    if (n.state == State::Pending && depth_ < kMaxDynamicDepth) Evaluate(n);
    if (n.state == State::Done || n.state == State::Circular) return n.result;
    poisoned_ = true;  // not computable, a cycle met while evaluating, or too deep
    return Value::Error(ErrorValue::NA);
  }

  Value RangeOf(const Value& a, const Value& b) {
    if (a.IsError()) return a;
    if (b.IsError()) return b;
    if (a.kind != Kind::Reference || b.kind != Kind::Reference || a.more || b.more ||
        a.area.sheet != b.area.sheet)
      return Value::Error(ErrorValue::Value);
    // Gives the smallest rectangle around both operands, whatever their order: B2:C3 and A5 give
    // A2:C5.
    return Value::Ref({a.area.sheet, std::min(a.area.row1, b.area.row1), std::min(a.area.col1, b.area.col1),
                       std::max(a.area.row2, b.area.row2), std::max(a.area.col2, b.area.col2)});
  }

  static Value UnionOf(const Value& a, const Value& b) {
    if (a.IsError()) return a;
    if (b.IsError()) return b;
    if (a.kind != Kind::Reference || b.kind != Kind::Reference) return Value::Error(ErrorValue::Value);
    std::vector<Area> rest = a.Areas();
    // The first area stays in the value itself, so it is removed from the list of further ones.
    // Overlapping areas are neither merged nor dropped, and they may lie on different sheets.
    rest.erase(rest.begin());
    for (const Area& x : b.Areas()) rest.push_back(x);
    Value v = Value::Ref(a.area);
    v.more = std::make_shared<const std::vector<Area>>(std::move(rest));
    return v;
  }

  static Value IntersectionOf(const Value& a, const Value& b) {
    if (a.IsError()) return a;
    if (b.IsError()) return b;
    if (a.kind != Kind::Reference || b.kind != Kind::Reference || a.more || b.more)
      return Value::Error(ErrorValue::Value);
    const Area &x = a.area, &y = b.area;
    // The overlap runs from the larger start to the smaller end: A1:C3 and B2:D5 give B2:C3. When
    // a start passes its end, or the sheets differ, the areas share no cell and the result is
    // #NULL!.
    Area r{x.sheet, std::max(x.row1, y.row1), std::max(x.col1, y.col1), std::min(x.row2, y.row2),
           std::min(x.col2, y.col2)};
    if (x.sheet != y.sheet || r.row1 > r.row2 || r.col1 > r.col2) return Value::Error(ErrorValue::Null);
    return Value::Ref(r);
  }

  // Runs one program of the shared code. Its jump targets are positions in that code, not relative
  // to begin, and a complete program leaves exactly one value on the stack.
  Value Run(uint32_t begin, uint32_t end) {
    const Program& p = code_;
    // One stack per evaluation depth, kept for reuse: a nested evaluation (a cell read by a
    // function) must not move the arguments the outer call is looking at.
    if (stacks_.size() <= size_t(depth_)) stacks_.resize(size_t(depth_) + 1);
    std::vector<Value>& stack = stacks_[size_t(depth_)];
    stack.clear();
    auto pop = [&] {
      assert(!stack.empty());
      Value v = std::move(stack.back());
      stack.pop_back();
      return v;
    };
    for (size_t pc = begin; pc < end;) {
      const Op& op = p.ops[pc++];
      switch (op.code) {
        case OpCode::Number:
          stack.push_back(Value::Number(p.numbers[op.operand]));
          break;
        case OpCode::Text:
          stack.push_back(Value::Text(p.texts[op.operand]));
          break;
        case OpCode::Boolean:
          stack.push_back(Value::Boolean(op.operand != 0));
          break;
        case OpCode::Error:
          stack.push_back(Value::Error(ErrorValue(op.operand)));
          break;
        case OpCode::Missing:
          stack.push_back(Value::Missing());
          break;
        case OpCode::Ref:
          stack.push_back(Value::Ref(p.areas[op.operand]));
          break;
        case OpCode::Constant:
          stack.push_back(p.constants[op.operand]);
          break;
        case OpCode::Negate:
        case OpCode::Plus:
        case OpCode::Percent: {
          // A nonzero count asks for the operand's elements instead of a single value. The 0
          // passed beside it only fills the second place of Elementwise, and as a scalar it does
          // not affect the result's size.
          Value a = Operand(pop(), op.count != 0);
          stack.push_back(Elementwise(a, Value::Number(0),
                                      [&](const Value& x, const Value&) { return Unary(op.code, x); }));
          break;
        }
        case OpCode::Range:
        case OpCode::Union:
        case OpCode::Intersect: {
          // The right operand was pushed last, so it is popped first; swapping the two would also
          // change which error wins.
          Value b = pop(), a = pop();
          stack.push_back(op.code == OpCode::Range   ? RangeOf(a, b)
                          : op.code == OpCode::Union ? UnionOf(a, b)
                                                     : IntersectionOf(a, b));
          break;
        }
        case OpCode::Call: {
          // The arguments stay on the stack during the call and are viewed in place. They are
          // removed only after the result has been formed, as the function may read them until it
          // returns.
          std::span<Value> args(stack.data() + stack.size() - op.count, op.count);
          Value result = Call(op.operand, args);
          stack.resize(stack.size() - op.count);
          stack.push_back(std::move(result));
          break;
        }
        case OpCode::IfFalse: {
          Value c = Scalar(pop());
          bool b = false;
          ErrorValue e{};
          // A missing condition counts as false and takes the jump. A condition that cannot be
          // read as a boolean becomes the result of the whole construct.
          if (c.kind != Kind::Missing && !ToBoolean(c, b, e)) {
            stack.push_back(Value::Error(e));
            // Skips both branches. The operation just before the false branch is the jump that
            // ends the true branch, so its operand is the end of the construct: with the false
            // branch at 4 and a jump to 5 at position 3, execution continues at 5.
            pc = p.ops[op.operand - 1].operand;
          } else if (!b) {
            pc = op.operand;
          }
          break;
        }
        case OpCode::Jump:
          pc = op.operand;
          break;
        case OpCode::JumpUnlessError: {
          Value v = Scalar(pop());
          // A value that is kept goes back on the stack and the fallback is jumped over; otherwise
          // it is dropped and the fallback runs next. With a count of 1 only #N/A leads to the
          // fallback, otherwise any error does.
          if (!v.IsError() || (op.count == 1 && v.error != ErrorValue::NA)) {
            stack.push_back(std::move(v));
            pc = op.operand;
          }
          break;
        }
        default: {  // binary operators
          Value b = Operand(pop(), op.count != 0), a = Operand(pop(), op.count != 0);
          stack.push_back(
              Elementwise(a, b, [&](const Value& x, const Value& y) { return Binary(op.code, x, y); }));
          break;
        }
      }
    }
    assert(stack.size() == 1);
    if (stack.empty()) return Value::Error(ErrorValue::Value);
    Value result = std::move(stack.back());
    stack.clear();
    return result;
  }

  // An operator's operand: a scalar (a reference intersected with the formula's row or
  // column), or with `elements` the values of a reference as an array. An area too large to
  // hold as an array makes the formula not computable.
  Value Operand(const Value& v, bool elements) {
    constexpr int64_t kMaxArrayCells = 100000;
    if (!elements || v.kind != Kind::Reference) return elements ? v : Scalar(v);
    if (v.more) return Value::Error(ErrorValue::Value);
    const Area& a = v.area;
    // 400 rows by 250 columns, 100,000 cells, still fit; one more row makes the formula fail
    // instead of filling memory.
    if (a.CellCount() > kMaxArrayCells) {
      poisoned_ = true;
      return Value::Error(ErrorValue::Value);
    }
    std::vector<Value> values;
    values.reserve(size_t(a.CellCount()));
    for (int32_t r = a.row1; r <= a.row2; ++r)
      for (int32_t c = a.col1; c <= a.col2; ++c) values.push_back(CellAt(a.sheet, r, c));
    return MakeArray(a.row2 - a.row1 + 1, a.col2 - a.col1 + 1, std::move(values));
  }

  // Calls a function; a reusable one over large areas is computed once per calculation for
  // the same arguments (its result and whether it read a cell that cannot be computed).
  Value Call(uint32_t function, std::span<Value> args) {
    const FunctionInfo& info = FunctionAt(function);
    std::string key;
    if (!info.reusable || !ReuseKey(function, args, key)) return info.impl(*this, args);
    if (auto it = reused_.find(key); it != reused_.end()) {
      // A kept result brings its failure along; without this, the second formula using an
      // uncomputable range would pass as computed.
      poisoned_ |= it->second.second;
      return it->second.first;
    }
    // The flag is cleared for the call so that what is kept describes the call alone. An earlier
    // failure in the calling formula would otherwise be stored and spread to others using the same
    // arguments.
    bool outer = poisoned_;
    poisoned_ = false;
    Value result = info.impl(*this, args);
    reused_.emplace(std::move(key), std::pair{result, poisoned_});
    poisoned_ = outer || poisoned_;
    return result;
  }

  // The key of a call whose arguments are plain areas and numbers covering at least
  // kReuseCells cells; false for any other call (not worth keeping, or position-dependent).
  static bool ReuseKey(uint32_t function, std::span<const Value> args, std::string& key) {
    // The areas of all arguments add up: A1:A64 qualifies, A1:A63 does not, two areas of 32 cells
    // do.
    constexpr int64_t kReuseCells = 64;
    int64_t cells = 0;
    key.append(reinterpret_cast<const char*>(&function), sizeof function);
    for (const Value& v : args) {
      if (v.kind == Kind::Reference && !v.more) {
        cells += v.area.CellCount();
        // The letters keep the bytes of an area from being taken for those of a number, and the
        // function number at the front separates functions with equal arguments.
        key += 'r';
        key.append(reinterpret_cast<const char*>(&v.area), sizeof v.area);
      } else if (v.kind == Kind::Number) {
        key += 'n';
        key.append(reinterpret_cast<const char*>(&v.number), sizeof v.number);
      } else {
        return false;
      }
    }
    return cells >= kReuseCells;
  }

  // Writes to the workbook only now, after all evaluation, so no formula is computed from a
  // half-updated state. Each node has reached a final state by then, so the three counts add up to
  // the number of formulas.
  CalculationResult Store() {
    CalculationResult result;
    for (size_t s = 0; s < book_.sheetCount(); ++s) {
      Worksheet& ws = book_.sheet(s);
      if (ws.kind() != SheetKind::Worksheet) continue;
      // forEachFormula visits the formulas in the row order CollectNodes numbered them in.
      size_t index = size_t(sheets_[s].first);
      ws.forEachFormula([&](int r, int c, Formula& f) {
        const Node& n = nodes_[index++];
        assert(n.row == r && n.col == c && n.sheet == int32_t(s));
        (void)r, (void)c;
        ++result.formulas;
        result.computed += n.state == State::Done;
        result.circular += n.state == State::Circular;
        result.notComputable += n.state == State::Failed;
        bool valued = n.state == State::Done || n.state == State::Circular;
        // Returning false reports the formula as unchanged. A failed one is unchanged when it had
        // no cached value; otherwise its old value is removed.
        if (valued ? SameAsCached(n.result, f.cached) : f.cached.type == CachedValue::Type::None)
          return false;
        f.cached = valued ? ToCached(n.result) : CachedValue{};
        return true;
      });
    }
    return result;
  }

  Workbook& book_;
  std::vector<Node> nodes_;
  std::vector<SheetNodes> sheets_;
  Program code_;     // the programs of all nodes, one after the other
  Program scratch_;  // the program being compiled
  // Indexed by depth_, which is at least 1 while a program runs.
  std::deque<std::vector<Value>> stacks_;
  std::unordered_map<std::string, std::pair<Value, bool>>
      reused_;  // a deque: growing it keeps the outer stacks in place
  // Kept apart from the error values because an error is a proper result that formulas may handle,
  // while a poisoned formula must not be given any result.
  bool poisoned_ = false;
  int depth_ = 0;
};

}  // namespace

// Reduces any value to a single one. An array gives its first element. A one-column area gives the
// cell in the formula's own row and a one-row area the cell in its own column: a formula in D5
// reading B1:B10 gets B5, while in D20 it gets #VALUE!.
Value Context::Scalar(const Value& v) {
  if (v.kind == Kind::Array)
    return v.array->values.empty() ? Value::Error(ErrorValue::Value) : v.array->At(0, 0);
  if (v.kind != Kind::Reference) return v;
  if (v.more) return Value::Error(ErrorValue::Value);
  const Area& a = v.area;
  // Tested first, so a reference to a single cell works wherever the formula stands.
  if (a.row1 == a.row2 && a.col1 == a.col2) return CellAt(a.sheet, a.row1, a.col1);
  if (a.col1 == a.col2 && at.row >= a.row1 && at.row <= a.row2) return CellAt(a.sheet, at.row, a.col1);
  if (a.row1 == a.row2 && at.col >= a.col1 && at.col <= a.col2) return CellAt(a.sheet, a.row1, at.col);
  return Value::Error(ErrorValue::Value);
}

CalculationResult Calculate(Workbook& book) {
  CalculationResult result = Calculator(book).Run();
  CalcSettings& settings = book.calc();
  // A workbook without formulas is complete too, as 0 equals 0, and loses the flag. One circular
  // formula is enough to set it.
  if (result.Complete()) {
    settings.attributes.erase("fullCalcOnLoad");
  } else {
    settings.present = true;
    settings.attributes.set("fullCalcOnLoad", "1");
  }
  return result;
}

// Each call builds a new Calculator and so evaluates the whole workbook again, which makes it
// costly for many texts in a row.
Value EvaluateFormula(Workbook& book, int32_t sheet, int32_t row, int32_t col, std::string_view a1Formula) {
  return Calculator(book).EvaluateText(sheet, row, col, a1Formula);
}

}  // namespace spreadsheet::calc
