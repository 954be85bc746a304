// The spreadsheet call layer hands each call's failure back as a value: a failed call's value is
// empty, the last-error record stays as it was, and a run of calls kept in one Failure ends with
// the latest failure.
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

TEST_F(XlTest, EachCallFormReturnsItsFailureAndRecordsNothing) {
  XlOutcome got = XlGet(nothing_, u"Rows", 1);
  Result<LateBound> object = XlObject(nothing_, u"Rows", 1);
  const Failure failures[] = {got.failure, object.failure, XlCall(nothing_, u"Select"),
                              XlPut(nothing_, u"Visible", true)};
  for (const Failure& f : failures) {
    EXPECT_TRUE(f.Failed());
    EXPECT_NE(f.number, 0);
    EXPECT_EQ(f.description, String(u"Object variable not set."));
  }
  EXPECT_TRUE(got.value.IsEmpty());
  EXPECT_FALSE(object.value);
  EXPECT_FALSE(LastFailed()) << "nothing is recorded";
}

TEST_F(XlTest, KeepHoldsTheLatestFailureOfARun) {
  Failure latest;
  latest.Keep(Failure{1, String(u"earlier")});
  latest.Keep(Failure{});  // a call that succeeds leaves the failure as it was
  EXPECT_EQ(latest.number, 1);
  EXPECT_EQ(latest.description, String(u"earlier"));
  Variant v = latest.Keep(XlGet(nothing_, u"Rows", 1));
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_NE(latest.number, 1) << "the latest failure wins";
}

TEST_F(XlTest, RecordFailureWritesTheLastErrorRecordOnlyForAFailure) {
  EXPECT_TRUE(RecordFailure(Failure{}).Ok());
  EXPECT_FALSE(LastFailed());
  Status failed = RecordFailure(Failure{1004, String(u"Select method failed")});
  EXPECT_EQ(failed.Number(), 1004);
  EXPECT_EQ(Shared().LastErrDescription, String(u"Select method failed"));
  EXPECT_EQ(RecordFailure(Failure{}).Number(), 1004) << "a success keeps what is recorded";
}

}  // namespace
}  // namespace plover::test
