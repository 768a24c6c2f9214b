#pragma once

// What every fuzz target shares: a quiet logger and the formatting of the reported errors.

#include <cstddef>
#include <memory>
#include <string>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"

namespace Quarn::Fuzz {

// Routes the default logger into a sink that drops everything. The level stays at info, so the
// log lines of error paths are still formatted (a bad format argument would show) without
// flooding the output or slowing every run down with terminal writes.
inline void silenceLogging() {
    auto logger = std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
}

// The member limit of the model trees the targets build. A few hundred bytes can describe a
// model whose members double per level; the default limit refuses such a model only after about
// a million members, which under the sanitizers takes longer than one input may. The refusal
// itself is the same at any limit.
inline constexpr std::size_t kSymbolTreeNodeLimit = 5'000;

// Formats every reported error as a user would see it; returns the total length so that the
// work cannot be optimised away.
inline size_t formatErrors(const ErrorReporter& reporter) {
    ErrorFormatter formatter;
    size_t length = 0;
    for (const auto& error : reporter) {
        length += formatter.format(*error).size();
    }
    return length;
}

// Every reported error as a user would see it, one line each.
inline std::string formattedErrors(const ErrorReporter& reporter) {
    ErrorFormatter formatter;
    std::string lines;
    for (const auto& error : reporter) {
        lines += formatter.format(*error) + '\n';
    }
    return lines;
}

}  // namespace Quarn::Fuzz
