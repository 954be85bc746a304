// Shared pieces of the FenArray tests: an IFenArray made through the class table, string
// arrays built from literals and read back in storage order, and the check of a member's
// error information.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/safearray.h"
#include "utility/corvid.h"
#include "utility/frame.h"

namespace corvid::test {

using namespace automation;

/// A string array with the given bounds (first dimension first), elements in storage order.
inline std::unique_ptr<SafeArray> StringArray(std::initializer_list<ArrayBound> bounds,
                                              std::initializer_list<std::u16string> elements) {
  auto array = std::make_unique<SafeArray>(VarType::String, bounds);
  size_t i = 0;
  for (const std::u16string& e : elements) array->Data<String>()[i++] = String(e);
  return array;
}

/// A 1-dim string array counted from `lower`.
inline std::unique_ptr<SafeArray> List(std::initializer_list<std::u16string> elements, int32_t lower = 0) {
  return StringArray({{lower, static_cast<uint32_t>(elements.size())}}, elements);
}

/// The elements in storage order.
inline std::vector<std::u16string> Elements(const SafeArray& array) {
  std::vector<std::u16string> out;
  for (size_t i = 0; i < array.ElementCount(); ++i) out.push_back(array.Data<String>()[i].ToU16());
  return out;
}
inline std::vector<std::u16string> Elements(const Variant& holder) { return Elements(*holder.ArrayValue()); }

/// Expects `hr` to be `expected` with the error information of FenArray's `member`
/// (apostrophe included), and consumes it.
inline void ExpectMethodError(HRESULT hr, HRESULT expected, const std::string& member) {
  EXPECT_EQ(hr, expected);
  std::optional<ErrorInfo> info = TakeErrorInfo();
  ASSERT_TRUE(info.has_value()) << "no error information for " << member;
  EXPECT_EQ(info->description.ToUtf8(), "Method failed:\n\t'CorvidLib.FenArray." + member);
  EXPECT_EQ(info->source.ToUtf8(), "Corvid.FenArray.1");
}

class FenArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<ClassSlot> slot = FindClassSlot(CorvidClass::FenArray);
    ASSERT_TRUE(slot.has_value());
    ASSERT_EQ(slot->create(nullptr, IFenArray::kIID, fen_.PutVoid()), S_OK);
    ClearErrorInfo();
  }
  void TearDown() override { EXPECT_FALSE(TakeErrorInfo().has_value()) << "stray error information"; }

  IFenArray& Fen() { return *fen_; }

 private:
  ComPtr<IFenArray> fen_;
};

}  // namespace corvid::test
