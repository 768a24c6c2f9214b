#include "quarn/lang/Suggestion.h"

#include <algorithm>
#include <cstddef>

namespace Quarn {
namespace {

constexpr std::size_t kShortest = 3;
constexpr std::size_t kTwoEditsFrom = 12;
// Names longer than this are not compared: no one misspells them, and the table stays small.
constexpr std::size_t kLongestCompared = 64;

// The optimal string alignment distance: edits of single bytes, a swap of neighbours counting one.
std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::size_t> table((n + 1) * (m + 1));
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = 0; i <= n; ++i) {
        at(i, 0) = i;
    }
    for (std::size_t j = 0; j <= m; ++j) {
        at(0, j) = j;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(n, m);
}

}  // namespace

std::string closeName(std::string_view name, const std::vector<std::string>& candidates) {
    if (name.empty() || name.size() > kLongestCompared) {
        return {};
    }
    // A slip of the finger: one edit, two in names of twelve bytes or more; none for names of one
    // or two bytes, where one edit reaches too many names.
    if (name.size() < kShortest) {
        return {};
    }
    const std::size_t allowed = name.size() < kTwoEditsFrom ? 1 : 2;
    std::size_t best = allowed + 1;
    const std::string* found = nullptr;
    bool tied = false;
    for (const auto& candidate : candidates) {
        if (candidate == name) {
            return {};
        }
        const std::size_t lengths = candidate.size() > name.size() ? candidate.size() - name.size()
                                                                   : name.size() - candidate.size();
        if (candidate.empty() || candidate.size() > kLongestCompared || lengths > allowed) {
            continue;
        }
        const std::size_t distance = editDistance(name, candidate);
        if (distance < best) {
            best = distance;
            found = &candidate;
            tied = false;
        } else if (distance == best && found != nullptr && *found != candidate) {
            tied = true;
        }
    }
    return found != nullptr && !tied ? *found : std::string();
}

}  // namespace Quarn
