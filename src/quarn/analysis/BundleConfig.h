#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Quarn::Bundle {

// The record of one bundle: a directory holding a `config.quarn`. Analysis reads only its name,
// which groups the documents of one bundle together; bundle discovery fills the rest.
// Every field past the name has a default, so `BundleConfig{name}` stays a complete record.
struct BundleConfig {
    // The `name` entry of the bundle's `config.quarn`.
    std::string name;
    // The `config.quarn` file itself, spelled as it was found; its parent is the bundle directory.
    std::filesystem::path path{};
    // Every `.quarn` file below the bundle directory except the bundle's own `config.quarn`.
    std::vector<std::filesystem::path> files{};
    // The bundle names of the `dependencies` entry, in source order.
    std::vector<std::string> dependencies{};
};

}  // namespace Quarn::Bundle
