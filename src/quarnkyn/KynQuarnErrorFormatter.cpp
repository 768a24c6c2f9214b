#include "quarnkyn/KynQuarnErrorFormatter.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "quarnkyn/KYNQuarnError.h"

namespace QuarnKyn {
namespace {

// The texts of one mapper code; null when the code is not the mapper's or has no such text.
struct CodeTexts {
    const char* text = nullptr;
    const char* withParameter = nullptr;  // "{}" stands for the parameter
    const char* warning = nullptr;        // logged when the code arrives without its parameter
};

const char* nullIfEmpty(const char* text) {
    return *text == '\0' ? nullptr : text;
}

CodeTexts textsOf(unsigned long code) {
    switch (code) {
#define KYN_QUARN_ERROR(Name, Code, Text, WithParameter, Warning) \
    case Code:                                                    \
        return {nullIfEmpty(Text), nullIfEmpty(WithParameter), nullIfEmpty(Warning)};
#include "quarnkyn/KYNQuarnError.def"
    }
    return {};
}

}  // namespace

std::string KynQuarnErrorFormatter::visitError(const Quarn::Error& error) {
    const CodeTexts texts = textsOf(error.getErrorCode());
    if (texts.text == nullptr) {
        return ErrorFormatter::visitError(error);
    }
    if (texts.warning != nullptr) {
        SPDLOG_WARN("{}", texts.warning);
    }
    return formatMessage(texts.text, error);
}

std::string KynQuarnErrorFormatter::visitStringParameterError(const Quarn::StringParameterError& error) {
    const CodeTexts texts = textsOf(error.getErrorCode());
    if (texts.withParameter == nullptr) {
        return ErrorFormatter::visitStringParameterError(error);
    }
    return formatMessage(fmt::format(fmt::runtime(texts.withParameter), error.getStringParameter()), error);
}

}  // namespace QuarnKyn
