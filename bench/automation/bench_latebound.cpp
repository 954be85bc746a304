// Late-bound calls: a method called by name through LateBound (name lookup every time), and
// the same method through a dispatch id resolved once. Target: under 150 ns per call once the
// name is resolved.
#include <benchmark/benchmark.h>

#include "automation/latebound.h"

namespace {

using namespace automation;

struct IScaler : IDispatch {
  using Base = IDispatch;
  static constexpr Guid kIID = Guid::Parse("{5E1A7C30-2B4D-4F6A-9C1E-7D3B2A1F0E51}");
  virtual HRESULT Scale(double value, int32_t factor, double* result) = 0;
  virtual HRESULT get_Count(int32_t* result) = 0;
};

const TypeInfo& ScalerInfo() {
  static const TypeInfo info =
      TypeInfoBuilder<IScaler>("IScaler", IScaler::kIID)
          .Get<&IScaler::get_Count>("Count", 1)
          .Method<&IScaler::Scale>("Scale", 2, {Required("Value"), Optional("Factor", Variant(1))})
          .Build();
  return info;
}

class Scaler : public Object<Scaler, DispatchImpl<IScaler, &ScalerInfo>> {
 public:
  HRESULT Scale(double value, int32_t factor, double* result) override {
    *result = value * factor;
    return S_OK;
  }
  HRESULT get_Count(int32_t* result) override { return *result = 0, S_OK; }
};

LateBound MakeScaler() { return LateBound(ComPtr<IDispatch>(MakeObject<Scaler>())); }

void CallByName(benchmark::State& state) {
  LateBound scaler = MakeScaler();
  for (auto _ : state) benchmark::DoNotOptimize(scaler.Call(u"Scale", 2.5, 3));
}
BENCHMARK(CallByName);

void ResolveOnceThenInvoke(benchmark::State& state) {
  LateBound scaler = MakeScaler();
  DispId id = DISPID_UNKNOWN;
  if (Failed(scaler.Resolve(u"Scale", &id))) return state.SkipWithError("Scale not found");
  Variant args[] = {Variant(2.5), Variant(3)};
  Variant result;
  for (auto _ : state) {
    scaler.Invoke(id, InvokeKind::Method, args, &result, nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(ResolveOnceThenInvoke);

}  // namespace
