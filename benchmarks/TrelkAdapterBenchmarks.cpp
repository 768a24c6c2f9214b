// The robot example's ServedArm served in lockstep through the Trelk adapter, beside its parts (see
// ServedArmExchange.h): BM_ServedArmLockstep one whole exchange, BM_ServedArmStep the simulation's
// own step (its motor idle), BM_ServedArmDrivenStep the step with the controller's torque set
// directly (without signals; /1 with the signal listeners), BM_BareExchange a bare REQ/REP pair
// moving the same bytes. The goal: the lockstep exchange at most 1.1 times the bare exchange plus
// the step. The Python examples have their own
// comparison in benchmarks/python_lockstep.py; exchange_profile runs the same exchanges for
// callgrind.
#include <benchmark/benchmark.h>

#include "ServedArmExchange.h"

namespace {

void BM_ServedArmLockstep(benchmark::State& state) {
    ServedArmExchange::LockstepExchange exchange;
    for (auto _ : state) {
        exchange.once();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ServedArmStep(benchmark::State& state) {
    ServedArmExchange::ServedArm arm;
    for (auto _ : state) {
        arm.step();
    }
    state.SetItemsProcessed(state.iterations());
}

// The step the exchange drives, its torque set directly; the argument 1 keeps the signal
// listeners.
void BM_ServedArmDrivenStep(benchmark::State& state) {
    ServedArmExchange::DrivenStep step(state.range(0) != 0);
    for (auto _ : state) {
        step.once();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareExchange(benchmark::State& state) {
    ServedArmExchange::BareExchange exchange;
    for (auto _ : state) {
        exchange.once();
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ServedArmLockstep)->UseRealTime();
BENCHMARK(BM_ServedArmStep)->UseRealTime();
BENCHMARK(BM_ServedArmDrivenStep)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_BareExchange)->UseRealTime();
