#pragma once

#include <string>

#include "quarn/lang/ErrorFormatter.h"

namespace QuarnKyn {

// Renders every error of a load, the language's and the mapper's alike, as one line
// "<source id>:<line>:<column> <message>". The mapper's codes (KYNQuarnError.h) get their own
// texts; every other code is rendered by the language's formatter.
class KynQuarnErrorFormatter : public Quarn::ErrorFormatter {
public:
    // A code with a text with parameter arrives here only when reported without its parameter:
    // its warning, where it has one (5 and 15 name the missing class), is logged and the text
    // without parameter is used. A code without text of
    // its own (10) renders as "Unknown Error with error code 10".
    std::string visitError(const Quarn::Error& error) override;
    std::string visitStringParameterError(const Quarn::StringParameterError& error) override;
    ~KynQuarnErrorFormatter() override = default;
};

}  // namespace QuarnKyn
