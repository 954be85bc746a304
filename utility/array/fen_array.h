// IFenArray: the dual interface of FenArray, a stateless class of functions on arrays of
// strings: the self-describing joined text of an N-dimensional array and back (JoinEx,
// SplitEx), four sorts, a binary search and the removal of repeats over the records of a
// 1- or 2-dim array, and the dimension count of any array.
//
// Invariants:
//  - Array arguments are Variants holding a string array directly or by reference
//    (Variant::Reference(VarType::Array | VarType::String, &array)); Sort and Unrepeat change
//    the array in place, so an early-bound caller passes the variant that holds it.
//  - A record is one element of a 1-dim array, or one column of a 2-dim array a(row, column)
//    keyed by the row RowIndex (in the array's own row numbering; 0 for a 1-dim array).
//    MinColIndex, MaxColIndex and OutColIndex number records as the array's last dimension
//    does; omitted (Missing) Min/Max mean the first and the last record.
//  - Compare is a corvidCompareMethod passed to CompareStrings as it is.
//  - A failing member reports "Method failed:\n\t'CorvidLib.FenArray.<member>'" with source
//    "Corvid.FenArray.1"; Sort names the algorithm instead of itself ("HeapSort'" ...).
//
// Example:
//   String text;
//   fen->JoinEx(Variant(SafeArray::Strings(items)), &text);   // "1132ab03xyz" for ab, "", xyz
//   SafeArray* back = nullptr;
//   fen->SplitEx(text, &back);                                // zero-based, caller owns it
#pragma once

#include "automation/dispatch.h"
#include "automation/safearray.h"
#include "automation/string.h"
#include "automation/variant.h"
#include "utility/corvid.h"

namespace corvid {

using automation::HRESULT;
using automation::SafeArray;
using automation::String;
using automation::Variant;

struct IFenArray : automation::IDispatch {
  using Base = automation::IDispatch;
  static constexpr Guid kIID = kIidFenArray;

  /// The joined text of a string array of 1 to 15 dimensions: "1132ab03xyz" for a 1-dim array
  /// "ab", "", "xyz". Empty for an array without elements (or without storage).
  /// corvidErrInvalidArguments for anything but a string array, or more than 15 dimensions.
  virtual HRESULT JoinEx(const Variant& SourceArray, String* result) = 0;

  /// The zero-based string array of a joined text (the caller owns it); the empty text gives a
  /// 1-dim array of 0 elements. corvidErrInvalidArguments for malformed digits, a text of one
  /// character or shorter than its header requires; corvidErrFail when the elements are cut
  /// short or followed by more characters.
  virtual HRESULT SplitEx(const String& SourceString, SafeArray** result) = 0;

  /// Sorts the records from MinColIndex to MaxColIndex by their keys with SortMetod
  /// (corvidHeapSort by default; corvidBubbleSort is the stable one), descending when HiToLo.
  /// corvidErrInvalidArguments for a bad array, RowIndex or range; corvidErrFail when two keys
  /// cannot be compared.
  virtual HRESULT Sort(Variant* SourceArray, int32_t RowIndex, bool HiToLo, corvidCompareMethod Compare,
                       corvidSortMethod SortMetod, const Variant& MinColIndex,
                       const Variant& MaxColIndex) = 0;

  /// Binary search of a range sorted as Sort leaves it (same HiToLo and Compare) for a record
  /// whose key equals What. OutColIndex (optional; nullptr, a variant, or a reference to a
  /// 32-bit number) receives the record's number, or where such a record would be inserted.
  virtual HRESULT Find(const Variant& SortedArray, const String& What, Variant* OutColIndex, int32_t RowIndex,
                       bool HiToLo, corvidCompareMethod Compare, const Variant& MinColIndex,
                       const Variant& MaxColIndex, bool* result) = 0;

  /// Removes the records of the range whose key equals that of their kept predecessor and
  /// shrinks the last dimension, keeping its lower bound; *result says whether any went.
  /// A fixed-size array fails with its resize error, its kept records already moved up.
  virtual HRESULT Unrepeat(Variant* SortedArray, int32_t RowIndex, corvidCompareMethod Compare,
                           const Variant& MinColIndex, const Variant& MaxColIndex, bool* result) = 0;

  /// The number of dimensions of an array of any element type (0 for an array variable
  /// without storage); corvidErrInvalidArguments for anything that is not an array.
  virtual HRESULT GetDim(const Variant& Array, int32_t* result) = 0;
};

}  // namespace corvid
