#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace Quarn::Testing {

struct LoggedLine {
    spdlog::level::level_enum level;
    std::string text;
    bool operator==(const LoggedLine&) const = default;
};

// Captures everything logged through spdlog's default logger while it lives: installs a sink on
// the default logger, opens the level to trace, and restores both on destruction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines logged so far, in order.
    std::vector<LoggedLine> lines() const;
    // Only the texts of the lines logged at the given level.
    std::vector<std::string> texts(spdlog::level::level_enum level) const;
    void clear();

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    spdlog::level::level_enum previousLevel_;
};

}  // namespace Quarn::Testing
