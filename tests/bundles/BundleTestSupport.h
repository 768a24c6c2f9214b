#pragma once

// Helpers for the tests of any bundle's generated classes.

#include <algorithm>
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
#include "quarn/core/QuarnContextInternal.h"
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

// The keys of a registration table (factories, static natives), sorted.
template <typename Table>
std::vector<std::string> keysOf(const Table& table) {
    std::vector<std::string> keys;
    for (const auto& entry : table) {
        keys.push_back(entry.first);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Reads the configuration of the bundle `name` below `bundles`, which names `dependencies`, and
// analyses every bundle there: each error reported is a test failure.
inline void expectBundleLoadsWithZeroErrors(const std::filesystem::path& bundles, const std::string& name,
                                            const std::vector<std::string>& dependencies) {
    Core::Api::QuarnContext context({bundles.string()});
    auto config = context.internal->parseBundle(bundles / name);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->name, name);
    EXPECT_EQ(config->dependencies, dependencies);
    auto analysis = Core::Api::analyze(context, nullptr);
    ASSERT_NE(analysis, nullptr);
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) {
        ADD_FAILURE() << formatter.format(*error);
    }
}

// Records the initialisation of objects in order, as the tags their classes were given.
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

}  // namespace Quarn::Testing
