// The joined-array text: an N-dimensional string array as one self-describing string, and back.
//
// Layout (every number is W uppercase hexadecimal digits, most significant first, zero-padded):
//   W (one digit, 1..8) | D (one digit, 1..F) | the D dimension sizes, last dimension first |
//   for each element in storage order (first index fastest): its length, then its characters.
// W is the fewest digits that hold every dimension size and every element length. Lower bounds
// are not kept: the text always reads back as a zero-based array. An array without elements
// joins to the empty text, and the empty text reads back as a 1-dim array of 0 elements.
//
// Example:
//   a 1-dim array "ab", "", "xyz"  <->  "1132ab03xyz"
#pragma once

#include <memory>
#include <string_view>

#include "automation/hresult.h"
#include "automation/safearray.h"
#include "automation/string.h"

namespace corvid {

using automation::HRESULT;
using automation::SafeArray;
using automation::String;

/// Arrays of more dimensions cannot be joined: D is a single digit.
inline constexpr uint32_t kMaxJoinedDims = 15;

/// The joined text of a string array, allocated once at its exact length. E_INVALIDARG for
/// another element type or more than kMaxJoinedDims dimensions, E_OUTOFMEMORY when the text
/// cannot be allocated. The array is locked while it is read.
HRESULT JoinArray(SafeArray& array, String* text);

/// Rebuilds the zero-based array of a joined text. E_INVALIDARG for a malformed width, count,
/// size or length digit, a one-character text, or a text shorter than its header and sizes
/// require; E_FAIL when the element data is cut short or characters follow the last element;
/// E_OUTOFMEMORY when the array cannot be allocated. On failure *array is left unchanged.
HRESULT SplitJoinedText(std::u16string_view text, std::unique_ptr<SafeArray>* array);

}  // namespace corvid
