#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Quarn::Testing {

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    bool operator==(const RunResult&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const RunResult& result);

// Runs the built `quarn` program, without a shell, in a fresh directory that holds the files a
// test writes; relative paths in the arguments name those files. The directory is removed after
// the test.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the bytes to a file of the test directory and returns its absolute path.
    std::filesystem::path write(const std::string& name, const std::string& bytes);
    static std::string read(const std::filesystem::path& path);
    // Runs `quarn ARGS...` in the test directory, reading standard input from the given file
    // (an empty path: standard input closed), and captures both output streams; standard output
    // goes to `standardOutput` instead when one is given (`out` stays empty).
    RunResult run(const std::vector<std::string>& args, const std::filesystem::path& standardInput = "/dev/null",
                  const std::filesystem::path& standardOutput = {});
    // The same with standard input on an open descriptor of the caller's, which the program
    // shares (its offset shows afterwards how much the program read).
    RunResult runWithInput(const std::vector<std::string>& args, int standardInput);

    const std::filesystem::path& dir() const { return dir_; }

private:
    // Runs with standard input set up by `input` (a file action of the spawn).
    RunResult spawn(const std::vector<std::string>& args, const std::function<void(void*)>& input,
                    const std::filesystem::path& standardOutput);

    std::filesystem::path dir_;
};

}  // namespace Quarn::Testing
