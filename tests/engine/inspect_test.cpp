// IGannetInspect.ChainedKeys: the keys a template lists, a scan failure raised as the template
// check's, a scan that does not stand in for the next run's under TemplateScanOnce, and a
// template the next run finds as it was (its collapsed rows still collapsed).
#include <gmock/gmock.h>

#include "automation/conversion.h"
#include "automation/locale.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::ComPtr;
using automation::LateBound;

class InspectTest : public HandedApplicationTest {
 protected:
  // ChainedKeys of template fixture `fixture`; the HRESULT in `hr`.
  std::string Keys(const char* fixture, HRESULT* hr = nullptr) {
    ComPtr<IGannetInspect> inspect = gannet_.Ptr().As<IGannetInspect>();
    EXPECT_TRUE(inspect);
    ploverFilesStruct files{String(), String(), String(),
                            String::FromUtf8(tarpan::test::FixturePath("templates", fixture).string())};
    String keys;
    HRESULT result = inspect->ChainedKeys(&files, &keys);
    if (hr) *hr = result;
    return keys.ToUtf8();
  }
  automation::ScopedUserLocale english_{"en_US"};
};

TEST_F(InspectTest, ChainedKeysAreTheTemplatesListOrNothing) {
  EXPECT_EQ(Keys("sales.xlsx"), "North, South");
  EXPECT_EQ(Keys("one_level.xlsx"), "");
  HRESULT hr = automation::S_OK;
  Keys("missing_bottom.xlsx", &hr);
  EXPECT_TRUE(automation::Failed(hr));
  EXPECT_EQ(automation::ErrorNumberOf(hr), ploverErrLevelNotFound);
}

TEST_F(InspectTest, TheNextRunScansItsOwnTemplateEvenWhenScanningOnce) {
  ASSERT_EQ(Keys("sales.xlsx"), "North, South");
  Run("one_level.xlsx", Table({{String(u"Name"), String(u"Amount")}, {String(u"a"), Variant(1)}}),
      ploverFlagTemplateScanOnce);
  EXPECT_EQ(Cells(2, 3), (Grid{{"1", "a", "1"}, {"", "", ""}})) << "the list, not the sales report";
}

TEST_F(InspectTest, TheNextRunFindsTheTemplateAsItWas) {
  ASSERT_EQ(Keys("breaks.xlsx"), "North, South");
  EXPECT_EQ(app_.Object(u"Workbooks").Get(u"Count").I4(), 0) << "the template the keys were read from";
  Variant data = Table({{String(u"Region"), String(u"Product"), String(u"Amount")},
                        {String(u"North"), String(u"A"), Variant(10)},
                        {String(u"North"), String(u"B"), Variant(20)},
                        {String(u"South"), String(u"C"), Variant(5)}});
  Run("breaks.xlsx", data, ploverFlagPageBreaks);
  LateBound sheet = ReportSheet();
  for (int32_t row : {5, 8}) EXPECT_FALSE(sheet.Object(u"Rows", row).Get(u"ShowDetail").BoolValue()) << row;
}

}  // namespace
}  // namespace plover::test
