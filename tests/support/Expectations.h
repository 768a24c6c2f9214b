#pragma once

// Expectations on the errors a call throws: one call, or a table of calls, each with the exact
// text its std::runtime_error must carry.

#include <functional>
#include <span>
#include <string>

namespace Quarn::Testing {

// Runs the call and expects a std::runtime_error with exactly this text. An exception of another
// type is not caught, so it fails the test as an unexpected exception.
void expectThrowsMessage(const std::function<void()>& call, const std::string& message);

// One row of an error table: what the row tries (shown in the trace), the call and the exact text.
struct ErrorCase {
    std::string name;
    std::function<void()> call;
    std::string message;
};

// Runs every row through expectThrowsMessage, under a trace with the row's name.
void expectRuntimeErrors(std::span<const ErrorCase> cases);

}  // namespace Quarn::Testing
