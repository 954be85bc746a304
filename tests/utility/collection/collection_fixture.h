// Helpers for the FenCollection suites: a fresh collection per test, filling it, reading its
// sequence without moving the current element, and the error information of the last call.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "automation/enumerator.h"
#include "automation/error.h"
#include "utility/collection/collection.h"

namespace corvid::test {

using automation::ComPtr;
using automation::S_OK;
using automation::String;
using automation::Variant;
using automation::VarType;

inline const Variant kMissing = Variant::Missing();

/// The description of the calling thread's error information ("" when none), taken.
inline std::string TakeDescription() {
  auto info = automation::TakeErrorInfo();
  return info ? info->description.ToUtf8() : "";
}

inline std::string Prefixed(const std::string& member) {
  return "Method failed:\n\t'CorvidLib.FenCollection." + member;
}

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { automation::ClearErrorInfo(); }

  void Init(int32_t order, int32_t compare = corvidBinaryCompare) {
    ASSERT_EQ(c->Initialize(static_cast<corvidOrderMethod>(order), static_cast<corvidCompareMethod>(compare)),
              S_OK);
  }
  void SetFindMethod(int32_t method) {
    ASSERT_EQ(c->put_FindMethod(static_cast<corvidFindMethod>(method)), S_OK);
  }
  /// Adds the items in order, each with its position in the list as data.
  void AddAll(std::initializer_list<const char16_t*> items) {
    int32_t n = 0;
    for (const char16_t* item : items) ASSERT_EQ(c->Add(String(item), Variant(n++), kMissing), S_OK);
  }
  /// The items in index order, read through a snapshot (the current element stays).
  std::vector<std::u16string> Items() {
    std::vector<std::u16string> out;
    for (const auto& cell : Cells()) {
      String item;
      cell->get_Item(&item);
      out.push_back(item.ToU16());
    }
    return out;
  }
  /// The data of the elements in index order, as numbers (-1 for other types).
  std::vector<int32_t> Data() {
    std::vector<int32_t> out;
    for (const auto& cell : Cells()) {
      Variant data;
      cell->get_Data(&data);
      out.push_back(data.Type() == VarType::I4 ? data.I4() : -1);
    }
    return out;
  }
  int32_t Index() {
    int32_t i = 0;
    EXPECT_EQ(c->get_Index(&i), S_OK);
    return i;
  }
  int32_t Count() {
    int32_t n = 0;
    EXPECT_EQ(c->get_Count(&n), S_OK);
    return n;
  }
  HRESULT Err() {
    corvidErrNumber e{};
    EXPECT_EQ(c->get_Err(&e), S_OK);
    return e;
  }
  String ItemAt(int32_t i) {
    String s;
    EXPECT_EQ(c->get_Item(Variant(i), &s), S_OK);
    return s;
  }
  bool Find(const char16_t* item, int32_t min = -1, int32_t max = -1) {
    bool found = false;
    EXPECT_EQ(c->Find(String(item), min, max, &found), S_OK);
    return found;
  }
  void ExpectSound() { EXPECT_EQ(c->CheckInvariants(), ""); }

  ComPtr<FenCollection> c = automation::MakeObject<FenCollection>();

 private:
  std::vector<ComPtr<IFenCollectionCell>> Cells() {
    std::vector<ComPtr<IFenCollectionCell>> out;
    ComPtr<automation::IUnknown> unknown;
    EXPECT_EQ(c->get__NewEnum(unknown.Put()), S_OK);
    auto e = unknown.As<automation::IEnumVARIANT>();
    Variant v;
    while (e->Next(1, &v, nullptr) == S_OK)
      out.push_back(ComPtr<automation::IDispatch>(v.ObjectValue()).As<IFenCollectionCell>());
    return out;
  }
};

}  // namespace corvid::test
