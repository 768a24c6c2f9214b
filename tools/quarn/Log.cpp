#include "Log.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string_view>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "Output.h"

namespace Quarn::Cli {
namespace {

// What the library's error-level lines for a refused model contain; other error-level lines
// repeat a reported error and are left to the log.
constexpr std::string_view kLimitMarkers[] = {
    " is not instantiated: ",      // the symbol tree's member and nesting limits
    "Expression nested too deeply",  // evaluation's recursion limit
    " levels is not read at ",        // the parser's nesting limit
    " bases deep; its base is cut ",  // the limit on chains of bases
};

bool statesALimit(std::string_view text) {
    return std::any_of(std::begin(kLimitMarkers), std::end(kLimitMarkers),
                       [&](std::string_view marker) { return text.find(marker) != std::string_view::npos; });
}

}  // namespace

struct LimitReasons::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> reasons;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        const std::string_view text(message.payload.data(), message.payload.size());
        if (message.level >= spdlog::level::err && statesALimit(text)) {
            reasons.emplace_back(text);
        }
    }
    void flush_() override {}
};

// Standard error, one line per message: "quarn: LEVEL: TEXT", control bytes of the text escaped
// (names from model text or robot descriptions may hold them).
struct ConsoleSink : spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        const auto level = spdlog::level::to_string_view(message.level);
        const std::string line = "quarn: " + std::string(level.data(), level.size()) + ": " +
                                 escapeControl(std::string_view(message.payload.data(), message.payload.size())) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    void flush_() override { std::fflush(stderr); }
};

void setUpLog(spdlog::level::level_enum shown) {
    auto console = std::make_shared<ConsoleSink>();
    console->set_level(shown);
    auto logger = std::make_shared<spdlog::logger>("quarn", console);
    logger->set_level(std::min(shown, spdlog::level::err));
    spdlog::set_default_logger(logger);
}

void warn(const std::string& text) {
    SPDLOG_WARN("{}", text);
    const auto& sinks = spdlog::default_logger()->sinks();
    const bool shown = !sinks.empty() && sinks.front()->should_log(spdlog::level::warn) &&
                       spdlog::default_logger()->should_log(spdlog::level::warn);
    if (!shown) {
        std::cerr << "quarn: warning: " << text << '\n';
    }
}

LimitReasons::LimitReasons() : sink_(std::make_shared<Sink>()) {
    spdlog::default_logger()->sinks().push_back(sink_);
}

LimitReasons::~LimitReasons() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

void LimitReasons::print() const {
    // A log that shows errors has shown the reasons already.
    const auto& sinks = spdlog::default_logger()->sinks();
    if (!sinks.empty() && sinks.front()->should_log(spdlog::level::err)) {
        return;
    }
    for (const auto& reason : sink_->reasons) {
        std::cerr << "quarn: " << escapeControl(reason) << '\n';
    }
}

}  // namespace Quarn::Cli
