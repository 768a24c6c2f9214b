#pragma once

#include <string>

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

// Logs at error level the text of the failure that the error stands for (a native or an operator
// that threw, CaughtFailureError), nothing for any other error. Whatever prints errors calls it
// right after the error's line, so that the reason follows its position once.
void logFailureOf(const Error& error);

}  // namespace Quarn
