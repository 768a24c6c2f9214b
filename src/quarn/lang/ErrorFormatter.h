#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Error.h"

namespace Quarn {

// Turns one error into one line "<source id>:<line>:<column> <message>". Each visit operation
// builds the message and hands it to formatMessage, so a subclass can change the layout of every
// line, or override a visit operation for codes of its own and pass the rest on.
class ErrorFormatter : public ErrorVisitor {
public:
    std::string visitError(const Error& error) override;
    std::string visitCycleFoundError(const CycleFoundError& error) override;
    std::string visitStringParameterError(const StringParameterError& error) override;
    ~ErrorFormatter() override = default;

    virtual std::string format(Error& error);
    virtual std::string formatMessage(const std::string& message, const Error& error);
};

// How many errors of one source are shown before the rest is summed up in one line.
inline constexpr std::size_t kErrorsShownPerSource = 100;

// The errors as lines for a user to read: each distinct line once; grouped by source id in the
// order the sources first appear; within a source sorted by line, then column (reports at the
// same place keep their order); after `shownPerSource` lines of a source, one line
// "<source id>:<line>:<column> N more errors" at the first error left out. Null entries are
// skipped. The lines are not escaped.
std::vector<std::string> errorLinesForUser(const std::vector<std::shared_ptr<Error>>& errors,
                                           ErrorFormatter& formatter,
                                           std::size_t shownPerSource = kErrorsShownPerSource);

}  // namespace Quarn
