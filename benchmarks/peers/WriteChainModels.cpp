// Writes the hinged box chain of the load benchmarks as model text and as MJCF:
// write_chain_models N DIR makes DIR/chainN.quarn and DIR/chainN.xml.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ModelTextGenerator.h"

namespace {

bool write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_chain_models N DIR\n");
        return 2;
    }
    const auto links = std::strtoul(argv[1], nullptr, 10);
    const std::string stem = std::string(argv[2]) + "/chain" + argv[1];
    if (!write(stem + ".quarn", Quarn::Benchmarks::hingedBoxChain(links)) ||
        !write(stem + ".xml", Quarn::Benchmarks::hingedBoxChainMjcf(links))) {
        std::fprintf(stderr, "cannot write %s.quarn or .xml\n", stem.c_str());
        return 1;
    }
    return 0;
}
