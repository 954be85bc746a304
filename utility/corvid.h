// corvid: the public face of the utility library CorvidLib for its clients.
//
// A client (the report engine among them) includes this header but never links corvid: it
// creates the classes by class id or ProgID through the component registry and calls them
// through the interfaces declared here, or late-bound by member name.
//
// Invariants:
//  - The enum values and the identifiers below are part of the library's binary contract and
//    never change.
//  - The enums and ids come first; the interface headers, included at the end, include this
//    header themselves for them, so either may be included first.
//
// Example:
//   ComPtr<corvid::IFenString> s;
//   automation::CreateInstance(corvid::kClsidFenString, &s);   // or by ProgID "Corvid.FenString"
//   String out;
//   s->Left(String(u"a.b"), String(u"."), false, false, false, corvid::corvidBinaryCompare, &out);
#pragma once

#include <cstdint>

#include "automation/guid.h"

namespace corvid {

enum corvidCompareMethod : int32_t {
  corvidBinaryCompare = 0,
  corvidTextCompare = 1,
  corvidDatabaseCompare = 2,
};

enum corvidSortMethod : int32_t {
  corvidBubbleSort = 0,
  corvidHeapSort = 1,
  corvidQuickSort = 2,
  corvidSelectionSort = 3,
};

enum corvidFindMethod : int32_t {
  corvidFindFirst = 1,
  corvidFindLast = 2,
  corvidMoveIndexIfNotFound = 4,
};

enum corvidOrderMethod : int32_t {
  corvidUnsorted = 4,
  corvidSortedAsc = 8,
  corvidSortedDesc = 16,
  corvidUnrepeat = 32,
};

enum corvidTrimType : int32_t {
  corvidTrimL = 1,
  corvidTrimR = 2,
  corvidTrim = 3,
};

/// The HRESULTs the members return (not implemented, unspecified failure, element not found,
/// ambiguous name, invalid argument, out of memory, success).
enum corvidErrNumber : int32_t {
  corvidErrNotImplemented = -2147467263,    // 0x80004001
  corvidErrFail = -2147467259,              // 0x80004005
  corvidErrElementNotFound = -2147319765,   // 0x8002802B
  corvidErrAmbiguousName = -2147319764,     // 0x8002802C
  corvidErrInvalidArguments = -2147024809,  // 0x80070057
  corvidErrOutOfMemory = -2147024882,       // 0x8007000E
  corvidErrOK = 0,
};

using automation::Guid;

/// The type library CorvidLib, version 1.0, locale 0x409.
inline constexpr Guid kLibIdCorvidLib = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000001}");
inline constexpr uint16_t kCorvidLibMajor = 1;
inline constexpr uint16_t kCorvidLibMinor = 0;
inline constexpr uint32_t kCorvidLibLcid = 0x409;

inline constexpr Guid kClsidFenString = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000101}");
inline constexpr Guid kClsidFenCollection = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000102}");
inline constexpr Guid kClsidFenArray = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000103}");
inline constexpr Guid kClsidFenCollectionCell = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000104}");

inline constexpr Guid kIidFenString = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000201}");
inline constexpr Guid kIidFenCollection = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000202}");
inline constexpr Guid kIidFenArray = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000203}");
inline constexpr Guid kIidFenCollectionCell = Guid::Parse("{7E3C1A00-5B2D-4F6E-9A10-C0A1D0000204}");

}  // namespace corvid

#include "utility/array/fen_array.h"
#include "utility/collection/fen_collection.h"
#include "utility/string/fen_string.h"
