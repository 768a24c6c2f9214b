#pragma once

// Helpers for the tests of any bundle's generated classes.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"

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

// The lines of a generated manifest that start with `prefix`, in file order.
inline std::vector<std::string> manifestLines(const std::filesystem::path& manifest, const std::string& prefix) {
    std::ifstream file(manifest);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Parses the bundle's config below `bundles` and analyses every bundle there; each error fails
// the test. Returns the bundle's dependencies as its config names them.
inline std::vector<std::string> expectBundleLoadsWithoutErrors(const std::filesystem::path& bundles,
                                                               const std::string& name) {
    Core::Api::QuarnContext context({bundles.string()});
    auto config = Core::Api::parseBundle(bundles / name, context);
    if (!config.has_value()) {
        ADD_FAILURE() << "no config for bundle " << name;
        return {};
    }
    EXPECT_EQ(config->name, name);
    EXPECT_NE(Core::Api::analyze(context, nullptr), nullptr);
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) {
        ADD_FAILURE() << formatter.format(*error);
    }
    return config->dependencies;
}

// The tags of the objects whose onInit ran, in order; tests clear it first.
inline std::vector<std::string>& initLog() {
    static std::vector<std::string> log;
    return log;
}

// A bundle class whose initialisation is recorded in initLog() under a tag.
template <typename Base>
class Logged : public Base {
public:
    explicit Logged(std::string tag) : tag_(std::move(tag)) {}
    void onInit() override { initLog().push_back(tag_); }

private:
    std::string tag_;
};

template <typename Base>
std::shared_ptr<Logged<Base>> logged(const std::string& tag) {
    return std::make_shared<Logged<Base>>(tag);
}

// The model name of a factory key: "Physics::Charges::Material" -> "Physics.Charges.Material".
inline std::string modelNameOfKey(std::string key) {
    for (size_t at = key.find("::"); at != std::string::npos; at = key.find("::", at + 1)) {
        key.replace(at, 2, ".");
    }
    return key;
}

}  // namespace Quarn::Testing
