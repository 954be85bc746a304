// The template model: the three record classes that carry what the engine learns from the
// template and the data between the template scan and the writing of the report.
//
//  - clsTemplateCell: one per grouping level (held by the component's TemplateLevels at the
//    position of its level number): the level's two bands with their attributes, its fields,
//    totals, counters and sort key.
//  - clsTemplateFieldCell: one per field, total or counter cell of the template.
//  - clsDataCell: one per group of records at a level, one per record at the deepest level;
//    the groups form a tree through ChildLevel, rooted in the component's DataCells.
//
// Invariants:
//  - The records are plain objects with public members in their declared order; they live in
//    FenCollection data as IUnknown objects (Variant::UnknownObject) and are read back with
//    From(), which returns nullptr for anything else.
//  - Every list is a FenCollection. The sorted ones (FieldsOnTemplate, TotalsOnTemplate,
//    DFields, HFields, DTotals) are initialised corvidSortedAsc + corvidTextCompare; the counter
//    lists keep the collection defaults. A clsDataCell creates TotalValues and ChildLevel on
//    first use (EnsureTotalValues / EnsureChildLevel).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "automation/unknown.h"
#include "automation/variant.h"
#include "engine/state.h"

namespace plover {

/// The interface through which a record is recognised in a collection's data.
struct IEngineRecord : automation::IUnknown {
  using Base = automation::IUnknown;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0001301}");
};

/// Creates a FenCollection by class id, initialised with `order` and `compare`; nullptr with the
/// failure when it cannot be created.
Result<ComPtr<corvid::IFenCollection>> NewCollection(
    corvid::corvidOrderMethod order = corvid::corvidUnsorted,
    corvid::corvidCompareMethod compare = corvid::corvidBinaryCompare);

template <class Derived>
class EngineRecord : public automation::Object<Derived, IEngineRecord> {
 public:
  /// The record a collection's data holds, or nullptr.
  static Derived* From(const Variant& data) {
    const Variant& v = data.Resolved();
    automation::IUnknown* unknown = v.Type() == automation::VarType::Unknown ? v.UnknownValue()
                                    : v.Type() == automation::VarType::Object
                                        ? static_cast<automation::IUnknown*>(v.ObjectValue())
                                        : nullptr;
    if (!unknown) return nullptr;
    ComPtr<IEngineRecord> record;
    if (automation::Failed(unknown->QueryInterface(IEngineRecord::kIID, record.PutVoid()))) return nullptr;
    Derived* self = dynamic_cast<Derived*>(record.Get());
    return self;  // the collection keeps it alive
  }
  /// The record as collection data.
  Variant AsData() { return Variant::UnknownObject(static_cast<IEngineRecord*>(this)); }
};

class clsTemplateFieldCell : public EngineRecord<clsTemplateFieldCell> {
 public:
  bool IsDown = false;                   // the cell lies in the down band (false: the up band)
  int32_t TemplateArrayRow = 0;          // row of the cell in its band's block, from 1
  int32_t TemplateArrayCol = 0;          // column of the cell in the block, from 1 (its sheet column)
  int32_t DataArrayIndex = 0;            // matched field: its index in the data (or no-table) array's names
                                         // dimension; a global counter: the counter's running value
  String Child;                          // a total: the item, in the next level, of what it sums
  bool IsTotalOfTotal = false;           // a total: it sums a total of the next level
  int32_t TotalMostChildLevelIndex = 0;  // a total: the level whose records' values it sums
  int32_t ChildIndex = 0;                // a matched total: the data-array index of the field it sums
};

class clsTemplateCell : public EngineRecord<clsTemplateCell> {
 public:
  clsTemplateCell();

  int32_t DKeyIndex = -1;                    // the key field's position in DFields (DTotals when
                                             // IsKeyInTotal); -1: no usable key
  String DKeyName;                           // the key field's item in FieldsOnTemplate or TotalsOnTemplate
  bool IsKeyInTotal = false;                 // the key field is a total
  int32_t Ordered = corvid::corvidUnsorted;  // order of the level's groups by key: unsorted, asc or desc
  int32_t UpRow1 = 0;                        // sheet row of the up band's first row
  Variant UpFormula;                         // the up band's cells as a block of R1C1 formula texts
  Variant UpRowHeight;                       // the up band's row heights: one value or an array
  int32_t UpCopyRowsCount = 0;  // template rows from this level's first row to the deepest band's end
  int32_t DownRow1 = 0;         // sheet row of the down band's first row
  Variant DownFormula;          // the down band's cells as a block of R1C1 formula texts
  Variant DownRowHeight;        // the down band's row heights
  String PageBreaks;            // both bands' manual page breaks: "row", tab, "side" pairs
  Variant UpOutlineLevel;       // the up band's outline levels: one value or an array
  Variant DownOutlineLevel;     // the down band's outline levels
  Variant UpShowDetailRow;      // up-band rows collapsed on the template: none, one or an array
  Variant DownShowDetailRow;    // the same for the down band
  ComPtr<corvid::IFenCollection> FieldsOnTemplate;       // every data field cell of the bands
  ComPtr<corvid::IFenCollection> DFields;                // the fields named in the data array
  ComPtr<corvid::IFenCollection> HFields;                // the fields named in the no-table array
  ComPtr<corvid::IFenCollection> TotalsOnTemplate;       // every total cell of the bands
  ComPtr<corvid::IFenCollection> DTotals;                // the totals whose summed field exists below
  ComPtr<corvid::IFenCollection> DefinedCounters;        // every "counter" cell of the bands
  ComPtr<corvid::IFenCollection> DefinedGlobalCounters;  // every "globalcounter" cell of the bands
};

/// Where the values of a level's fields stand in an array: each field's index along the
/// array's field dimension, shared by every cell of the level (a cell adds only its record).
struct FieldPlaces {
  std::vector<int32_t> fields;  // per DFields (or HFields) entry, its DataArrayIndex
  bool columns = false;         // the array holds a record per column, not per row
  /// The (first, second) array index of field `k` of `record`.
  std::array<int32_t, 2> Of(size_t k, int32_t record) const {
    return columns ? std::array<int32_t, 2>{fields[k], record} : std::array<int32_t, 2>{record, fields[k]};
  }
};

class clsDataCell : public EngineRecord<clsDataCell> {
 public:
  /// The record index of the grouping's single pass over no record (no records, or no field
  /// matched): outside every array, so an index pair that holds it reads as an empty value.
  static constexpr int32_t kNoRecord = INT32_MIN;

  int32_t Record = kNoRecord;                  // the data record its field values are read from
  int32_t HeaderRecord = kNoRecord;            // the record of the no-table array it reads
  std::shared_ptr<const FieldPlaces> DData;    // the level's DFields in the data array
  std::shared_ptr<const FieldPlaces> HData;    // the level's HFields in the no-table array
  String KeyValue;                             // a group: the key text its level's groups are ordered by
  ComPtr<corvid::IFenCollection> TotalValues;  // a group: the running sum of each DTotals entry
  ComPtr<corvid::IFenCollection> ChildLevel;   // a group: the groups or records of the next level in it

  /// Creates the lists on first use (unsorted, binary compare; the grouping initialises
  /// ChildLevel's order when it creates it); nullptr with the failure when one cannot be made.
  Result<corvid::IFenCollection*> EnsureTotalValues();
  Result<corvid::IFenCollection*> EnsureChildLevel(corvid::corvidOrderMethod order,
                                                   corvid::corvidCompareMethod compare);
};

}  // namespace plover
