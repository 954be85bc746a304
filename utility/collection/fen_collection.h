// IFenCollection and IFenCollectionCell: the dual interfaces of FenCollection, the library's
// ordered keyed list, and of FenCollectionCell, the item/data pair its enumerator yields.
//
// Invariants:
//  - An element is a String item (never null once stored) and a Variant data; elements are
//    addressed by 0-based position, by item (a key), or through the current element (Index,
//    -1 when there is none). A collection is unsorted, or sorted ascending or descending by item
//    under its compare mode, optionally refusing repeated items (corvidUnrepeat).
//  - An Index or Before argument is omitted when it is Variant::Missing(); it is a key when it
//    holds a String (also by reference); anything else is a number, coerced to a 32-bit integer
//    as automation clients coerce (halves round to even, numeric text is parsed).
//  - Every member except the small properties (Index, Count, Changed, FindMethod get, Settings)
//    records its HRESULT in Err. A failure installs error information with the description
//    "Method failed:\n\t'CorvidLib.FenCollection.<Member>'" (plus, for some errors, "\n\n-
//    Element not found." or "\n\n- Ambiguous name detected."); put Index fails silently.
//  - Strings and variants that a member returns are the caller's; the collection keeps copies
//    of what it is given (Variant references resolved), except Data_ByRef, which returns a view
//    into the stored data.
//  - Members are declared in slot order; the function table is the early-bound contract.
//
// Example:
//   ComPtr<IFenCollection> c;
//   automation::CreateInstance(kClsidFenCollection, IFenCollection::kIID, c.PutVoid());
//   c->Initialize(corvidSortedAsc, corvidTextCompare);
//   c->Add(String(u"North"), Variant(12), Variant::Missing());
//   bool found = false;
//   c->Find(String(u"north"), -1, -1, &found);          // found, Index 0
//   Variant data;
//   c->get_Data(Variant::Missing(), &data);              // 12, the current element's data
#pragma once

#include "automation/dispatch.h"
#include "automation/string.h"
#include "automation/variant.h"
#include "utility/corvid.h"

namespace corvid {

using automation::HRESULT;
using automation::String;
using automation::Variant;

struct IFenCollection : automation::IDispatch {
  using Base = automation::IDispatch;
  static constexpr Guid kIID = kIidFenCollection;

  /// An enumerator (query it for IEnumVARIANT) over a snapshot of the elements in index order,
  /// each a FenCollectionCell object holding copies of the element's item and data.
  virtual HRESULT get__NewEnum(automation::IUnknown** result) = 0;
  /// Inserts an element and makes it current. Sorted: at its place in the order (before the
  /// equal items under corvidFindFirst, after them under corvidFindLast); unsorted: at the end,
  /// or before the element Before names (a key or a position 0..Count-1; sorted collections
  /// refuse Before). Under corvidUnrepeat an item equal to an existing one is refused with
  /// corvidErrAmbiguousName. An omitted Data is stored as the omitted-argument value itself.
  ///   c->Add(String(u"k"), Variant(1), Variant::Missing());
  virtual HRESULT Add(const String& Item, const Variant& Data, const Variant& Before) = 0;
  /// Removes the element Index names (omitted: the current one); the element that followed it
  /// becomes current (the new last one when it was the last).
  virtual HRESULT Remove(const Variant& Index) = 0;
  /// Removes every element; the order settings stay.
  virtual HRESULT Clear() = 0;
  /// Searches Item among the elements with index Min..Max (-1: no bound) under FindMethod: the
  /// first or the last equal one becomes current. Not found: the current element stays, or,
  /// with corvidMoveIndexIfNotFound (sorted only), Index moves to the insertion point (possibly
  /// Count, with no current element).
  virtual HRESULT Find(const String& Item, int32_t Min, int32_t Max, bool* result) = 0;
  /// The item of the element Index names (omitted: the current one); the element becomes
  /// current.
  virtual HRESULT get_Item(const Variant& Index, String* result) = 0;
  /// Replaces an element's item; in a sorted collection the element moves to its new place,
  /// immediately before the equal element a search reports (data kept, element current).
  virtual HRESULT put_Item(const Variant& Index, const String& Value) = 0;
  /// A copy of the element's data (arrays copied whole, objects gain a reference).
  virtual HRESULT get_Data(const Variant& Index, Variant* result) = 0;
  /// Replaces the element's data by a copy of Value (references resolved).
  virtual HRESULT put_Data(const Variant& Index, const Variant& Value) = 0;
  /// The current element's index, -1 when there is none.
  virtual HRESULT get_Index(int32_t* result) = 0;
  /// Makes element Value current; outside 0..Count-1: corvidErrElementNotFound without error
  /// information, and no current element.
  virtual HRESULT put_Index(int32_t Value) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
  /// Set by every change of the elements; cleared only by the client.
  virtual HRESULT get_Changed(bool* result) = 0;
  virtual HRESULT put_Changed(bool Value) = 0;
  virtual HRESULT get_FindMethod(corvidFindMethod* result) = 0;
  /// corvidFindFirst or corvidFindLast, either with corvidMoveIndexIfNotFound in a sorted
  /// collection; anything else: corvidErrInvalidArguments.
  virtual HRESULT put_FindMethod(corvidFindMethod Value) = 0;
  /// Sets the order (corvidUnsorted, corvidSortedAsc or corvidSortedDesc, each optionally with
  /// corvidUnrepeat) and the compare mode; refused (corvidErrNotImplemented) once the
  /// collection holds two elements or more, unless both values stay the same.
  virtual HRESULT Initialize(corvidOrderMethod Order, corvidCompareMethod Compare) = 0;
  /// The element's data as a by-reference view into the collection (arrays, strings, 4-byte
  /// integers, floats, currency, dates, objects, Booleans, null ...), or a copy for empty values,
  /// 2-byte and 1-byte signed integers. The view is valid while the element exists and its data
  /// is not replaced; writing through it changes the stored data.
  virtual HRESULT get_Data_ByRef(const Variant& Index, Variant* result) = 0;
  /// The HRESULT of the last member call that records one.
  virtual HRESULT get_Err(corvidErrNumber* result) = 0;
  virtual HRESULT put_Err(corvidErrNumber Value) = 0;
  /// Order + compare mode + FindMethod * 65536.
  virtual HRESULT get_Settings(int32_t* result) = 0;
};

/// The class of the enumerator's elements, also creatable on its own. Never fails.
struct IFenCollectionCell : automation::IDispatch {
  using Base = automation::IDispatch;
  static constexpr Guid kIID = kIidFenCollectionCell;

  /// A copy of the item.
  virtual HRESULT get_Item(String* result) = 0;
  /// The item becomes a copy of Value (null: the empty string).
  virtual HRESULT put_Item(const String& Value) = 0;
  /// A copy of the data.
  virtual HRESULT get_Data(Variant* result) = 0;
  /// The data becomes a copy of Value with references resolved.
  virtual HRESULT put_Data(const Variant& Value) = 0;
};

/// The type information (members, dispatch ids, help strings) of the two interfaces.
const automation::TypeInfo& FenCollectionInfo();
const automation::TypeInfo& FenCollectionCellInfo();

}  // namespace corvid
