// The spreadsheet call layer's two failure forms: a plain call leaves its failure pending (the
// latest wins), XlTry returns its failure and leaves a pending one as it was.
#include <gtest/gtest.h>

#include "engine/spreadsheet/xl.h"
#include "engine/state.h"

namespace plover::test {
namespace {

class XlTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearLastError(); }
  LateBound nothing_;  // a call on an empty object fails like any other call
};

TEST_F(XlTest, APlainCallLeavesItsFailurePending) {
  SetPending(1, String(u"earlier"));
  Variant v = XlGet(nothing_, u"Rows", 1);
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_TRUE(HasPending());
  EXPECT_NE(Shared().PendingNumber, 1) << "the latest failure wins";
}

TEST_F(XlTest, XlTryReturnsItsFailureAndLeavesAPendingOneAsItWas) {
  for (bool earlier : {false, true}) {
    ClearLastError();
    if (earlier) SetPending(1, String(u"earlier"));
    XlOutcome outcome = XlTry(nothing_, u"Rows", 1);
    EXPECT_FALSE(outcome.Ok());
    EXPECT_NE(outcome.number, 0);
    EXPECT_TRUE(outcome.value.IsEmpty());
    EXPECT_EQ(HasPending(), earlier);
    if (earlier) {
      EXPECT_EQ(Shared().PendingDescription, String(u"earlier"));
    }
    EXPECT_FALSE(LastFailed()) << "nothing is recorded";
  }
}

}  // namespace
}  // namespace plover::test
