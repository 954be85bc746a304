// FenString: six stateless string functions. Each builds its result in one buffer and copies
// it into the returned String once; the caret position SelStart follows the characters that
// Trim, Filter and Filter1 remove.
//
// SelStart outside the text (negative, or beyond its end) is first clamped to [0, length].
#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "automation/conversion.h"
#include "utility/compare.h"
#include "utility/frame.h"
#include "utility/string/fen_string.h"

namespace corvid {
namespace {

using automation::Failed;
using automation::S_OK;
using automation::VarType;

constexpr size_t kMaxLength = 0x7FFFFFFF;
constexpr int32_t kBinary = corvidBinaryCompare;

// The optional in/out caret position of a call.
class Caret {
 public:
  // Reads the caller's position (absent when null or omitted) and clamps it to the text.
  HRESULT Read(Variant* arg, size_t textLength) {
    if (!arg || arg->IsMissing()) return S_OK;
    int32_t value = 0;
    HRESULT hr = automation::ToInt32(*arg, &value);
    if (Failed(hr)) return hr;
    arg_ = arg;
    position_ = std::min(static_cast<size_t>(std::max(value, 0)), textLength);
    return S_OK;
  }
  size_t Position() const { return position_; }
  void Set(size_t position) { position_ = position; }
  // Writes the position back into the caller's variant (or the storage it refers to).
  void Store() const {
    if (!arg_) return;
    auto value = static_cast<int32_t>(position_);
    if (!arg_->IsByRef()) {
      *arg_ = Variant(value);
      return;
    }
    void* target = arg_->RefTarget();
    switch (automation::BaseType(arg_->Type())) {
      case VarType::I4:
        *static_cast<int32_t*>(target) = value;
        break;
      case VarType::I2:
        *static_cast<int16_t*>(target) = static_cast<int16_t>(value);
        break;
      case VarType::R8:
        *static_cast<double*>(target) = value;
        break;
      case VarType::Variant:
        *static_cast<Variant*>(target) = Variant(value);
        break;
      default:
        *arg_ = Variant(value);
    }
  }

 private:
  Variant* arg_ = nullptr;
  size_t position_ = 0;
};

bool InSet(std::u16string_view set, char16_t unit) { return set.find(unit) != std::u16string_view::npos; }

// Replaces every Search in `text` by `with` with the restart rule of Repl: after a match the
// next search starts behind the inserted text when Search occurs in it, else at its start (so
// the inserted text and what follows may match again). The text is walked once; a window of
// the inserted text and the next units stands in for the text as it then stands.
class Replacer {
 public:
  Replacer(std::u16string_view text, std::u16string_view search, std::u16string_view with, bool ignoreCase)
      : text_(text),
        search_(search),
        with_(with),
        ignoreCase_(ignoreCase),
        restartBehind_(FindSubstring(with, search, false, ignoreCase).has_value()) {}

  // nullopt when the result would be too long to hold.
  std::optional<std::u16string> Run() {
    ReserveFirst();
    size_t from = 0;
    bool insertedPending = false;  // `with_` was just inserted and may start the next match
    while (true) {
      if (insertedPending) {
        std::optional<size_t> q = MatchInInserted(from);
        insertedPending = q.has_value();
        if (!insertedPending) {
          out_.append(with_);
        } else {
          out_.append(with_.substr(0, *q));
          from += search_.size() - (with_.size() - *q);
          if (!Replaced()) return std::nullopt;
          continue;
        }
      }
      std::optional<size_t> p = FindSubstring(text_.substr(from), search_, false, ignoreCase_);
      if (!p) break;
      out_.append(text_.substr(from, *p));
      from += *p + search_.size();
      if (!Replaced()) return std::nullopt;
      if (restartBehind_)
        out_.append(with_);
      else
        insertedPending = true;
    }
    out_.append(text_.substr(from));
    return std::move(out_);
  }

