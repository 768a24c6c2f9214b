/*
 * Exercises a Document as an ordered list of shared nodes with a dotted namespace, and as a cache
 * that resolves names relative to that namespace. Nodes are compared by pointer, so two models
 * with the same name count as different. The cache tests first pin down when a later offer
 * replaces an earlier one; the shared-index test then takes such one-by-one offers as its
 * reference answer. The closing tests check that unbinding cuts the links between document and
 * members without losing content, and that accepting a visitor does not descend into members.
 */
#include <gtest/gtest.h>

#include "TreeBuilders.h"
#include "quarn/lang/Import.h"

namespace Quarn {
namespace {

using namespace Testing::Trees;

TEST(Document, JoinsNamespaceSegments) {
    struct Case {
        std::string ns;
        std::string joined, skipFirst, withPrefix;
    };
    // Edge rows: a single segment leaves nothing after skipping the first, and an empty namespace
    // still gets prefix plus separator, "P::", so callers can append a name directly.
    const Case cases[] = {
        {"a.b", "a.b", "b", "P::a::b"},
        {"a", "a", "", "P::a"},
        {"", "", "", "P::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns);
        auto doc = document(c.ns);
        EXPECT_EQ(doc->joinNamespace("."), c.joined);
        EXPECT_EQ(doc->joinNamespaceSkipFirst("."), c.skipFirst);
        EXPECT_EQ(doc->joinNamespaceWithPrefix("::", "P"), c.withPrefix);
    }
}

// Equality needs the same length as well as the same segments: "a" and "a.b" differ whichever side
// asks. Copying replaces the old segments, so "a" becomes {"a", "b"} and not {"a", "a", "b"}.
TEST(Document, ComparesAndCopiesNamespaces) {
    auto ab = document("a.b");
    auto a = document("a");
    auto other = document("a.b");
    EXPECT_TRUE(ab->compareNamespace(*other));
    EXPECT_FALSE(ab->compareNamespace(*a));
    EXPECT_FALSE(a->compareNamespace(*ab));
    a->copyNamespace(*ab);
    EXPECT_EQ(a->getNamespace(), (std::vector<std::string>{"a", "b"}));
}

TEST(Document, CreateKeepsSourceIdAndMemberOrder) {
    auto first = model("A");
    auto second = assign("x", number("1"));
    auto doc = Document::create("dir/file.quarn", {first, second});
    EXPECT_EQ(doc->getSourceId(), "dir/file.quarn");
    EXPECT_EQ(sharedNodes(doc->getMembers()), (std::vector<std::shared_ptr<Node>>{first, second}));
    EXPECT_TRUE(doc->getNamespace().empty());
    EXPECT_TRUE(doc->isValid());
    EXPECT_EQ(doc->getNodeType(), NodeType::Document);
}

// The two models are neighbours and an import follows them, so the search has to pass over
// trailing members of other types before it returns b. No match gives a null pointer, or an empty
// list for imports.
TEST(Document, FindsLastMemberOfTypeAndImports) {
    auto a = model("A");
    auto b = model("B");
    auto firstImport = Import::create(Token(TokenType::String, "\"a.urdf\"", 1, 1), {}, {});
    auto secondImport = Import::create(Token(TokenType::String, "\"b.urdf\"", 2, 1), {}, {});
    auto doc = document("", {firstImport, a, b, secondImport, assign("x", number("1"))});
    EXPECT_EQ(doc->findLastMemberOfType(NodeType::ModelDeclaration), b);
    EXPECT_EQ(doc->findImports(), (std::vector<std::shared_ptr<Import>>{firstImport, secondImport}));

    auto withoutModels = document("", {assign("x", number("1"))});
    EXPECT_EQ(withoutModels->findLastMemberOfType(NodeType::ModelDeclaration), nullptr);
    EXPECT_TRUE(withoutModels->findImports().empty());
}

TEST(Document, RemovesInvalidAndGivenMembersKeepingOrder) {
    auto a = model("A");
    auto b = model("B");
    auto c = model("C");
    auto doc = document("", {a, b, c});
    doc->removeInvalidMembers();
    EXPECT_EQ(sharedNodes(doc->getMembers()), (std::vector<std::shared_ptr<Node>>{a, b, c}));

    b->setValid(false);
    doc->removeInvalidMembers();
    EXPECT_EQ(sharedNodes(doc->getMembers()), (std::vector<std::shared_ptr<Node>>{a, c}));

    doc->removeMember(model("A"));  // same name, other node: not a member
    EXPECT_EQ(sharedNodes(doc->getMembers()), (std::vector<std::shared_ptr<Node>>{a, c}));

    // The list is now a, c, a; removal takes out both entries for a and leaves c.
    doc->appendToMembers(a);
    doc->removeMember(a);  // every entry holding the node goes
    EXPECT_EQ(sharedNodes(doc->getMembers()), (std::vector<std::shared_ptr<Node>>{c}));
}

// Offers one node per declaring namespace under key, in order, to a document of namespace
// `thisNs`, and tells which offer stays cached.
struct CacheCase {
    std::string thisNs;
    std::string key;
    std::vector<std::string> declaringNs;
    // Zero-based index into declaringNs.
    size_t winner;
};

// The first offer is stored unconditionally. A later one wins if its namespace shares more leading
// segments with thisNs than the key already spells out. The comparison is with the key, not with
// the cached entry: for "X" in a.b, offer a.b shares 2 > 0 and replaces c, then a shares 1 > 0 and
// replaces a.b although it is further away.
TEST(DocumentNsCache, LaterOfferReplacesOnlyWhenItSharesMoreThanTheKeySpells) {
    const CacheCase cases[] = {
        // shared 2 > spelled 0: the closer declaration replaces the first one
        {"a.b", "b.X", {"b", "a.b"}, 1},
        // the later offer shares nothing with a.b: the first one stays
        {"a.b", "b.X", {"a.b", "b"}, 0},
        // shared 2, spelled 2: the key names the namespace itself, the first one stays
        {"a.b", "a.b.X", {"a.b", "a.b"}, 0},
        // shared 1, spelled 1
        {"a.b", "a.X", {"", "a"}, 0},
        // every later offer that qualifies replaces, so the last qualifying one stays
        {"a.b", "X", {"c", "a.b", "a"}, 2},
        // an empty namespace shares nothing: the first offer always stays
        {"", "X", {"a", "", "a.b"}, 0},
    };
    for (const auto& c : cases) {
        // The winner is part of the trace because the first two rows have the same namespace and
        // key and differ only in offer order.
        SCOPED_TRACE(c.thisNs + " / " + c.key + " / offer " + std::to_string(c.winner));
        auto doc = document(c.thisNs);
        std::vector<std::shared_ptr<Node>> offers;
        for (const auto& ns : c.declaringNs) {
            // A fresh node per offer, all named X, lets pointer equality tell which offer was
            // kept.
            auto declared = model("X");
            offers.push_back(declared);
            doc->cacheNsLookup(c.key, declared, document(ns, {declared}));
        }
        EXPECT_EQ(doc->nsLookup(c.key), offers[c.winner]);
    }
}

TEST(DocumentNsCache, LooksUpExactKeysOnly) {
    auto doc = document("a");
    auto x = model("X");
    doc->cacheNsLookup("a.X", x, doc);
    EXPECT_EQ(doc->nsLookup("a.X"), x);
    EXPECT_EQ(doc->nsLookup("X"), nullptr);
    EXPECT_EQ(doc->nsLookup("a.x"), nullptr);
    EXPECT_EQ(doc->nsLookup(""), nullptr);
}

// Even the weak first offer from c, which shares nothing with a.b, survives: a null document has
// no namespace that could qualify.
TEST(DocumentNsCache, OfferWithoutDeclaringDocumentNeverReplaces) {
    auto doc = document("a.b");
    auto first = model("X");
    doc->cacheNsLookup("X", first, document("c"));
    doc->cacheNsLookup("X", model("X"), nullptr);
    EXPECT_EQ(doc->nsLookup("X"), first);
}

TEST(DocumentNsCache, CopiesAndClears) {
    auto source = document("a");
    auto x = model("X");
    source->cacheNsLookup("X", x, source);

    auto target = document("a");
    target->cacheNsLookup("Y", model("Y"), target);
    target->copyNsCacheFrom(*source);
    EXPECT_EQ(target->nsLookup("X"), x);
    EXPECT_EQ(target->nsLookup("Y"), nullptr);  // replaced, not merged

    // Copying onto itself must keep the entries; clearing the destination before reading the
    // source would lose X here.
    source->copyNsCacheFrom(*source);
    EXPECT_EQ(source->nsLookup("X"), x);

    source->clearNsCache();
    EXPECT_EQ(source->nsLookup("X"), nullptr);
    EXPECT_EQ(target->nsLookup("X"), x);
}

// The shared lookup must answer every name exactly as offering each declaration of each
// document, in document and member order, under every relative path would. Each viewer first
// holds an offered name of its own, which counts as the first offer for that name.
TEST(DocumentNsCache, SharedLookupAnswersAsOffersInDocumentOrder) {
    // Names repeat across and within documents: two documents declare A.B, and one of them holds X
    // twice. Several nodes therefore compete for one key, and the order of offers decides.
    const std::vector<std::pair<std::string, std::vector<std::string>>> declaring = {
        {"A.B.C", {"X", "P"}}, {"A.B.D", {"Y", "X"}}, {"A", {"X", "Z"}}, {"Q.R", {"W", "X"}},
        {"A.B", {"X", "X"}},   {"A.B", {"P"}},        {"", {"X", "W"}},  {"A.Z", {"P"}},
        {"Z", {"P", "Y"}},     {"A.B.C", {"Y"}},
    };
    std::vector<std::shared_ptr<Document>> documents;
    auto index = std::make_shared<NamespaceIndex>();
    for (const auto& [ns, names] : declaring) {
        std::vector<std::shared_ptr<Node>> members;
        for (const auto& name : names) {
            members.push_back(model(name));
        }
        documents.push_back(document(ns, members));
        // add receives no namespace, so beginDocument has to come first; the adds that follow
        // belong to the namespace it was given.
        index->beginDocument(documents.back()->getNamespace());
        for (const auto& member : members) {
            index->add(member->asModelDeclaration()->getName(), member);
        }
    }

    for (const char* viewerNs : {"A.B.C", "A.B", "A", "", "Z", "A.Z.Q", "Q"}) {
        SCOPED_TRACE(viewerNs);
        auto viewer = document(viewerNs);
        // The reference takes the offers one at a time; the viewer gets the whole index at once.
        // Both start with the same stale node so that their answers can be compared by pointer.
        auto reference = document(viewerNs);
        auto stale = model("X");
        for (const auto& doc : {viewer, reference}) {
            doc->cacheNsLookup("X", stale, document("S"));
        }
        // These keys are asked whatever gets offered, including unknown names and malformed paths
        // with empty segments. Where no offer matches, the shared lookup must return null just as
        // the reference does.
        std::vector<std::string> keys = {"X", "nope", "R.W", "A..X", ".X", "X.", "", "B.X.P"};
        for (const auto& doc : documents) {
            for (const auto& member : doc->getMembers()) {
                const std::string name = member->asModelDeclaration()->getName();
                for (const auto& path : relativeNamespacePaths(reference->getNamespace(), doc->getNamespace())) {
                    // An empty path means the bare name is enough; otherwise path "A.B" and name
                    // "X" give "A.B.X".
                    keys.push_back(path.empty() ? name : path + "." + name);
                    reference->cacheNsLookup(keys.back(), member, doc);
                }
            }
        }
        viewer->shareNsLookup(index);
        auto sameNamespace = document(viewerNs);
        // The copy has to carry over the shared index as well as the viewer's own entry. The
        // target has the same namespace because the answers depend on it.
        sameNamespace->copyNsCacheFrom(*viewer);
        for (const auto& key : keys) {
            EXPECT_EQ(viewer->nsLookup(key), reference->nsLookup(key)) << key;
            EXPECT_EQ(sameNamespace->nsLookup(key), reference->nsLookup(key)) << key;
        }
    }
}

TEST(Document, UnbindClearsCacheAndMemberReferencesButKeepsContent) {
    auto x = declare("x", "Real");
    auto m = model("M", {x});
    auto doc = document("a.b", {m}, "m.quarn");
    bindModel(m, doc);
    doc->cacheNsLookup("M", m, doc);

    doc->unbind();

    EXPECT_EQ(doc->nsLookup("M"), nullptr);
    EXPECT_EQ(m->getOwningDocument(), nullptr);
    EXPECT_EQ(x->getOwningModel(), nullptr);
    EXPECT_EQ(sharedNodes(doc->getMembers()), (std::vector<std::shared_ptr<Node>>{m}));
    EXPECT_EQ(doc->joinNamespace("."), "a.b");
    EXPECT_EQ(doc->getSourceId(), "m.quarn");
}

// The model and document are linked by bindModel and by the cache entry. A strong cycle surviving
// unbind would keep both alive after the scope ends, and the weak pointers would not expire.
TEST(Document, UnbindReleasesTheTreeOnceTheLastOwnerGoes) {
    std::weak_ptr<Document> weakDoc;
    std::weak_ptr<ModelDeclaration> weakModel;
    {
        auto m = model("M", {declare("x", "Real")});
        auto doc = document("a", {m});
        bindModel(m, doc);
        doc->cacheNsLookup("M", m, doc);
        weakDoc = doc;
        weakModel = m;
        doc->unbind();
    }
    EXPECT_TRUE(weakDoc.expired());
    EXPECT_TRUE(weakModel.expired());
}

struct RecordingVisitor : NodeVisitor {
    std::vector<NodeType> visited;
    void visitDocument(const std::shared_ptr<Document>& node) override {
        visited.push_back(node->getNodeType());
    }
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& node) override {
        visited.push_back(node->getNodeType());
    }
};

// A visitor that wants the members has to walk them itself: model A is never recorded, though
// RecordingVisitor handles models. The as-casts return the node itself for its own type and null
// for another.
TEST(Document, AcceptVisitsTheDocumentAlone) {
    auto doc = document("", {model("A")});
    RecordingVisitor visitor;
    doc->accept(visitor);
    EXPECT_EQ(visitor.visited, std::vector<NodeType>{NodeType::Document});
    EXPECT_EQ(doc->asDocument(), doc);
    EXPECT_EQ(doc->asModelDeclaration(), nullptr);
}

}  // namespace
}  // namespace Quarn
