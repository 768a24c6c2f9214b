#pragma once

// Logging of the snap solver: every line goes to the default logger under the source file
// "Physics3D/src/Snap" with the calling function's name. The arguments are neither evaluated nor
// formatted unless the logger takes the level, since most lines are traces that a run normally
// discards and their arguments (names of model objects) cost time to build.

#include <utility>

#include <spdlog/spdlog.h>

namespace Quarn::Physics3D::Snap::Log {

inline constexpr const char* kSource = "Physics3D/src/Snap";

template <typename... Args>
void write(spdlog::level::level_enum level, int line, const char* function, spdlog::format_string_t<Args...> format,
           Args&&... args) {
    auto* logger = spdlog::default_logger_raw();
    if (!logger->should_log(level)) {
        return;
    }
    logger->log(spdlog::source_loc{kSource, line, function}, level, format, std::forward<Args>(args)...);
}

}  // namespace Quarn::Physics3D::Snap::Log

#define QUARN_SNAP_LOG(level, ...)                                                          \
    do {                                                                                    \
        if (::spdlog::default_logger_raw()->should_log(level)) {                            \
            ::Quarn::Physics3D::Snap::Log::write(level, __LINE__, __func__, __VA_ARGS__);   \
        }                                                                                   \
    } while (false)
#define QUARN_SNAP_TRACE(...) QUARN_SNAP_LOG(spdlog::level::trace, __VA_ARGS__)
#define QUARN_SNAP_WARN(...) QUARN_SNAP_LOG(spdlog::level::warn, __VA_ARGS__)
#define QUARN_SNAP_ERROR(...) QUARN_SNAP_LOG(spdlog::level::err, __VA_ARGS__)
