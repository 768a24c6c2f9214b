// `quarn view` in the command line: starts the viewer executable quarn-view, which lies beside
// quarn, in this process's place with the same arguments. The viewer, OpenSceneGraph, GL, X11
// and the Trelk libraries are linked there alone, so that no other command loads them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "Command.h"
#include "Output.h"
#include "ViewCommandRow.h"

namespace Quarn::Cli {
namespace {

int launchViewer(const std::vector<std::string>&) {
    // Beside this executable; where that cannot be told, on the PATH.
    std::error_code failed;
    auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    const std::string viewer = failed ? std::string("quarn-view") : self.replace_filename("quarn-view").string();
    std::vector<std::string> words{viewer};
    const auto& args = commandLineArguments();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::cout.flush();
    std::fflush(stdout);
    ::execvp(viewer.c_str(), argv.data());
    const int reason = errno;
    std::cerr << "quarn: cannot start the viewer \"" << escapeControl(viewer) << "\": " << std::strerror(reason)
              << '\n';
    return kExitUsage;
}

const bool registered = registerCommand(viewCommandRow(launchViewer));

}  // namespace
}  // namespace Quarn::Cli
