// Controller exchanges of the ServedArm for a profiler (see ServedArmExchange.h):
// exchange_profile lockstep|bare|step|driven|driven-listeners COUNT runs COUNT lockstep exchanges,
// bare REQ/REP exchanges of the same bytes, steps of the simulation alone (its motor idle) or
// steps with the controller's torque set directly (no signals; without or with the signal
// listeners), after ten of the same to warm up, inside
// profiledRuns. The I/O threads of ZeroMQ do part of the work, so count every thread and take
// the difference of two counts:
//   valgrind --tool=callgrind build-bench/bin/exchange_profile lockstep 1000   (and 3000)
// (instructions of 3000 less those of 1000, over 2000), or collect the calling thread alone:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profiledRuns*' ...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ServedArmExchange.h"

namespace {

template <typename Run>
__attribute__((noinline)) void profiledRuns(Run& run, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i) {
        run.once();
    }
}

template <typename Run>
void warmUpAndProfile(Run& run, unsigned long count)
{
    for (int i = 0; i < 10; ++i) {
        run.once();
    }
    profiledRuns(run, count);
}

// The simulation's step alone, with once() as the exchanges have it.
struct StepOnly {
    void once() { arm.step(); }
    ServedArmExchange::ServedArm arm;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string which = argc == 3 ? argv[1] : "";
    if (which != "lockstep" && which != "bare" && which != "step" && which != "driven" &&
        which != "driven-listeners") {
        std::fprintf(stderr, "usage: exchange_profile lockstep|bare|step|driven|driven-listeners COUNT\n");
        return 2;
    }
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    if (which == "lockstep") {
        ServedArmExchange::LockstepExchange run;
        warmUpAndProfile(run, count);
    } else if (which == "bare") {
        ServedArmExchange::BareExchange run;
        warmUpAndProfile(run, count);
    } else if (which == "driven" || which == "driven-listeners") {
        ServedArmExchange::DrivenStep run(which == "driven-listeners");
        warmUpAndProfile(run, count);
    } else {
        StepOnly run;
        warmUpAndProfile(run, count);
    }
    return 0;
}
