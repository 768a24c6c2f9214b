/*
 * A sink added to spdlog's default logger stores a copy of each message, and the readers work on a
 * copy of that list. Storing and reading both happen under the base sink's mutex, so other threads
 * may log meanwhile.
 */
#include "support/LogCapture.h"

#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace Quarn::Testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<LoggedLine> snapshot() {
        std::lock_guard lock(mutex_);
        return lines;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        lines.clear();
    }

protected:
    std::vector<LoggedLine> lines;

    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The payload only views the logger's buffer, so the text is copied. It is the bare
        // message, without the pattern's time or level.
        lines.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
    auto logger = spdlog::default_logger();
    previousLevel_ = logger->level();
    logger->sinks().push_back(sink_);
    logger->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
    auto logger = spdlog::default_logger();
    auto& sinks = logger->sinks();
    // Removal goes by pointer, so the logger's other sinks stay in place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger->set_level(previousLevel_);
}

std::vector<LoggedLine> LogCapture::lines() const {
    return sink_->snapshot();
}

std::vector<std::string> LogCapture::texts(spdlog::level::level_enum level) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        if (line.level == level) {
            out.push_back(line.text);
        }
    }
    return out;
}

void LogCapture::clear() {
    sink_->reset();
}

}  // namespace Quarn::Testing
