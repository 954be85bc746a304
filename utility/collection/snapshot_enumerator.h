// SnapshotEnumerator: an IEnumVARIANT over a fixed array of variants that it shares with its
// clones. The array lives as long as the longest-lived enumerator over it; every enumerator
// has its own position (0 .. size, size meaning the end).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "automation/enumerator.h"
#include "automation/unknown.h"
#include "utility/frame.h"

namespace corvid {

class SnapshotEnumerator : public automation::Object<SnapshotEnumerator, automation::IEnumVARIANT> {
 public:
  using Entries = std::vector<automation::Variant>;

  /// An enumerator at the first entry:
  ///   ComPtr<IEnumVARIANT> e = SnapshotEnumerator::Make(std::make_shared<const Entries>(...));
  static automation::ComPtr<automation::IEnumVARIANT> Make(std::shared_ptr<const Entries> entries,
                                                           size_t position = 0);

  HRESULT Next(uint32_t count, automation::Variant* out, uint32_t* fetched) override;
  HRESULT Skip(uint32_t count) override;
  HRESULT Reset() override;
  HRESULT Clone(automation::IEnumVARIANT** out) override;

 private:
  SnapshotEnumerator(std::shared_ptr<const Entries> entries, size_t position)
      : entries_(std::move(entries)), position_(position) {}

  std::shared_ptr<const Entries> entries_;
  size_t position_;
  ModuleLock moduleLock_;
};

}  // namespace corvid
