/*
 * Takes over the passed pointer and appends it unexamined, so callers pass a real error.
 */
#include "quarn/lang/ErrorReporter.h"

namespace Quarn {

void ErrorReporter::reportError(std::shared_ptr<Error> error) {
    errors_.push_back(std::move(error));
}

}  // namespace Quarn
