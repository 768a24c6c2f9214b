/*
 * Chooses the text for an error by its code from the table in KYNQuarnError.def and leaves codes
 * without a fitting text to the base formatter. Errors with and without a parameter take separate
 * paths, as each needs a different text of the same row.
 */
#include "quarnkyn/KynQuarnErrorFormatter.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "quarnkyn/KYNQuarnError.h"

namespace QuarnKyn {
namespace {

// The table marks a missing text with an empty literal; callers test for null instead.
const char* nullIfEmpty(const char* text) {
    return *text == '\0' ? nullptr : text;
}

}  // namespace

KynQuarnErrorTexts kynQuarnErrorTexts(unsigned long code) {
    switch (code) {
// Expands to one case per table row, so two rows with the same code would not compile.
#define KYN_QUARN_ERROR(Name, Code, Text, WithParameter, Warning) \
    case Code:                                                    \
        return {nullIfEmpty(Text), nullIfEmpty(WithParameter), nullIfEmpty(Warning)};
#include "quarnkyn/KYNQuarnError.def"
    }
    return {};
}

std::string KynQuarnErrorFormatter::visitError(const Quarn::Error& error) {
    const KynQuarnErrorTexts texts = kynQuarnErrorTexts(error.getErrorCode());
    if (texts.text == nullptr) {
        return ErrorFormatter::visitError(error);
    }
    if (texts.warning != nullptr) {
        SPDLOG_WARN("{}", texts.warning);
    }
    return formatMessage(texts.text, error);
}

std::string KynQuarnErrorFormatter::visitStringParameterError(const Quarn::StringParameterError& error) {
    const KynQuarnErrorTexts texts = kynQuarnErrorTexts(error.getErrorCode());
    if (texts.withParameter == nullptr) {
        return ErrorFormatter::visitStringParameterError(error);
    }
    // The pattern comes from the table at run time, hence fmt::runtime; the result then passes
    // through formatMessage like a plain text.
    return formatMessage(fmt::format(fmt::runtime(texts.withParameter), error.getStringParameter()), error);
}

}  // namespace QuarnKyn
