// The benchmark runner. Logging is switched off so that what is measured is the work of the
// language core, not the terminal.
//
// The allocator keeps the memory it once had: glibc otherwise hands large blocks (a token vector
// of a big document) back to the kernel on every free and page-faults them in again on the next
// run, which would make every lexing run a measurement of the kernel's first-touch cost (about 15
// times the lexer's own work on a 4 MB document). A process that loads repeatedly reaches this
// steady state after its first load.
#include <malloc.h>

#include <climits>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

int main(int argc, char** argv) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    spdlog::set_level(spdlog::level::off);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
