#include "quarn/lang/ErrorFormatter.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace Quarn {
namespace {

// The texts of one code; null members where the code has no such text.
struct CodeTexts {
    const char* base = nullptr;
    const char* withParameter = nullptr;  // "{}" stands for the parameter
    const char* warning = nullptr;        // logged when a class code is formatted as a plain error
};

CodeTexts textsOf(unsigned long code) {
    switch (code) {
#define QUARN_ERROR_CODE(Name, Code, Base) \
    case Code:                             \
        return {Base, nullptr, nullptr};
#define QUARN_CLASS_ERROR_CODE(Name, Code, Base, WithParameter, Warning) \
    case Code:                                                           \
        return {Base, WithParameter, Warning};
#include "quarn/lang/ErrorCodes.def"
    }
    return {};
}

// "No model Foo could be found", or "No model could be found" for an empty name.
std::string modelNotFoundMessage(const std::string& modelName) {
    return fmt::format("No model {}{}could be found", modelName, modelName.empty() ? "" : " ");
}

}  // namespace

std::string ErrorFormatter::visitError(const Error& error) {
    const unsigned long code = error.getErrorCode();
    const CodeTexts texts = textsOf(code);
    if (texts.base == nullptr) {
        return formatMessage(fmt::format("Unknown Error with error code {}", code), error);
    }
    if (texts.warning != nullptr) {
        SPDLOG_WARN("{}", texts.warning);
    }
    return formatMessage(texts.base, error);
}

std::string ErrorFormatter::visitCycleFoundError(const CycleFoundError& error) {
    return formatMessage(fmt::format("Found cyclic dependencies in model {}, nodes {}", error.getModelName(),
                                     error.getCyclicNodesAsString()),
                         error);
}

std::string ErrorFormatter::visitStringParameterError(const StringParameterError& error) {
    const unsigned long code = error.getErrorCode();
    if (code == ErrorCode::ModelDeclarationNotFound) {
        return formatMessage(modelNotFoundMessage(error.getStringParameter()), error);
    }
    // A type mismatch whose types analysis knows names them.
    if (code == ErrorCode::TypeMismatch) {
        return formatMessage("Type mismatch: " + error.getStringParameter(), error);
    }
    const CodeTexts texts = textsOf(code);
    if (texts.withParameter == nullptr || *texts.withParameter == '\0') {
        return formatMessage(fmt::format("Unknown StringParameterError with error code {}", code), error);
    }
    return formatMessage(fmt::format(fmt::runtime(texts.withParameter), error.getStringParameter()), error);
}

std::string ErrorFormatter::format(Error& error) {
    return error.accept(*this);
}

std::string ErrorFormatter::formatMessage(const std::string& message, const Error& error) {
    return fmt::format("{}:{}:{} {}", error.getSourceId(), error.getLine(), error.getColumn(), message);
}

void logFailureOf(const Error& error) {
    if (const auto* caught = dynamic_cast<const CaughtFailureError*>(&error)) {
        SPDLOG_ERROR("{}", caught->getFailure());
    }
}

}  // namespace Quarn
