// Reading a sheet's used range in one Range.Value call.
#include "cli/xlsx_reader.h"

#include "automation/error.h"
#include "automation/safearray.h"
#include "cli/errors.h"

namespace tarpan::cli {

namespace {

using automation::AutomationError;
using automation::LateBound;
using automation::SafeArray;
using automation::String;
using automation::Variant;

// The application gives a range of several cells as a two-dimensional array but a single cell as a
// plain value, so a sheet with one used cell takes the non-array branch and becomes a 1 by 1
// table.
Table FromValue(const Variant& value) {
  const Variant& v = value.Resolved();
  if (!v.IsArray()) {
    Table one(1, 1);
    one.At(0, 0) = v;
    return one;
  }
  const SafeArray& a = *v.ArrayValue();
  Table table(a.Count(1), a.Count(2));
  // The elements lie column by column, the row index running fastest. With 3 rows and 2 columns,
  // row 1 of column 1 (counted from 0) is element 1 + 3 * 1 = 4.
  for (size_t r = 0; r < table.rows; ++r)
    for (size_t c = 0; c < table.columns; ++c) table.At(r, c) = a.ElementAt(r + table.rows * c);
  return table;
}

// The argument false is SaveChanges, so the application neither saves nor asks.
void CloseWithoutSaving(const LateBound& book) {
  try {
    book.Call(u"Close", false);
  } catch (const AutomationError&) {
    // The workbook was only read; a failed close loses nothing.
  }
}

}  // namespace

Table ReadXlsxTable(const LateBound& application, const std::filesystem::path& file,
                    const std::string& sheetName) {
  LateBound book;
  try {
    // The argument left out is UpdateLinks; true is ReadOnly.
    book = application.Object(u"Workbooks")
               .Object(u"Open", String::FromUtf8(file.string()), Variant::Missing(), true);
  } catch (const AutomationError& e) {
    throw InputError(file.string() + ": cannot be opened (" + e.Description().ToUtf8() + ")");
  }
  try {
    LateBound sheet =
        sheetName.empty() ? book.Object(u"Sheets", 1) : book.Object(u"Sheets", String::FromUtf8(sheetName));
    Table table = FromValue(sheet.Object(u"UsedRange").Get(u"Value"));
    // An automation error while closing is swallowed inside the helper, so it can neither discard
    // the table already read nor reach the handler below and close the book twice.
    CloseWithoutSaving(book);
    return table;
  } catch (const AutomationError& e) {
    CloseWithoutSaving(book);
    throw InputError(file.string() + ": " +
                     (sheetName.empty() ? std::string("the first sheet") : "sheet '" + sheetName + "'") +
                     " cannot be read (" + e.Description().ToUtf8() + ")");
  }
}

}  // namespace tarpan::cli
