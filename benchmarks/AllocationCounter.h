#pragma once

// Every operator new of the benchmark binary is counted here (a relaxed atomic increment, too
// cheap to disturb the other benchmarks).

namespace Quarn::Benchmarks {

struct AllocationCount {
    unsigned long allocations = 0;
    unsigned long bytes = 0;
};

// The allocations (and bytes asked for) made so far by the whole process.
AllocationCount allocationsSoFar();

}  // namespace Quarn::Benchmarks
