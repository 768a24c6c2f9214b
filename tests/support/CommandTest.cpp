/*
 * Runs the built `quarn` binary as a child process for tests, each test in a temporary directory
 * of its own. SetUp creates that directory, which is the child's working directory and the place
 * where `write` puts its files; TearDown removes it. Both run methods differ only in how they set
 * up descriptor 0 and leave the rest to `spawn`, which waits for the child and returns its status
 * and captured output.
 */
#include "support/CommandTest.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace Quarn::Testing {

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& stream, const RunResult& result) {
    return stream << "status " << result.status << "\nout:\n" << result.out << "err:\n" << result.err;
}

void CommandTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "quarn-command-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `pattern` holds the real directory name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void CommandTest::TearDown() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

fs::path CommandTest::write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a child can read the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string CommandTest::read(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

RunResult CommandTest::run(const std::vector<std::string>& args, const fs::path& standardInput,
                           const fs::path& standardOutput) {
    return spawn(
        args,
        [&](void* fileActions) {
            auto* actions = static_cast<posix_spawn_file_actions_t*>(fileActions);
            if (standardInput.empty()) {
                // Without an input path the child starts with descriptor 0 closed: a read fails
                // instead of reporting end of file.
                posix_spawn_file_actions_addclose(actions, 0);
            } else {
                posix_spawn_file_actions_addopen(actions, 0, standardInput.c_str(), O_RDONLY, 0);
            }
        },
        standardOutput);
}

RunResult CommandTest::runWithInput(const std::vector<std::string>& args, int standardInput) {
    return spawn(
        args,
        [&](void* fileActions) {
            posix_spawn_file_actions_adddup2(static_cast<posix_spawn_file_actions_t*>(fileActions), standardInput, 0);
        },
        {});
}

// `input` receives the `posix_spawn_file_actions_t` as a `void*` and must cast it back.
RunResult CommandTest::spawn(const std::vector<std::string>& args, const std::function<void(void*)>& input,
                             const fs::path& standardOutput) {
    std::vector<std::string> words{QUARN_BINARY_DIR "/bin/quarn"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        // These pointers refer into `words`, which must not grow or change from here until the
        // spawn.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // The captured streams live outside the test directory, so they never show up in listings
    // of the files a test wrote.
    const fs::path capture = dir_.string() + ".capture";
    fs::create_directories(capture);
    const std::string outPath = (capture / "out").string();
    const std::string errPath = (capture / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so relative input and output paths resolve
    // inside the test directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    input(&actions);
    // With `standardOutput` given, nothing creates `outPath`, and `result.out` reads back empty.
    posix_spawn_file_actions_addopen(&actions, 1, standardOutput.empty() ? outPath.c_str() : standardOutput.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    RunResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An exit with code 3 gives 3; a child killed by a signal gives -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = read(outPath);
    result.err = read(errPath);
    // TearDown removes only `dir_`, so this sibling directory has to go here.
    fs::remove_all(capture);
    return result;
}

}  // namespace Quarn::Testing
