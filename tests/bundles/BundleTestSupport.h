#pragma once

// Helpers for the tests of any bundle's generated classes.

#include <string>
#include <utility>
#include <vector>

#include "quarn/core/Any.h"
#include "quarn/core/Object.h"

namespace Quarn::Testing {

// The names of the entries an object lists, in the order it lists them.
inline std::vector<std::string> entryNames(const Core::Object& object) {
    std::vector<std::pair<std::string, Core::Any>> entries;
    object.extractEntriesTo(entries);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace Quarn::Testing
