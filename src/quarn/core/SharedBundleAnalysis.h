#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarn/analysis/DocumentContext.h"

namespace Quarn {
class Document;
}

namespace Quarn::Analysis {
class AnalysisContext;
}

namespace Quarn::Core::Api {

struct LexedSource;

// One bundle document of a load as a shared analysis knows it: its bundle, the file as the load
// spells it, the namespace it gets there, and the tokens the source cache gave for it (the same
// tokens only while the file is unchanged).
struct SharedBundleFile {
    std::string bundleName;
    std::string path;
    std::string documentNamespace;
    std::shared_ptr<const LexedSource> lexed;

    bool operator==(const SharedBundleFile& other) const {
        return lexed == other.lexed && bundleName == other.bundleName && path == other.path &&
               documentNamespace == other.documentNamespace;
    }
};

// The bundle documents of a load parsed and analysed on their own (with expression types), to
// be taken as analysed by later loads of the same files. Never written once made: its namespace
// lookups are frozen and the lazy member indexes of its models filled, so that contexts on
// several threads read it at the same time. `reusable` is false when the documents met an error
// or an import, or when their model types contain each other in a cycle: a load must then
// analyse them afresh, since only a load of its own reports such problems in its own order.
struct SharedBundleAnalysis {
    std::vector<SharedBundleFile> files;
    bool nestedDeclarationsAllowed = true;
    bool reusable = false;
    std::vector<std::shared_ptr<DocumentContext>> documents;
    // The analysis of the documents; it unbinds them when the last load using them lets go.
    std::shared_ptr<Analysis::AnalysisContext> analysis;
    // Every identifier written in the documents: a name the documents can look up.
    std::unordered_set<std::string> identifiers;
    // The first segment of every document namespace (the bundle names).
    std::unordered_set<std::string> namespaceRoots;
    // The position of each file by its tokens.
    std::unordered_map<const LexedSource*, std::size_t> byTokens;
};

// Whether the other documents of a load leave the analysis of the shared documents exactly as it
// is alone: none declares an operator overload (the shared expressions could pick it), none lies
// under a namespace the shared documents use (their duplicate checks and lookups would meet it),
// none declares a top-level name the shared documents write (their lookups could reach it), and
// none assigns a dotted top-level target.
bool leavesSharedDocumentsAlone(const SharedBundleAnalysis& shared,
                                const std::vector<std::shared_ptr<Document>>& otherDocuments);

// Whether some model of the documents contains itself through the types of its members or its
// bases: its instances would then be cut short with an error that marks shared nodes.
bool hasModelTypeCycle(const std::vector<std::shared_ptr<DocumentContext>>& documents);

// Makes the documents of a finished analysis safe to read from several threads: freezes their
// namespace lookups and fills the member index of every model.
void freezeForSharing(const std::vector<std::shared_ptr<DocumentContext>>& documents);

// The shared bundle analyses of the loads sharing one LoadCache (LoadCache.h), at most
// `kMaxSets`, the least recently used going first; a set whose files changed is no longer found
// (its key holds the old tokens) and soon goes. Every operation is guarded: contexts on different threads share it.
class SharedBundleAnalyses {
public:
    static constexpr std::size_t kMaxSets = 4;

    struct Statistics {
        std::size_t reused = 0;     // loads that took a kept analysis
        std::size_t built = 0;      // analyses made and kept
        std::size_t fallbacks = 0;  // loads that analysed the bundle documents afresh
        std::size_t sets = 0;
    };

    // The kept analysis of exactly these files, else the one `build` makes (outside the lock),
    // which is kept.
    std::shared_ptr<const SharedBundleAnalysis> obtain(
        const std::vector<SharedBundleFile>& files, bool nestedDeclarationsAllowed,
        const std::function<std::shared_ptr<const SharedBundleAnalysis>()>& build);
    // A reusable kept analysis holding a document made from `lexed` for the same file (as spelled)
    // of the same bundle, and that document's context; both null when there is none.
    std::pair<std::shared_ptr<const SharedBundleAnalysis>, std::shared_ptr<DocumentContext>> findDocument(
        const LexedSource& lexed, const Bundle::BundleConfig& bundle, const std::filesystem::path& documentPath) const;
    // A load took `set` (a kept one): it becomes the most recently used.
    void recordReuse(const std::shared_ptr<const SharedBundleAnalysis>& set);
    void recordFallback();

    // Forgets every set (loads still using one keep it) and resets the statistics.
    void clear();
    Statistics statistics() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const SharedBundleAnalysis>> sets_;  // most recently used last
    Statistics statistics_;
};

}  // namespace Quarn::Core::Api
