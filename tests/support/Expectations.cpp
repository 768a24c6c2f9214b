/*
 * A std::runtime_error that is missing or differently worded is recorded as a non-fatal failure,
 * so the rows after it in a table of error cases still run.
 */
#include "support/Expectations.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace Quarn::Testing {

void expectThrowsMessage(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

void expectRuntimeErrors(std::span<const ErrorCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrowsMessage(c.call, c.message);
    }
}

}  // namespace Quarn::Testing
