/*
 * Builds the one-line text of a broken invariant and throws it, dropping the parenthesised reason
 * when that is null or empty.
 */
#include "quarn/lang/Assert.h"

#include <string>

namespace Quarn::Internal {

void failInvariant(const char* condition, const char* file, int line, const char* why) {
    std::string message = std::string("internal error at ") + file + ":" + std::to_string(line) + ": " + condition;
    if (why && *why) {
        message += std::string(" (") + why + ")";
    }
    throw InternalError(message);
}

}  // namespace Quarn::Internal
