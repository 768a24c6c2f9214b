#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace Quarn::Cli {

// Sends the log to standard error (standard output carries only what a subcommand prints) as
// "quarn: LEVEL: TEXT" lines with control bytes escaped, showing lines from `shown` up; `off`
// shows none. Error-level lines are still produced, so that
// a load can tell why it refused a model (LimitReasons).
void setUpLog(spdlog::level::level_enum shown);

// Logs the text at warning level; prints "quarn: warning: TEXT" on standard error as well unless
// the log shows warnings already.
void warn(const std::string& text);

// While it lives, collects the error-level log lines that tell why a model was refused: a limit
// on the model's size, on how deep its members nest, or on how deep evaluation recurses. The
// error a user sees for such a model ("Not instantiated", "Invalid expression") names no limit.
class LimitReasons {
public:
    LimitReasons();
    ~LimitReasons();
    LimitReasons(const LimitReasons&) = delete;
    LimitReasons& operator=(const LimitReasons&) = delete;

    // Prints each collected reason as "quarn: REASON" on standard error, unless the log shows
    // errors (then it has shown them).
    void print() const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace Quarn::Cli
