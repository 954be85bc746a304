// IGannetInspect.ChainedKeys: the keys a template lists, a scan failure raised as the template
// check's, and a scan that does not stand in for the next run's under TemplateScanOnce.
#include <gmock/gmock.h>

#include "automation/conversion.h"
#include "automation/locale.h"
#include "engine/plover.h"
#include "tests/engine/engine_fixture.h"

namespace plover::test {
namespace {

using automation::ComPtr;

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

}  // namespace
}  // namespace plover::test
