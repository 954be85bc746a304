// Report output.
#include "engine/output/output.h"

#include <array>
#include <thread>
#include <vector>

#include "automation/conversion.h"
#include "automation/error.h"
#include "automation/message_queue.h"
#include "engine/array_values.h"
#include "engine/collection.h"
#include "engine/gannet.h"
#include "engine/grouping/key_text.h"
#include "engine/output/band_copy.h"
#include "engine/output/report_writer.h"
#include "engine/output/sheet_ranges.h"
#include "engine/spreadsheet/session.h"
#include "engine/template/model.h"
#include "engine/template/scan.h"

namespace plover {

using automation::SafeArray;
using automation::VarType;

namespace {

constexpr int64_t kSheetRows = 1048576;

/// The failure of a report that would need rows beyond the sheet's last.
Failure RowsFit(int64_t lastRow) {
  if (lastRow <= kSheetRows) return {};
  return {ploverErrCheckData,
          String::FromUtf8("The sheet is full: the report needs " + std::to_string(lastRow) +
                           " rows or more, and a sheet has " + std::to_string(kSheetRows) + ".")};
}

std::vector<clsTemplateFieldCell*> CellsOf(corvid::IFenCollection* list, Failure& latest) {
  std::vector<clsTemplateFieldCell*> cells;
  for (int32_t i = 0, n = latest.Keep(CCount(list)); i < n; ++i)
    if (auto* c = clsTemplateFieldCell::From(latest.Keep(CData(list, i)))) cells.push_back(c);
  return cells;
}

/// The data cells of a level's list (nullptr for an entry that holds none), read once.
std::vector<clsDataCell*> RecordsOf(corvid::IFenCollection* list, int32_t count, Failure& latest) {
  std::vector<clsDataCell*> records(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    records[static_cast<size_t>(i)] = clsDataCell::From(latest.Keep(CData(list, i)));
  return records;
}

// The rows recorded as collapsed in a band: nothing, one number or an array.
std::vector<int32_t> RowList(const Variant& rows) {
  const Variant& v = rows.Resolved();
  std::vector<int32_t> out;
  if (v.IsEmpty()) return out;
  if (!v.IsArray()) return {XlInt(v)};
  for (size_t i = 0; i < v.ArrayValue()->ElementCount(); ++i)
    out.push_back(XlInt(v.ArrayValue()->ElementAt(i)));
  return out;
}

// The writing of one level's groups or records. It keeps the latest failure of its calls
// (latest_), tests it where the writing stops at a failure, and hands it to WriteLevel, which
// records it.
class LevelWriter {
 public:
  LevelWriter(Gannet& component, ReportWriter& out, const LateBound& templateSheet, const SafeArray& data,
              const SafeArray* noTable, int32_t level, clsTemplateCell& record)
      : c_(component),
        out_(out),
        st_(component.State()),
        templateSheet_(templateSheet),
        report_(Shared().ReportSheet),
        data_(data),
        noTable_(noTable),
        level_(level),
        r_(record),
        deepest_(latest_.Keep(CCount(st_.TemplateLevels.Get())) - 1),
        columns_(st_.LevelColumn - 1),
        up_(*r_.UpFormula.Resolved().ArrayValue()),
        down_(*r_.DownFormula.Resolved().ArrayValue()),
        nUp_(BandRows(r_.UpFormula)),
        nDown_(BandRows(r_.DownFormula)),
        dFields_(CellsOf(r_.DFields.Get(), latest_)),
        hFields_(CellsOf(r_.HFields.Get(), latest_)),
        totals_(CellsOf(r_.DTotals.Get(), latest_)),
        counters_(CellsOf(r_.DefinedCounters.Get(), latest_)),
        globalCounters_(CellsOf(r_.DefinedGlobalCounters.Get(), latest_)) {}

  void Write(corvid::IFenCollection* cells);
  const Failure& Latest() const { return latest_; }

 private:
  bool Insert() const { return (st_.RunFlags & ploverFlagInsertRows) != 0; }
  SafeArray& BlockOf(const clsTemplateFieldCell& f) { return f.IsDown ? down_ : up_; }
  void Put(const clsTemplateFieldCell& f, const Variant& v) {
    HRESULT hr = BlockOf(f).Put({f.TemplateArrayRow, f.TemplateArrayCol}, v);
    if (automation::Failed(hr)) latest_ = Failure{hr, automation::DescribeHResult(hr)};
  }
  /// False, with the failure kept, when the report would need rows beyond the sheet's last.
  bool Fits(int64_t lastRow) {
    latest_.Keep(RowsFit(lastRow));
    return lastRow <= kSheetRows;
  }
  const Variant& ValueAt(const SafeArray& array, const FieldPlaces* places, int32_t record, size_t k);
  void Fill(const clsDataCell& cell, int32_t counter);
  size_t RowSlot(const clsTemplateFieldCell& f, int32_t total) const;
  void PlanRows(int32_t total);
  void FillRecord(const clsDataCell& cell, int32_t counter, Variant* rows);
  void PutInRows(const clsTemplateFieldCell& f, size_t slot, Variant* rows, Variant&& v);
  void CopyBand(SafeArray& values) const;
  void Prefetch(const std::vector<clsDataCell*>& records, size_t i) const;
  void PrefetchValues(const clsDataCell& cell, bool texts) const;
  void FillTotals(const clsDataCell& cell);
  void AppendPageBreaks(int32_t headRow, bool deepestBand);
  void CopyHead();
  void SetValue(const LateBound& range, SafeArray& block);
  void WriteLeftOut(corvid::IFenCollection* cells);
  void WriteDeepest(corvid::IFenCollection* cells);
  void WriteUpper(corvid::IFenCollection* cells);
  bool WriteGroup(clsDataCell& group, int32_t counter);
  void WriteBandsAhead();
  void WriteHeadAndFoot(int32_t headRow);
  ComPtr<corvid::IFenCollection> OrderList(corvid::IFenCollection* cells);

  Failure latest_;  // declared first: the member initialisers below keep their failures in it
  Gannet& c_;
  ReportWriter& out_;
  GannetState& st_;
  const LateBound& templateSheet_;
  const LateBound& report_;
  const SafeArray& data_;
  const SafeArray* noTable_;
  int32_t level_;
  clsTemplateCell& r_;
  int32_t deepest_;
  int32_t columns_;
  SafeArray up_, down_;
  int32_t nUp_, nDown_;
  std::vector<clsTemplateFieldCell*> dFields_, hFields_, totals_, counters_, globalCounters_;
  Variant scratch_;  // holds a value read from an array that is not of Variants
  // A deepest record's rows (PlanRows): where each counter and field goes, as its cell's offset
  // in the first record's rows of the values block (kOutsideBand: Put into its band instead),
  // and the band cells that no counter or field covers, each with its offset in up_.
  static constexpr size_t kOutsideBand = SIZE_MAX;
  std::vector<size_t> counterSlots_, globalCounterSlots_, dFieldSlots_, hFieldSlots_;
  struct BandCell {
    size_t from, slot;
  };
  std::vector<BandCell> bandCells_;
};

const Variant& LevelWriter::ValueAt(const SafeArray& array, const FieldPlaces* places, int32_t record,
                                    size_t k) {
  if (!places || k >= places->fields.size()) return NoValue();
  const std::array<int32_t, 2> pair = places->Of(k, record);
  if (pair[0] == clsDataCell::kNoRecord || pair[1] == clsDataCell::kNoRecord) return NoValue();
  size_t offset = 0;
  HRESULT hr = array.OffsetOf({pair[0], pair[1]}, &offset);
  if (automation::Failed(hr)) {
    latest_ = Failure{hr, automation::DescribeHResult(hr)};
    return NoValue();
  }
  return ElementRef(array, offset, scratch_);
}

void LevelWriter::Fill(const clsDataCell& cell, int32_t counter) {
  for (clsTemplateFieldCell* f : counters_) Put(*f, Variant(counter));
  for (clsTemplateFieldCell* f : globalCounters_) Put(*f, Variant(++f->DataArrayIndex));
  for (size_t k = 0; k < dFields_.size(); ++k)
    Put(*dFields_[k], latest_.Keep(FieldValueForCell(ValueAt(data_, cell.DData.get(), cell.Record, k),
                                                     Shared().CellTextLimit)));
  for (size_t k = 0; k < hFields_.size() && noTable_; ++k)
    Put(*hFields_[k],
        latest_.Keep(FieldValueForCell(ValueAt(*noTable_, cell.HData.get(), cell.HeaderRecord, k),
                                       Shared().CellTextLimit)));
}

// The offset of a counter's or field's cell in the first record's rows of a values block of
// `total` rows (the block is stored column by column), or kOutsideBand for a cell outside the
// head band (one of the foot band, which Put writes into it).
size_t LevelWriter::RowSlot(const clsTemplateFieldCell& f, int32_t total) const {
  const bool inBand = !f.IsDown && f.TemplateArrayRow >= 1 && f.TemplateArrayRow <= nUp_ &&
                      f.TemplateArrayCol >= 1 && f.TemplateArrayCol <= columns_;
  if (!inBand) return kOutsideBand;
  return static_cast<size_t>(f.TemplateArrayCol - 1) * static_cast<size_t>(total) +
         static_cast<size_t>(f.TemplateArrayRow - 1);
}

// The places of a deepest record's values in a block of `total` rows. A band cell that a
// counter or field covers is not copied: its value would be overwritten by the record's.
void LevelWriter::PlanRows(int32_t total) {
  std::vector<bool> covered(static_cast<size_t>(nUp_) * static_cast<size_t>(columns_), false);
  auto plan = [&](const std::vector<clsTemplateFieldCell*>& cells, std::vector<size_t>& slots, bool written) {
    slots.clear();
    for (const clsTemplateFieldCell* f : cells) {
      slots.push_back(RowSlot(*f, total));
      if (written && slots.back() != kOutsideBand)
        covered[static_cast<size_t>(f->TemplateArrayRow - 1) * static_cast<size_t>(columns_) +
                static_cast<size_t>(f->TemplateArrayCol - 1)] = true;
    }
  };
  plan(counters_, counterSlots_, true);
  plan(globalCounters_, globalCounterSlots_, true);
  plan(dFields_, dFieldSlots_, true);
  plan(hFields_, hFieldSlots_, noTable_ != nullptr);  // without a no-table array they are not written
  bandCells_.clear();
  for (int32_t row = 1; row <= nUp_; ++row)
    for (int32_t col = 1; col <= columns_; ++col) {
      size_t from = 0;
      if (covered[static_cast<size_t>(row - 1) * static_cast<size_t>(columns_) +
                  static_cast<size_t>(col - 1)] ||
          automation::Failed(up_.OffsetOf({row, col}, &from)))
        continue;
      bandCells_.push_back(
          {from, static_cast<size_t>(col - 1) * static_cast<size_t>(total) + static_cast<size_t>(row - 1)});
    }
}

// Stores a deepest record's value: into its cell of the record's rows, or (a cell outside the
// head band) into its band, as Fill does.
void LevelWriter::PutInRows(const clsTemplateFieldCell& f, size_t slot, Variant* rows, Variant&& v) {
  if (slot == kOutsideBand)
    Put(f, v);
  else
    rows[slot] = std::move(v);
}

// A deepest record, into the values block's rows that `rows` begins (PlanRows): the band cells
// no value covers copied, then its counters and fields put there directly.
void LevelWriter::FillRecord(const clsDataCell& cell, int32_t counter, Variant* rows) {
  const int32_t limit = Shared().CellTextLimit;
  Variant scratch;
  for (const BandCell& b : bandCells_) rows[b.slot] = ElementRef(up_, b.from, scratch).CopyResolved();
  for (size_t k = 0; k < counters_.size(); ++k)
    PutInRows(*counters_[k], counterSlots_[k], rows, Variant(counter));
  for (size_t k = 0; k < globalCounters_.size(); ++k) {
    clsTemplateFieldCell& f = *globalCounters_[k];
    PutInRows(f, globalCounterSlots_[k], rows, Variant(++f.DataArrayIndex));
  }
  for (size_t k = 0; k < dFields_.size(); ++k)
    PutInRows(*dFields_[k], dFieldSlots_[k], rows,
              latest_.Keep(FieldValueForCell(ValueAt(data_, cell.DData.get(), cell.Record, k), limit)));
  for (size_t k = 0; k < hFields_.size() && noTable_; ++k)
    PutInRows(
        *hFields_[k], hFieldSlots_[k], rows,
        latest_.Keep(FieldValueForCell(ValueAt(*noTable_, cell.HData.get(), cell.HeaderRecord, k), limit)));
}

// Records are written in group order, which jumps across the data array and the heap: each
// record's cell, then its values in the array, then their texts are fetched into the cache a
// few records ahead of their use, each step once the one before has arrived.
void LevelWriter::Prefetch(const std::vector<clsDataCell*>& records, size_t i) const {
  constexpr size_t kCellAhead = 24, kValuesAhead = 16, kTextsAhead = 8;
  if (i + kCellAhead < records.size()) __builtin_prefetch(records[i + kCellAhead]);
  if (i + kValuesAhead < records.size() && records[i + kValuesAhead])
    PrefetchValues(*records[i + kValuesAhead], false);
  if (i + kTextsAhead < records.size() && records[i + kTextsAhead])
    PrefetchValues(*records[i + kTextsAhead], true);
}

// The data array's elements of the record's fields, or (`texts`) the texts they hold.
void LevelWriter::PrefetchValues(const clsDataCell& cell, bool texts) const {
  if (!cell.DData || data_.ElementType() != VarType::Variant) return;
  const Variant* elements = data_.Data<Variant>();
  for (size_t k = 0; k < cell.DData->fields.size(); ++k) {
    const std::array<int32_t, 2> pair = cell.DData->Of(k, cell.Record);
    size_t offset = 0;
    if (automation::Failed(data_.OffsetOf({pair[0], pair[1]}, &offset))) continue;
    if (!texts)
      __builtin_prefetch(&elements[offset]);
    else if (elements[offset].Type() == VarType::String)
      __builtin_prefetch(elements[offset].Str().Data());
  }
}

// The head band as it stands, into the first rows of `values`.
void LevelWriter::CopyBand(SafeArray& values) const {
  Variant scratch;
  for (int32_t row = 1; row <= nUp_; ++row)
    for (int32_t col = 1; col <= columns_; ++col) {
      size_t from = 0, to = 0;
      if (automation::Failed(up_.OffsetOf({row, col}, &from)) ||
          automation::Failed(values.OffsetOf({row, col}, &to)))
        continue;
      values.PutElementAt(to, ElementRef(up_, from, scratch));
    }
}

void LevelWriter::FillTotals(const clsDataCell& cell) {
  for (size_t t = 0; t < totals_.size(); ++t) {
    Variant v = latest_.Keep(CData(cell.TotalValues.Get(), static_cast<int32_t>(t)));
    if (v.Resolved().Type() == VarType::Currency) {
      double d = 0;
      automation::ToDouble(v, &d);
      v = Variant(d);
    }
    Put(*totals_[t], v);
  }
}

void LevelWriter::AppendPageBreaks(int32_t headRow, bool deepestBand) {
  std::u16string_view text = r_.PageBreaks.View();
  if (text.empty()) return;
  std::vector<std::u16string_view> pieces;
  for (size_t start = 0;;) {
    size_t tab = text.find(u'\t', start);
    pieces.push_back(text.substr(start, tab == text.npos ? text.npos : tab - start));
    if (tab == text.npos) break;
    start = tab + 1;
  }
  for (size_t j = 0; j < pieces.size(); j += 2) {
    double row = 0;
    HRESULT hr = automation::TextToNumber(pieces[j], &row);
    if (automation::Failed(hr)) {
      latest_ = Failure{hr, automation::DescribeHResult(hr)};
      return;
    }
    bool fromHead = !deepestBand && j + 1 < pieces.size() && pieces[j + 1] == u"0";
    int32_t base = fromHead ? headRow : out_.Row();
    out_.AddPageBreak(static_cast<int32_t>(row) + base);
  }
}

void LevelWriter::CopyHead() {
  if (out_.CopyHeads()) {
    if (clsTemplateCell* head = latest_.Keep(LevelRecord(c_, out_.HeadCopyLevel())))
      CopyTemplateBands(c_, templateSheet_, out_.HeadCopyRow(), *head, out_.HeadCopyLevel(), kHeadMode,
                        latest_);
  }
  out_.HeadCopyDue();
}

void LevelWriter::SetValue(const LateBound& range, SafeArray& block) {
  // By reference: a deepest group's block can hold a whole report's records.
  SafeArray* array = &block;
  latest_.Keep(XlPut(range, u"Value", Variant::Reference(VarType::Array | block.ElementType(), &array)));
}

void LevelWriter::WriteLeftOut(corvid::IFenCollection* cells) {
  if (!Insert()) CopyHead();
  int32_t row = out_.Row();
  if (nUp_ > 0)
    latest_.Keep(XlCall(latest_.Keep(SheetRange(report_, row, 1, row + nUp_ - 1, columns_)), u"Clear"));
  for (int32_t i = 0, n = latest_.Keep(CCount(cells)); i < n; ++i) {
    out_.ProgressStep();
    if (Shared().CancelRequested) return;
  }
}

void LevelWriter::WriteDeepest(corvid::IFenCollection* cells) {
  const int32_t n = nUp_, start = out_.Row();
  const bool hasFields = !dFields_.empty() || !hFields_.empty();
  const int32_t count = latest_.Keep(CCount(cells));
  const int32_t total = hasFields ? count * n : n;
  const bool autoFit = (st_.RunFlags & ploverFlagAutoFitDeepLevel) != 0;
  const bool perRowHeight = r_.UpRowHeight.Resolved().IsArray() && !autoFit;
  const bool oneHeight = !r_.UpRowHeight.Resolved().IsArray() && !autoFit;
  const bool oneOutline = !r_.UpOutlineLevel.Resolved().IsArray();
  if (total < 1 || !Fits(int64_t(start) + total - 1)) return;
  SafeArray values(VarType::Variant,
                   {{1, static_cast<uint32_t>(total)}, {1, static_cast<uint32_t>(columns_)}});
  std::vector<int32_t> collapse;
  if (!hasFields) {
    CopyBand(values);
    AppendPageBreaks(0, true);
    out_.Advance(n);
  } else {
    std::vector<int32_t> collapsedRows = RowList(r_.UpShowDetailRow);
    std::vector<clsDataCell*> records = RecordsOf(cells, count, latest_);
    PlanRows(total);
    Variant* elements = values.Data<Variant>();
    for (int32_t i = 0; i < count; ++i) {
      Prefetch(records, static_cast<size_t>(i));
      clsDataCell* cell = records[static_cast<size_t>(i)];
      if (!cell) continue;
      FillRecord(*cell, i + 1, elements + static_cast<size_t>(i) * static_cast<size_t>(n));
      const int32_t row = out_.Row();
      if (perRowHeight) latest_.Keep(ApplyRowValues(report_, row, n, r_.UpRowHeight, u"RowHeight"));
      if (!oneOutline) latest_.Keep(ApplyRowValues(report_, row, n, r_.UpOutlineLevel, u"OutlineLevel"));
      for (int32_t e : collapsedRows) collapse.push_back(row + e - 1);
      if (Insert() && i > 0) {
        LateBound rows = latest_.Keep(SheetRange(report_, row, 1, row + n - 1, 1));
        latest_.Keep(XlCall(latest_.Keep(XlObject(rows, u"EntireRow")), u"Insert"));
      }
      AppendPageBreaks(0, true);
      out_.Advance(n);
      if (latest_.Failed()) return;
      out_.ProgressStep();
      if (Shared().CancelRequested) return;
    }
  }
  if (!Insert()) CopyHead();
  LateBound block = latest_.Keep(SheetRange(report_, start, 1, start + total - 1, columns_));
  if (hasFields) {
    if (count > 1) {
      LateBound first = latest_.Keep(SheetRange(report_, start, 1, start + n - 1, columns_));
      latest_.Keep(XlCall(first, u"AutoFill", Variant(block.Get()), xlFillFormats));
    }
    LateBound firstColumn = latest_.Keep(SheetRange(report_, start, 1, start + total - 1, 1));
    LateBound firstColumnRows = latest_.Keep(XlObject(firstColumn, u"Rows"));
    if (oneHeight) latest_.Keep(XlPut(firstColumnRows, u"RowHeight", r_.UpRowHeight));
    if (oneOutline && !Insert()) latest_.Keep(XlPut(firstColumnRows, u"OutlineLevel", r_.UpOutlineLevel));
    for (int32_t row : collapse)
      latest_.Keep(XlPut(latest_.Keep(SheetRow(report_, row)), u"ShowDetail", false));
  }
  SetValue(block, values);
  if (autoFit) latest_.Keep(XlCall(latest_.Keep(XlObject(block, u"Rows")), u"AutoFit"));
}

ComPtr<corvid::IFenCollection> LevelWriter::OrderList(corvid::IFenCollection* cells) {
  bool byTotal = r_.DKeyIndex >= 0 && r_.IsKeyInTotal;
  corvid::corvidOrderMethod order =
      r_.DKeyIndex >= 0 ? static_cast<corvid::corvidOrderMethod>(r_.Ordered) : corvid::corvidSortedAsc;
  ComPtr<corvid::IFenCollection> list =
      latest_.Keep(NewCollection(order, byTotal ? corvid::corvidBinaryCompare : corvid::corvidTextCompare));
  for (int32_t i = 0, n = latest_.Keep(CCount(cells)); i < n && list && latest_.Ok(); ++i) {
    clsDataCell* group = clsDataCell::From(latest_.Keep(CData(cells, i)));
    if (!group) continue;
    String item = group->KeyValue;
    if (byTotal) {
      double total = 0;
      automation::ToDouble(latest_.Keep(CData(group->TotalValues.Get(), r_.DKeyIndex)), &total);
      item = automation::NumberToText(total + KeyNumberOffset);
    }
    latest_.Keep(CAdd(list.Get(), item, Variant(i)));
  }
  return list;
}

void LevelWriter::WriteUpper(corvid::IFenCollection* cells) {
  ComPtr<corvid::IFenCollection> order = OrderList(cells);
  if (latest_.Failed()) return;
  for (int32_t p = 0, n = latest_.Keep(CCount(order.Get())); p < n; ++p) {
    int32_t index = XlInt(latest_.Keep(CData(order.Get(), p)));
    clsDataCell* group = clsDataCell::From(latest_.Keep(CData(cells, index)));
    if (!group || latest_.Failed()) return;
    if (!WriteGroup(*group, p + 1)) return;
    // Let the client in: a yield, not a sleep, so that many groups cost no idle time.
    std::this_thread::yield();
    automation::ProcessMessages();
    if (Shared().CancelRequested) return;
  }
}

// One group of an upper level: its head, the nested level, its foot. False at a failure.
bool LevelWriter::WriteGroup(clsDataCell& group, int32_t counter) {
  const bool insertPath = level_ == deepest_ - 1 && Insert();
  out_.TakeDueHead(level_);
  if (!Fits(int64_t(out_.Row()) + nUp_ + nDown_ - 1)) return false;
  Fill(group, counter);
  if (insertPath) WriteBandsAhead();
  const int32_t headRow = out_.Advance(nUp_);
  if (latest_.Failed()) return false;
  // A nested level's failure stays recorded; this group is still finished and written.
  WriteLevel(c_, out_, templateSheet_, group.ChildLevel.Get(), level_ + 1, data_, noTable_).GoOn();
  out_.CopyHeadsFromNowOn();
  AppendPageBreaks(headRow, false);
  FillTotals(group);
  if (!insertPath) CopyTemplateBands(c_, templateSheet_, out_.Row(), r_, level_, kFootMode, latest_);
  WriteHeadAndFoot(headRow);
  out_.Advance(nDown_);
  return latest_.Ok();
}

// Under row insertion, the level just above the deepest writes its head and its foot before
// the records, which are then inserted between them.
void LevelWriter::WriteBandsAhead() {
  CopyHead();
  const int32_t row = out_.Row();
  if (nUp_ > 0) SetValue(latest_.Keep(SheetRange(report_, row, 1, row + nUp_ - 1, columns_)), up_);
  if (nDown_ > 0) {
    int32_t foot = row + r_.DownRow1 - r_.UpRow1;
    SetValue(latest_.Keep(SheetRange(report_, foot, 1, foot + nDown_ - 1, columns_)), down_);
  }
}

// The group's head at `headRow` and its foot at the cursor, with their values and totals, then
// auto-fit and the collapsed rows. Under row insertion the foot written ahead has moved down
// with the records; it is written again where it now stands, now with the group's totals.
void LevelWriter::WriteHeadAndFoot(int32_t headRow) {
  LateBound upRange, downRange;
  if (nUp_ > 0) {
    upRange = latest_.Keep(SheetRange(report_, headRow, 1, headRow + nUp_ - 1, columns_));
    SetValue(upRange, up_);
  }
  if (nDown_ > 0) {
    const int32_t row = out_.Row();
    downRange = latest_.Keep(SheetRange(report_, row, 1, row + nDown_ - 1, columns_));
    SetValue(downRange, down_);
  }
  if (st_.RunFlags & ploverFlagAutoFitNotDeepLevels) {
    if (upRange) latest_.Keep(XlCall(latest_.Keep(XlObject(upRange, u"Rows")), u"AutoFit"));
    if (downRange) latest_.Keep(XlCall(latest_.Keep(XlObject(downRange, u"Rows")), u"AutoFit"));
  }
  if (upRange)
    for (int32_t e : RowList(r_.UpShowDetailRow))
      latest_.Keep(XlPut(latest_.Keep(XlObject(upRange, u"Rows", e)), u"ShowDetail", false));
  if (downRange)
    for (int32_t e : RowList(r_.DownShowDetailRow))
      latest_.Keep(XlPut(latest_.Keep(XlObject(downRange, u"Rows", e)), u"ShowDetail", false));
}

void LevelWriter::Write(corvid::IFenCollection* cells) {
  if (level_ == deepest_ && st_.RemoveDeepestLevel)
    WriteLeftOut(cells);
  else if (level_ == deepest_)
    WriteDeepest(cells);
  else
    WriteUpper(cells);
}

}  // namespace

Result<Variant> FieldValueForCell(const Variant& value, int32_t limit) {
  const Variant& v = value.Resolved();
  if (v.IsNull() || v.IsEmpty()) return {};
  if (v.Type() == VarType::String) {  // the text as it stands, when it needs neither cut nor apostrophe
    const String& text = v.Str();
    if ((limit <= 0 || text.Length() <= static_cast<size_t>(limit)) && (text.IsEmpty() || text[0] != u'='))
      return {Variant(text), {}};
  }
  String text;
  HRESULT hr = automation::ToText(v, &text);
  if (automation::Failed(hr))
    return {Variant(), {automation::ErrorNumberOf(hr), automation::DescribeHResult(hr)}};
  if (limit > 0 && text.Length() > static_cast<size_t>(limit)) text = text.Substr(0, limit);
  if (!text.IsEmpty() && text[0] == u'=') text = String(u"'") + text;
  return {Variant(std::move(text)), {}};
}

Status WriteLevel(Gannet& component, ReportWriter& out, const LateBound& templateSheet,
                  corvid::IFenCollection* cells, int32_t level, const SafeArray& data,
                  const SafeArray* noTable) {
  Result<clsTemplateCell*> record = LevelRecord(component, level);
  if (!record.value || !cells) return RecordFailure(record.failure);
  LevelWriter writer(component, out, templateSheet, data, noTable, level, *record.value);
  writer.Write(cells);
  return RecordFailure(writer.Latest());
}

}  // namespace plover
