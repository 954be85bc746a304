// Calculation through the application's members: Calculate computes, manual mode leaves
// values as they were, switching to automatic and saving in automatic mode bring them up to
// date, and the saved file holds the values (read back by openpyxl) with the
// full-recalculation flag only when something could not be computed.
#include <cstdlib>
#include <string>

#include "tests/spreadsheet/app/app_fixture.h"

namespace tarpan::test {
namespace {

constexpr int32_t xlCalculationAutomatic = -4105;
constexpr int32_t xlCalculationManual = -4135;

class CalculateTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    app.Put(u"Calculation", xlCalculationManual);
    Put(1, 1, Variant(2.0));
    Cell(2, 1).Put(u"Formula", String(u"=A1*3"));
  }
  double Number(int row, int col) const { return Cell(row, col).Get(u"Value").Resolved().R8(); }

  // Runs a Python check on the saved file: `expression` sees `ws` (the first sheet read with
  // data_only=True) and `flagged` (whether workbook.xml asks for a full recalculation).
  static bool FileCheck(const std::string& path, const std::string& expression) {
    std::string command = R"py(/usr/bin/python3 -c "
import sys, zipfile
from openpyxl import load_workbook
flagged = b'fullCalcOnLoad' in zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml')
ws = load_workbook(sys.argv[1], data_only=True).worksheets[0]
sys.exit(0 if )py" + expression +
                          "else 1)\" '" + path + "'";
    return std::system(command.c_str()) == 0;
  }

  TempDir dir;
};

TEST_F(CalculateTest, ManualModeLeavesValuesUntilCalculate) {
  app.Call(u"Calculate");
  EXPECT_EQ(Number(2, 1), 6);
  Put(1, 1, Variant(5.0));
  EXPECT_EQ(Number(2, 1), 6);  // as it was
  app.Call(u"Calculate");
  EXPECT_EQ(Number(2, 1), 15);
}

TEST_F(CalculateTest, SwitchingToAutomaticComputesWhatChanged) {
  app.Put(u"Calculation", xlCalculationAutomatic);
  EXPECT_EQ(Number(2, 1), 6);
}

TEST_F(CalculateTest, AutomaticModeReadsCurrentValues) {
  app.Put(u"Calculation", xlCalculationAutomatic);
  Put(1, 1, Variant(10.0));
  EXPECT_EQ(Number(2, 1), 30);
  Cell(3, 1).Put(u"Formula", String(u"=SUM(A1:A2)"));
  EXPECT_EQ(Number(3, 1), 40);
}

TEST_F(CalculateTest, SavingInAutomaticModeWritesCurrentValues) {
  app.Put(u"Calculation", xlCalculationAutomatic);
  Put(1, 1, Variant(4.0));
  Cell(3, 1).Put(u"Formula", String(u"=A2&\" units\""));
  Cell(4, 1).Put(u"Formula", String(u"=A2>10"));
  Cell(5, 1).Put(u"Formula", String(u"=A2/0"));
  std::string path = (dir.Path() / "auto.xlsx").string();
  book.Call(u"SaveAs", String::FromUtf8(path));
  EXPECT_TRUE(FileCheck(path,
                        "not flagged and [ws['A2'].value, ws['A3'].value, ws['A4'].value, ws['A5'].value] == "
                        "[12, '12 units', True, '#DIV/0!'] "));
}

TEST_F(CalculateTest, AFormulaThatCannotBeComputedKeepsTheRecalculationFlag) {
  Cell(3, 1).Put(u"Formula", String(u"=A2+NOSUCHFUNCTION(1)"));
  app.Call(u"Calculate");
  std::string path = (dir.Path() / "unknown.xlsx").string();
  book.Call(u"SaveAs", String::FromUtf8(path));
  EXPECT_TRUE(FileCheck(path, "flagged and ws['A2'].value == 6 and ws['A3'].value is None "));
  EXPECT_EQ(Formula(3, 1), u"=A2+NOSUCHFUNCTION(1)");
}

TEST_F(CalculateTest, SavingInManualModeAfterChangesAsksForRecalculation) {
  app.Call(u"Calculate");
  std::string current = (dir.Path() / "current.xlsx").string();
  book.Call(u"SaveAs", String::FromUtf8(current));
  EXPECT_TRUE(FileCheck(current, "not flagged and ws['A2'].value == 6 "));
  Put(1, 1, Variant(7.0));
  std::string changed = (dir.Path() / "changed.xlsx").string();
  book.Call(u"SaveAs", String::FromUtf8(changed));
  EXPECT_TRUE(FileCheck(changed, "flagged and ws['A2'].value == 6 "));  // values as they were
}

TEST_F(CalculateTest, ProtectingASheetKeepsItsValuesCurrent) {
  // In manual mode a change after Calculate would ask for recalculation; protection is none.
  app.Call(u"Calculate");
  sheet.Call(u"Protect");
  std::string path = (dir.Path() / "protected.xlsx").string();
  book.Call(u"SaveAs", String::FromUtf8(path));
  EXPECT_TRUE(FileCheck(path, "not flagged and ws['A2'].value == 6 "));
}

TEST_F(CalculateTest, ACircularReferenceStillSaves) {
  Cell(3, 1).Put(u"Formula", String(u"=A4+1"));
  Cell(4, 1).Put(u"Formula", String(u"=A3+1"));
  app.Call(u"Calculate");
  EXPECT_EQ(Number(3, 1), 0);
  std::string path = (dir.Path() / "circular.xlsx").string();
  book.Call(u"SaveAs", String::FromUtf8(path));
  EXPECT_TRUE(FileCheck(path, "flagged and ws['A3'].value == 0 and ws['A2'].value == 6 "));
}

}  // namespace
}  // namespace tarpan::test