 private:
  // A match that starts inside the freshly inserted text: its position there, or nullopt.
  std::optional<size_t> MatchInInserted(size_t from) {
    window_.assign(with_);
    window_.append(text_.substr(from, search_.size() - 1));
    std::optional<size_t> q = FindSubstring(window_, search_, false, ignoreCase_);
    return q && *q < with_.size() ? q : std::nullopt;
  }
  // Room for growing texts comes in steps of 10 replacements.
  void ReserveFirst() {
    window_.reserve(with_.size() + search_.size());
    if (with_.size() <= search_.size()) return out_.reserve(text_.size());
    step_ = 10 * (with_.size() - search_.size());
    capacity_ = text_.size() + step_;
    out_.reserve(capacity_);
  }
  // Counts one replacement; false when the text would grow beyond what a String holds.
  bool Replaced() {
    ++replacements_;
    if (with_.size() <= search_.size()) return true;
    size_t length = text_.size() + replacements_ * (with_.size() - search_.size());
    if (length > kMaxLength) return false;
    if (length > capacity_) {
      capacity_ += step_;
      out_.reserve(capacity_);
    }
    return true;
  }

  std::u16string_view text_, search_, with_;
  bool ignoreCase_;
  bool restartBehind_;
  std::u16string out_, window_;
  size_t replacements_ = 0, step_ = 0, capacity_ = 0;
};

const automation::TypeInfo& FenStringInfo();

class FenString : public CorvidObject<FenString, IFenString, &FenStringInfo> {
 public:
  HRESULT Trim(const String& Expression, const String& Wchars, corvidTrimType TrimType, Variant* SelStart,
               String* result) override {
    return Guarded("Trim'", corvidErrFail, [&] {
      Caret caret;
      if (HRESULT hr = caret.Read(SelStart, Expression.Length()); Failed(hr)) return hr;
      std::u16string_view text = Expression.View(), set = Wchars.View();
      size_t lead = 0, trail = 0;
      if ((TrimType & corvidTrimL) && !set.empty()) {
        for (; lead < text.size() && InSet(set, text[lead]); ++lead)
          if (caret.Position() > 0) caret.Set(caret.Position() - 1);
      }
      if (TrimType & corvidTrimR) {
        while (trail < text.size() - lead && InSet(set, text[text.size() - 1 - trail])) ++trail;
      }
      *result = Expression.Substr(lead, text.size() - lead - trail);
      caret.Set(std::min(caret.Position(), result->Length()));
      caret.Store();
      return S_OK;
    });
  }

  HRESULT Left(const String& Expression, const String& Delimeter, bool InstrRight, bool IncludeDelimeter,
               bool ReturnExpressionIfNotFound, corvidCompareMethod Compare, String* result) override {
    return Guarded("Left'", corvidErrFail, [&] {
      auto p = FindSubstring(Expression.View(), Delimeter.View(), InstrRight, Compare != 0);
      if (!p) return NotFound(Expression, ReturnExpressionIfNotFound, result);
      *result = Expression.Substr(0, *p + (IncludeDelimeter ? Delimeter.Length() : 0));
      return S_OK;
    });
  }

  HRESULT Right(const String& Expression, const String& Delimeter, bool InstrLeft, bool IncludeDelimeter,
                bool ReturnExpressionIfNotFound, corvidCompareMethod Compare, String* result) override {
    return Guarded("Right'", corvidErrFail, [&] {
      auto p = FindSubstring(Expression.View(), Delimeter.View(), !InstrLeft, Compare != 0);
      if (!p) return NotFound(Expression, ReturnExpressionIfNotFound, result);
      *result = Expression.Substr(*p + (IncludeDelimeter ? 0 : Delimeter.Length()));
      return S_OK;
    });
  }

  HRESULT Repl(const String& Expression, const String& Search, const String& ReplaceWith,
               corvidCompareMethod Compare, String* result) override {
    return Guarded("Repl'", corvidErrOutOfMemory, [&]() -> HRESULT {
      if (Search.IsEmpty()) return *result = Expression.Substr(0), S_OK;
      auto replaced = Replacer(Expression.View(), Search.View(), ReplaceWith.View(), Compare != 0).Run();
      if (!replaced) return corvidErrOutOfMemory;
      *result = String(*replaced);
      return S_OK;
    });
  }

  HRESULT Filter(const String& Expression, const String& Wchars, bool Include, Variant* SelStart,
                 String* result) override {
    return Guarded("Filter'", corvidErrOutOfMemory, [&] {
      Caret caret;
      if (HRESULT hr = caret.Read(SelStart, Expression.Length()); Failed(hr)) return hr;
      std::u16string_view text = Expression.View(), set = Wchars.View();
      std::vector<bool> keep(text.size());
      for (size_t i = 0; i < text.size(); ++i) keep[i] = InSet(set, text[i]) == Include;
      return Finish(text, keep, caret, result);
    });
  }

