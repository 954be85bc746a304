// Sheet names as they appear in formulas: reading a sheet prefix back into the name,
// writing a name as a prefix (quoted only when it must be), and comparing names.
#pragma once

#include <string>
#include <string_view>

namespace spreadsheet::formula {

/// The sheet name of a prefix as the tokenizer delivers it (Token::sheetPrefix):
/// "Sheet1!" -> "Sheet1", "'My ''Sheet'''!" -> "My 'Sheet'". External ("[1]Sheet1") and
/// multi-sheet ("Sheet1:Sheet3") prefixes come back in that written form.
std::string SheetNameOfPrefix(std::string_view prefix);

/// The prefix to put before a reference into `sheetName`: "Sheet1!" or "'My Sheet'!".
/// Quotes whenever the name holds anything but letters, digits and "_", starts with a
/// digit, or could be read as a reference or a boolean.
std::string SheetPrefix(std::string_view sheetName);

/// Sheet names compare without regard to case. Only ASCII letters are folded: names that
/// differ in the case of other letters count as different.
bool SameSheetName(std::string_view a, std::string_view b);

}  // namespace spreadsheet::formula
