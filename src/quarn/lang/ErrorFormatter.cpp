#include "quarn/lang/ErrorFormatter.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "quarn/lang/Suggestion.h"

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
    std::string message = fmt::format(fmt::runtime(texts.withParameter), error.getStringParameter());
    if (const auto* suggested = dynamic_cast<const WithSuggestion*>(&error)) {
        message += fmt::format(" (did you mean \"{}\"?)", suggested->getSuggestion());
    }
    return formatMessage(message, error);
}

std::string ErrorFormatter::format(Error& error) {
    return error.accept(*this);
}

std::string ErrorFormatter::formatMessage(const std::string& message, const Error& error) {
    return fmt::format("{}:{}:{} {}", error.getSourceId(), error.getLine(), error.getColumn(), message);
}

std::vector<std::string> errorLinesForUser(const std::vector<std::shared_ptr<Error>>& errors,
                                           ErrorFormatter& formatter, std::size_t shownPerSource) {
    struct Entry {
        Error* error;
        std::string line;
    };
    std::vector<std::string> sourceOrder;
    std::map<std::string, std::vector<Entry>> bySource;
    std::set<std::string> seen;
    for (const auto& error : errors) {
        if (!error) {
            continue;
        }
        std::string line = formatter.format(*error);
        if (!seen.insert(line).second) {
            continue;
        }
        // Grouped by the source as printed: a formatter may print two source ids as one name.
        std::string source = formatter.formatMessage("", *error);
        const auto last = source.rfind(':');
        const auto cut = last == std::string::npos || last == 0 ? std::string::npos : source.rfind(':', last - 1);
        if (cut != std::string::npos) {
            source.resize(cut);
        }
        auto [group, added] = bySource.try_emplace(source);
        if (added) {
            sourceOrder.push_back(source);
        }
        group->second.push_back({error.get(), std::move(line)});
    }
    std::vector<std::string> lines;
    for (const auto& source : sourceOrder) {
        auto& group = bySource[source];
        std::stable_sort(group.begin(), group.end(), [](const Entry& a, const Entry& b) {
            if (a.error->getLine() != b.error->getLine()) {
                return a.error->getLine() < b.error->getLine();
            }
            return a.error->getColumn() < b.error->getColumn();
        });
        const std::size_t shown = std::min(group.size(), shownPerSource);
        for (std::size_t i = 0; i < shown; ++i) {
            lines.push_back(std::move(group[i].line));
        }
        if (group.size() > shown) {
            lines.push_back(formatter.formatMessage(fmt::format("{} more errors", group.size() - shown),
                                                    *group[shown].error));
        }
    }
    return lines;
}

}  // namespace Quarn