  HRESULT Filter1(const String& Expression, const String& Wchars, bool Include, bool InstrRight,
                  corvidCompareMethod Compare, Variant* SelStart, String* result) override {
    return Guarded("Filter1'", corvidErrOutOfMemory, [&] {
      Caret caret;
      if (HRESULT hr = caret.Read(SelStart, Expression.Length()); Failed(hr)) return hr;
      std::u16string_view text = Expression.View(), set = Wchars.View();
      std::u16string pool(set);
      std::vector<bool> keep(text.size());
      for (size_t k = 0; k < text.size(); ++k) {
        size_t i = InstrRight ? text.size() - 1 - k : k;
        std::u16string_view unit = text.substr(i, 1);
        if (!FindSubstring(set, unit, false, Compare != 0)) {
          keep[i] = true;
          continue;
        }
        auto inPool = FindSubstring(pool, unit, false, Compare != 0);
        if (inPool) pool.erase(*inPool, 1);
        keep[i] = inPool.has_value() == Include;
      }
      return Finish(text, keep, caret, result);
    });
  }

 private:
  // Runs a member body; an allocation failure becomes `outOfMemory`, and every failure is
  // reported under the member's name.
  template <class Body>
  HRESULT Guarded(const char* member, HRESULT outOfMemory, Body body) {
    HRESULT hr;
    try {
      hr = body();
    } catch (const std::bad_alloc&) {
      hr = outOfMemory;
    }
    return Failed(hr) ? ReportMethodError(CorvidClass::FenString, member, hr) : hr;
  }

  static HRESULT NotFound(const String& expression, bool returnExpression, String* result) {
    *result = returnExpression ? expression : String::EmptyString();
    return S_OK;
  }

  // The kept units in order; the caret moves back by the dropped units before it.
  static HRESULT Finish(std::u16string_view text, const std::vector<bool>& keep, Caret& caret,
                        String* result) {
    std::u16string out;
    out.reserve(text.size());
    size_t droppedBefore = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (keep[i])
        out.push_back(text[i]);
      else if (i < caret.Position())
        ++droppedBefore;
    }
    *result = String(out);
    caret.Set(caret.Position() - droppedBefore);
    caret.Store();
    return S_OK;
  }
};

const automation::TypeInfo& FenStringInfo() {
  using automation::Optional;
  using automation::Required;
  static const automation::TypeInfo info =
      automation::TypeInfoBuilder<IFenString>("IFenString", IFenString::kIID, "IFenString Interface")
          .Method<&IFenString::Trim>(
              "Trim", 1,
              {Required("Expression"), Required("Wchars"), Optional("TrimType", Variant(int32_t{corvidTrim})),
               Optional("SelStart")},
              "Returns a copy of a string without leading and trailing wchars")
          .Method<&IFenString::Left>(
              "Left", 2,
              {Required("Expression"), Required("Delimeter"), Optional("InstrRight", false),
               Optional("IncludeDelimeter", false), Optional("ReturnExpressionIfNotFound", false),
               Optional("Compare", kBinary)},
              "Returns left part of a string from the delimeter")
          .Method<&IFenString::Right>(
              "Right", 3,
              {Required("Expression"), Required("Delimeter"), Optional("InstrLeft", false),
               Optional("IncludeDelimeter", false), Optional("ReturnExpressionIfNotFound", false),
               Optional("Compare", kBinary)},
              "Returns right part of a string from the delimeter")
          .Method<&IFenString::Repl>(
              "Repl", 4,
              {Required("Expression"), Required("Search"), Optional("ReplaceWith", Variant(String())),
               Optional("Compare", kBinary)},
              "Returns a string in which a specified substring has been replaced with another "
              "substring")
          .Method<&IFenString::Filter>(
              "Filter", 5,
              {Required("Expression"), Required("Wchars"), Optional("Include", false), Optional("SelStart")},
              "Returns a copy of a string include/exclude wchars of filter")
          .Method<&IFenString::Filter1>(
              "Filter1", 6,
              {Required("Expression"), Required("Wchars"), Optional("Include", false),
               Optional("InstrRight", false), Optional("Compare", kBinary), Optional("SelStart")},
              "Returns a copy of a string include/exclude (once only) wchars of filter")
          .Build();
  return info;
}

}  // namespace

CORVID_CLASS_SLOT(FenString, kClsidFenString, FenStringInfo, /*aggregatable=*/false,
                  &CreateInstanceOf<FenString>);

}  // namespace corvid
