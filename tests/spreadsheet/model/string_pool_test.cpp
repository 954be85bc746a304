// The shared texts: equal plain texts share one id across table growth and block boundaries,
// loaded positions are kept, rich entries are never shared, and views stay valid.
#include "spreadsheet/model/string_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spreadsheet {
namespace {

TEST(StringPool, EqualPlainTextsShareOneIdThroughGrowth) {
  StringPool pool;
  // Enough texts to grow the table many times and fill several blocks; lengths around the
  // hash's eight-byte steps, an empty text, a long one and a text with a zero byte.
  std::vector<std::string> texts = {"", std::string(3u << 20, 'x'), std::string("a\0b", 3)};
  for (int i = 0; i < 200000; ++i) texts.push_back(std::string(size_t(i % 17), 'k') + std::to_string(i));
  std::vector<StringId> ids;
  for (const std::string& t : texts) ids.push_back(pool.intern(t));
  EXPECT_EQ(pool.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(pool.intern(texts[i]), ids[i]) << i;
    ASSERT_EQ(pool.text(ids[i]), texts[i]) << i;
  }
  EXPECT_EQ(pool.size(), texts.size());
  EXPECT_NE(pool.intern(std::string("a\0c", 3)), ids[2]);
}

TEST(StringPool, LoadedPositionsStayAndTheFirstOfEqualEntriesIsShared) {
  StringPool pool;
  EXPECT_EQ(pool.append("North"), 0u);
  EXPECT_EQ(pool.append("North"), 1u);  // a file may hold a text twice
  EXPECT_EQ(pool.intern("North"), 0u);
  StringId rich = pool.addRich(RichText{{{"So", "<rPr><b/></rPr>"}, {"uth", ""}}, ""});
  EXPECT_EQ(pool.text(rich), "South");
  EXPECT_NE(pool.intern("South"), rich);  // a plain text never takes a rich entry
  ASSERT_NE(pool.rich(rich), nullptr);
  EXPECT_EQ(pool.rich(0), nullptr);
}

TEST(StringPool, ImportingFromItselfKeepsTheText) {
  StringPool pool;
  StringId first = pool.intern("kept");
  std::string_view view = pool.text(first);
  for (int i = 0; i < 100000; ++i) pool.intern("filler " + std::to_string(i));
  EXPECT_EQ(view, "kept");  // texts never move
  EXPECT_EQ(pool.importFrom(pool, first), first);
  StringId rich = pool.addRich(RichText{{{"bold", "<rPr><b/></rPr>"}}, ""});
  StringId copy = pool.importFrom(pool, rich);
  EXPECT_NE(copy, rich);
  EXPECT_EQ(pool.text(copy), "bold");
  EXPECT_EQ(*pool.rich(copy), *pool.rich(rich));
}

}  // namespace
}  // namespace spreadsheet
