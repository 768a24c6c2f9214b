#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/FileStamp.h"
#include "quarn/core/Plugin.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Parser.h"

namespace Quarn::Testing {

namespace fs = std::filesystem;

// The text of a `config.quarn` with the given name and dependencies.
inline std::string configText(const std::string& name, const std::vector<std::string>& dependencies = {}) {
    std::string text = "config is BundleConfig:\n    name: \"" + name + "\"\n";
    if (!dependencies.empty()) {
        text += "    dependencies: [";
        for (size_t index = 0; index < dependencies.size(); ++index) {
            text += (index == 0 ? "\"" : ", \"") + dependencies[index] + "\"";
        }
        text += "]\n";
    }
    return text;
}

// Every error of a list as "source:line:column text", the way a user sees it.
template <typename Errors>
std::vector<std::string> formatted(const Errors& errors) {
    ErrorFormatter formatter;
    std::vector<std::string> lines;
    for (const auto& error : errors) {
        lines.push_back(formatter.format(*error));
    }
    return lines;
}

// While it lives, a file or directory counts as settled as soon as the file system's clock has
// moved past its last change, instead of seconds later, so that tests of what loads keep need
// not wait; `pause` lets that clock move on.
class ImmediateSettling {
public:
    ImmediateSettling() : previous_(Core::settleIntervalNanoseconds()) {
        Core::setSettleIntervalNanosecondsForTesting(0);
    }
    ~ImmediateSettling() { Core::setSettleIntervalNanosecondsForTesting(previous_); }
    ImmediateSettling(const ImmediateSettling&) = delete;
    ImmediateSettling& operator=(const ImmediateSettling&) = delete;

    // Waits until whatever was written so far lies in the past of the file system's clock, so
    // that a later write gets a later status-change time.
    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

private:
    std::int64_t previous_;
};

// A fresh directory per test for bundle trees, removed with its contents afterwards.
class BundleTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quarn-bundles-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a scratch directory");
        }
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Writes a file below the scratch directory (creating its directories); returns its path.
    fs::path write(const fs::path& relative, const std::string& text) const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Writes `<directory>/config.quarn` for a bundle; returns its path.
    fs::path writeBundle(const fs::path& directory, const std::string& name,
                         const std::vector<std::string>& dependencies = {}) const {
        return write(directory / "config.quarn", configText(name, dependencies));
    }
    fs::path mkdir(const fs::path& relative) const {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Sets or unsets an environment variable for one test and restores the old state afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnvironment() { set(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

// An importer for tests: handles the given extensions, records every key it is handed, and
// answers with the tree of a fixed model text (or with nothing).
class FakePlugin : public Plugin {
public:
    FakePlugin(std::vector<std::string> extensions, bool keyIsSource,
               std::optional<std::string> modelText = std::string("Imported:\n    x is Real: 1\n"))
        : extensions_(std::move(extensions)), keyIsSource_(keyIsSource), modelText_(std::move(modelText)) {}

    std::shared_ptr<Document> parse(const std::string& key, std::shared_ptr<Import> import,
                                    ErrorReporter& reporter) override {
        keys.push_back(key);
        imports.push_back(std::move(import));
        if (!modelText_) {
            return nullptr;
        }
        return Parser::parseDocument(*modelText_, "<imported>", reporter);
    }
    std::vector<std::string> extensions() override {
        ++extensionReads;
        return extensions_;
    }
    void setPrecision(int digits) override { precision = digits; }
    bool keyShouldBeSource() override { return keyIsSource_; }

    std::vector<std::string> keys;
    std::vector<std::shared_ptr<Import>> imports;
    int extensionReads = 0;
    int precision = -1;

private:
    std::vector<std::string> extensions_;
    bool keyIsSource_;
    std::optional<std::string> modelText_;
};

}  // namespace Quarn::Testing
