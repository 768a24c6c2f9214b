#pragma once

#include <memory>
#include <vector>

#include "quarn/lang/Error.h"

namespace Quarn {

// Collects the model errors of every stage, in report order. It only ever grows: nothing is
// removed, reordered or merged, and the same error reported twice is stored twice.
class ErrorReporter {
public:
    using ErrorList = std::vector<std::shared_ptr<Error>>;

    void reportError(std::shared_ptr<Error> error);

    const ErrorList& getErrors() const { return errors_; }
    size_t getErrorCount() const { return errors_.size(); }
    ErrorList::const_iterator begin() const { return errors_.begin(); }
    ErrorList::const_iterator end() const { return errors_.end(); }

private:
    ErrorList errors_;
};

}  // namespace Quarn
