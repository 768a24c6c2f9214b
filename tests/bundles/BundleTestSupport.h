#pragma once

// Helpers for the tests of any bundle's generated classes.

#include <memory>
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

// The objects an object lists as its object fields, in the order it lists them.
inline std::vector<std::shared_ptr<Core::Object>> objectFields(const Core::Object& object) {
    std::vector<std::shared_ptr<Core::Object>> fields;
    object.extractObjectFieldsTo(fields);
    return fields;
}

// The model name of a factory key: "Physics::Charges::Material" -> "Physics.Charges.Material".
inline std::string modelNameOfKey(std::string key) {
    for (size_t at = key.find("::"); at != std::string::npos; at = key.find("::", at + 1)) {
        key.replace(at, 2, ".");
    }
    return key;
}

}  // namespace Quarn::Testing
