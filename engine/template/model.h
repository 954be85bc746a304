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

#include <cstdint>

#include "automation/unknown.h"
#include "automation/variant.h"
#include "engine/state.h"

namespace plover {

/// The interface through which a record is recognised in a collection's data.
struct IEngineRecord : automation::IUnknown {
  using Base = automation::IUnknown;
  static constexpr Guid kIID = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0001301}");
};

/// Creates a FenCollection by class id, initialised with `order` and `compare`; nullptr with a
/// pending failure when it cannot be created.
ComPtr<corvid::IFenCollection> NewCollection(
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
  bool IsDown = false;
  int32_t TemplateArrayRow = 0;
  int32_t TemplateArrayCol = 0;
  int32_t DataArrayIndex = 0;
  String Child;
  bool IsTotalOfTotal = false;
  int32_t TotalMostChildLevelIndex = 0;
  int32_t ChildIndex = 0;
};

class clsTemplateCell : public EngineRecord<clsTemplateCell> {
 public:
  clsTemplateCell();

  int32_t DKeyIndex = -1;
  String DKeyName;
  bool IsKeyInTotal = false;
  int32_t Ordered = corvid::corvidUnsorted;
  int32_t UpRow1 = 0;
  Variant UpFormula;
  Variant UpRowHeight;
  int32_t UpCopyRowsCount = 0;
  int32_t DownRow1 = 0;
  Variant DownFormula;
  Variant DownRowHeight;
  String PageBreaks;
  Variant UpOutlineLevel;
  Variant DownOutlineLevel;
  Variant UpShowDetailRow;
  Variant DownShowDetailRow;
  ComPtr<corvid::IFenCollection> FieldsOnTemplate;
  ComPtr<corvid::IFenCollection> DFields;
  ComPtr<corvid::IFenCollection> HFields;
  ComPtr<corvid::IFenCollection> TotalsOnTemplate;
  ComPtr<corvid::IFenCollection> DTotals;
  ComPtr<corvid::IFenCollection> DefinedCounters;
  ComPtr<corvid::IFenCollection> DefinedGlobalCounters;
};

class clsDataCell : public EngineRecord<clsDataCell> {
 public:
  Variant DIndexes;
  Variant HIndexes;
  String KeyValue;
  ComPtr<corvid::IFenCollection> TotalValues;
  ComPtr<corvid::IFenCollection> ChildLevel;

  /// Creates the lists on first use (unsorted, binary compare; the grouping initialises
  /// ChildLevel's order when it creates it).
  corvid::IFenCollection* EnsureTotalValues();
  corvid::IFenCollection* EnsureChildLevel(corvid::corvidOrderMethod order,
                                           corvid::corvidCompareMethod compare);
};

}  // namespace plover
