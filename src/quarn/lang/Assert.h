#pragma once

// Checks of internal invariants: conditions that only a fault of the program itself can break,
// never the input it is given. Input that is wrong gets a diagnostic (an error reported to an
// ErrorReporter, or a std::runtime_error naming what is wrong); a broken invariant throws
// Quarn::InternalError instead, a std::logic_error, so that no handler of input problems takes
// it for one and the message points at the code: "internal error at FILE:LINE: CONDITION (WHY)".
// It throws rather than aborts, so that a host program survives a fault of the library.
#include <stdexcept>

namespace Quarn {

class InternalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace Internal {

[[noreturn]] void failInvariant(const char* condition, const char* file, int line, const char* why);

}  // namespace Internal
}  // namespace Quarn

// QUARN_ASSERT(condition, why): throws Quarn::InternalError when the condition is false. The
// condition is evaluated once, in every build.
#define QUARN_ASSERT(condition, why)                                                                     \
    ((condition) ? static_cast<void>(0)                                                                  \
                 : ::Quarn::Internal::failInvariant(#condition, __FILE__, __LINE__, why))
