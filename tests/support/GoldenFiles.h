#pragma once

// Golden-file tests: inputs below a directory, each with expectation files beside it that hold
// what a user would see. A run compares; QUARN_UPDATE_GOLDEN=1 rewrites the expectation files
// instead (review the diff before keeping it).

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Quarn::Testing {

// The paths, relative to `directory` and with "/" separators, of every regular file below it
// (at any depth) whose extension is `extension` (with its dot), sorted.
std::vector<std::string> goldenInputs(const std::filesystem::path& directory, const std::string& extension);

// Whether QUARN_UPDATE_GOLDEN=1 asks for the expectation files to be rewritten.
bool updatingGoldenFiles();

// The whole file, byte for byte; empty when it cannot be read.
std::string readGoldenFile(const std::filesystem::path& path);

// Compares `actual` with the expectation file (a missing file fails and says how to create it),
// or rewrites the file in update mode.
void expectMatchesGoldenFile(const std::filesystem::path& expectation, const std::string& actual);

// A test name made from a relative input path: without extension, every other character than a
// letter or digit replaced by "_".
std::string goldenTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace Quarn::Testing
