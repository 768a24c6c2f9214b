/*
 * Finds the inputs for parameterized tests, names each test after its input, and compares or
 * rewrites the expectation text. Files are read and written in binary mode, so a differing line
 * ending counts as a mismatch.
 */
#include "support/GoldenFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace Quarn::Testing {

namespace fs = std::filesystem;

std::vector<std::string> goldenInputs(const fs::path& directory, const std::string& extension) {
    std::vector<std::string> inputs;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            inputs.push_back(entry.path().lexically_relative(directory).generic_string());
        }
    }
    // The directory iterator gives no fixed order; sorting keeps the test order the same on every
    // machine.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

bool updatingGoldenFiles() {
    const char* flag = std::getenv("QUARN_UPDATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

std::string readGoldenFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expectMatchesGoldenFile(const fs::path& expectation, const std::string& actual) {
    if (updatingGoldenFiles()) {
        std::ofstream(expectation, std::ios::binary) << actual;
        return;
    }
    // A fatal failure returns from this function only; the calling test goes on.
    ASSERT_TRUE(fs::exists(expectation))
        << expectation << " is missing; run the tests with QUARN_UPDATE_GOLDEN=1 to create it";
    EXPECT_EQ(readGoldenFile(expectation), actual) << "differs from " << expectation;
}

std::string goldenTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).replace_extension().generic_string();
    // The cast matters because std::isalnum is undefined for negative char values. For example,
    // "a/b-c.txt" becomes "a_b_c".
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

}  // namespace Quarn::Testing
