// The fixture of the application's member tests: a private registry with libspreadsheet.so
// registered, an application created by its ProgID through the module's class factory, and a
// new workbook; every call goes late-bound, by name, as the report engine makes it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "automation/component.h"
#include "automation/latebound.h"
#include "automation/safearray.h"
#include "tests/support/support.h"

namespace tarpan::test {

using automation::LateBound;
using automation::String;
using automation::Variant;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(automation::RegisterServerModule(ModulePath("spreadsheet"), false), automation::S_OK);
    app = automation::CreateLateBound(u"Excel.Application");
    book = app.Object(u"Workbooks").Object(u"Add");
    sheet = book.Object(u"Sheets", 1);
  }
  void TearDown() override {
    if (app) app.Call(u"Quit");
  }

  LateBound Cell(int row, int col) const { return sheet.Object(u"Cells", row, col); }
  LateBound Block(int row1, int col1, int row2, int col2) const {
    return sheet.Object(u"Range", Variant(Cell(row1, col1).Ptr()), Variant(Cell(row2, col2).Ptr()));
  }
  void Put(int row, int col, const Variant& v) const { Cell(row, col).Put(u"Value", v); }
  std::u16string Formula(int row, int col) const { return Cell(row, col).Get(u"Formula").Str().ToU16(); }
  std::u16string Text(const Variant& v) const { return v.Resolved().Str().ToU16(); }

  /// A 2-D array of variants counted from 1, rows first.
  static Variant Array(std::initializer_list<std::initializer_list<Variant>> rows) {
    uint32_t cols = rows.size() ? uint32_t(rows.begin()->size()) : 0;
    automation::SafeArray a(automation::VarType::Variant, {{1, uint32_t(rows.size())}, {1, cols}});
    int r = 1;
    for (const auto& row : rows) {
      int c = 1;
      for (const Variant& v : row) a.Put({r, c++}, v);
      ++r;
    }
    return Variant(std::move(a));
  }

  ScopedRegistry registry;
  LateBound app, book, sheet;
};

}  // namespace tarpan::test
