/*
 * Checks how documents and models look up their members by name, type and kind, how a model finds
 * its annotations, and when a model counts as empty. The trees are built by hand rather than
 * parsed, and most checks compare node pointers, so they tell apart nodes that share a name. The
 * fixture links a derived model to its base before binding both, and its tests then query either
 * one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TreeBuilders.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/PrimitiveType.h"

namespace Quarn {
namespace {

using namespace Testing::Trees;
using Nodes = std::vector<std::shared_ptr<Node>>;

// A document compares the full dotted target, so X.y is found as X.y and not as y. Models match by
// the last segment instead, as the fixture tests below show.
TEST(DocumentMemberQueries, MatchModelsByNameAndAssignmentsByWholeTarget) {
    auto x = model("X");
    auto xy = assign("X.y", number("1"));
    auto doc = document("", {x, xy, Import::create(Token(TokenType::String, "\"X\"", 1, 1), {}, {})});

    EXPECT_EQ(doc->findFirstMember("X"), x);
    EXPECT_EQ(doc->findFirstMember("X.y"), xy);
    EXPECT_EQ(doc->findFirstMember("y"), nullptr);
    EXPECT_EQ(doc->findFirstMemberOfType("X", NodeType::VarAssignment), nullptr);
    EXPECT_EQ(doc->findFirstMemberOfType("X.y", NodeType::VarAssignment), xy);
    EXPECT_EQ(doc->findFirstMemberOfType("X", NodeType::ModelDeclaration), x);
    EXPECT_EQ(doc->findFirstMemberOfType("X", NodeType::Import), nullptr);
}

TEST(DocumentMemberQueries, FindMembersListsEveryMatchInOrder) {
    auto first = model("X");
    auto second = assign("X", number("1"));
    auto doc = document("", {first, assign("Y", number("2")), second});
    EXPECT_EQ(doc->findMembers("X"), (Nodes{first, second}));
    EXPECT_TRUE(doc->findMembers("Z").empty());
    EXPECT_EQ(doc->findFirstMember("X"), first);
}

TEST(DocumentMemberQueries, NsLookupConstOrVarFiltersByKind) {
    struct Case {
        std::string what;
        std::shared_ptr<Node> cached;
        bool found;
    };
    const Case cases[] = {
        {"const model", model("C", {}, /*isConst=*/true), true},
        {"model", model("M"), false},
        {"assignment", assign("x", number("1")), true},
        {"operator overload", OperatorOverload::create(Token(TokenType::Star, "*", 1, 1), {}, {}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = document("");
        // The key N differs from the nodes' own names, so a hit can only come from the cache
        // entry. The document is new in each round, so no earlier entry can answer.
        doc->cacheNsLookup("N", c.cached, doc);
        EXPECT_EQ(doc->nsLookupConstOrVar("N"), c.found ? c.cached : nullptr);
    }
    EXPECT_EQ(document("")->nsLookupConstOrVar("N"), nullptr);
}

// A declares method f and x; B is A and declares x, z, a, a dotted assignment w.q and an
// untyped assignment y.
class ModelMemberQueries : public ::testing::Test {
protected:
    // The base is set before either model is bound. The document is a local variable here, so a
    // test that needs it asks the model for its owning document.
    void SetUp() override {
        a = model("A", {f, ax});
        b = model("B", {bx, bz, ba, bwq, by});
        b->setExtends(a);
        auto doc = document("", {a, b});
        bindModel(a, doc);
        bindModel(b, doc);
    }
    void TearDown() override {
        a->unbind();
        b->unbind();
    }

    // These initializers run before SetUp, which can therefore place the nodes in the models. Each
    // test gets a new fixture object, so a test may append to b without disturbing another.
    std::shared_ptr<MethodDeclaration> f = method("f");
    std::shared_ptr<VarAssignment> ax = declare("x", "Real");
    std::shared_ptr<VarAssignment> bx = declare("x", "Real");
    std::shared_ptr<VarAssignment> bz = declare("z", "Real");
    std::shared_ptr<VarAssignment> ba = declare("a", "Real");
    std::shared_ptr<VarAssignment> bwq = assign("w.q", number("3"));
    std::shared_ptr<VarAssignment> by = assign("y", number("2"));
    std::shared_ptr<ModelDeclaration> a, b;
};

// The search goes from a model to its base and not the other way: B reaches f in A, but A does not
// see z of B.
TEST_F(ModelMemberQueries, FindFirstMemberLooksAtOwnMembersBeforeTheBase) {
    EXPECT_EQ(b->findFirstMember("x"), bx);
    EXPECT_EQ(b->findFirstMember("f"), f);
    EXPECT_EQ(a->findFirstMember("x"), ax);
    EXPECT_EQ(a->findFirstMember("z"), nullptr);
    EXPECT_EQ(b->findFirstMember("missing"), nullptr);
}

TEST_F(ModelMemberQueries, DottedTargetMatchesByItsLastSegment) {
    EXPECT_EQ(b->findFirstMember("q"), bwq);
    EXPECT_EQ(b->findFirstMember("w"), nullptr);
    EXPECT_EQ(b->findFirstMember("w.q"), nullptr);
}

TEST_F(ModelMemberQueries, TypeFilters) {
    // B now has an assignment named f in front of the method f of A. A filter that rejects the
    // nearer node must go on to the base instead of giving up.
    auto fAssignment = assign("f", number("1"));
    b->appendToMembers(fAssignment);
    bindModel(b, b->getOwningDocument());

    EXPECT_EQ(b->findFirstMemberOfType("f", NodeType::VarAssignment), fAssignment);
    EXPECT_EQ(b->findFirstMemberOfType("f", NodeType::MethodDeclaration), f);
    EXPECT_EQ(b->findFirstMemberOfType("x", NodeType::MethodDeclaration), nullptr);
    EXPECT_EQ(b->findFirstMemberExcludeType("f", NodeType::VarAssignment), f);
    EXPECT_EQ(b->findFirstMemberExcludeType("f", NodeType::MethodDeclaration), fAssignment);
}

TEST_F(ModelMemberQueries, FindFirstMemberWithTypeWantsOneTypedSegment) {
    auto untyped = assign("t", number("1"));
    auto dottedTyped = declare("u.t", "Real");
    auto typed = declare("t", "Real");
    // All three targets end in t, and the match is the last in the list: the first has no type and
    // the second has two segments.
    b->extendMembers({untyped, dottedTyped, typed});
    EXPECT_EQ(b->findFirstMemberWithType("t"), typed);
    EXPECT_EQ(b->findFirstMemberWithType("x"), bx);
    EXPECT_EQ(b->findFirstMemberWithType("y"), nullptr);  // assigned, not declared
    EXPECT_EQ(b->findFirstMemberWithType("f"), nullptr);  // a method
    EXPECT_EQ(a->findFirstMemberWithType("x"), ax);
}

// The order is the reverse of findFirstMember: for x the node of A comes first and the node of B
// last.
TEST_F(ModelMemberQueries, FindMembersListsBaseDeclarationsFirst) {
    EXPECT_EQ(b->findMembers("x"), (Nodes{ax, bx}));
    EXPECT_EQ(b->findMembers("f"), (Nodes{f}));
    EXPECT_TRUE(b->findMembers("y").empty());  // no declaration
    EXPECT_TRUE(b->findMembers("w").empty());  // dotted target
    EXPECT_TRUE(b->findMembers("q").empty());
}

TEST_F(ModelMemberQueries, OuterMembersShadowTheBaseAndComeInKeyOrder) {
    // The keys sort as a, f, x, z. B's x takes the place of A's x, f comes from the base, and the
    // untyped y and the dotted w.q are left out.
    EXPECT_EQ(b->getOuterMembers(), (Nodes{ba, f, bx, bz}));
    EXPECT_EQ(a->getOuterMembers(), (Nodes{f, ax}));

    std::map<std::string, std::shared_ptr<Node>> out{{"x", by}};
    b->collectOuterMembers(out);
    EXPECT_EQ(out.at("x"), by);  // an entry already present stays
    EXPECT_EQ(out.at("z"), bz);
}

TEST_F(ModelMemberQueries, FirstDeclarationOfANameWinsWithinOneModel) {
    auto secondX = declare("x", "Int");
    b->appendToMembers(secondX);
    bindModel(b, b->getOwningDocument());
    EXPECT_EQ(b->getOuterMembers(), (Nodes{ba, f, bx, bz}));
    // The outer members hold a single x, but this list keeps each declaration, the base's first
    // and then B's in member order.
    EXPECT_EQ(b->findMembers("x"), (Nodes{ax, bx, secondX}));
}

TEST(ModelAnnotationQueries, FindsOwnAnnotationsByIdentifierInOrder) {
    auto first = annotation("uuid");
    auto other = annotation("mass");
    auto second = annotation("uuid");
    auto base = model("Base");
    // This one must not turn up below: the search covers the model's own annotations and does not
    // climb to the base.
    base->appendToAnnotations(annotation("uuid"));
    auto m = model("M");
    for (const auto& a : {first, other, second}) {
        m->appendToAnnotations(a);
    }
    m->setExtends(base);
    EXPECT_EQ(m->findModelAnnotations("uuid"), (std::vector<std::shared_ptr<Annotation>>{first, second}));
    EXPECT_TRUE(m->findModelAnnotations("UUID").empty());
}

// Builds the model under test from a few parts bound as analysis would bind them.
struct EmptyCase {
    std::string what;
    std::function<std::shared_ptr<ModelDeclaration>()> build;
    bool empty;
};

std::shared_ptr<ModelDeclaration> holding(std::shared_ptr<VarAssignment> member) {
    return model("M", {member});
}

std::shared_ptr<VarAssignment> typedBy(std::shared_ptr<VarAssignment> member, std::shared_ptr<Type> type) {
    member->setType(std::move(type));
    return member;
}

std::shared_ptr<ModelDeclaration> basedOn(std::shared_ptr<ModelDeclaration> base) {
    auto m = model("M");
    m->setExtends(std::move(base));
    return m;
}

// A valid model is empty when its members are methods or plain declarations bound to models that
// are empty too, and its base, if it has one, is empty or invalid. A value, nested assignments, a
// primitive type, a missing type or an invalid member each make it non-empty. An invalid model is
// itself not empty, yet as a base it is passed over.
TEST(ModelIsEmpty, FollowsMembersTypesAndBase) {
    auto real = [] { return PrimitiveType::create(PrimitiveTypeType::Real); };
    auto nonEmpty = [] { return holding(assign("v", number("1"))); };
    auto invalid = [](std::shared_ptr<ModelDeclaration> m) {
        m->setValid(false);
        return m;
    };
    const EmptyCase cases[] = {
        {"no members, no base", [] { return model("M"); }, true},
        {"methods only", [] { return model("M", {method("f")}); }, true},
        {"member typed by an empty model",
         [] { return holding(typedBy(declare("e", "E"), model("E"))); }, true},
        {"member typed by an empty model, two levels",
         [] { return holding(typedBy(declare("e", "E"), holding(typedBy(declare("d", "D"), model("D"))))); },
         true},
        {"member with a value",
         [] {
             auto e = typedBy(declare("e", "E"), model("E"));
             e->setValue(number("1"));
             return holding(e);
         },
         false},
        {"member typed by a primitive", [&] { return holding(typedBy(declare("r", "Real"), real())); }, false},
        {"member without bound type", [] { return holding(declare("e", "E")); }, false},
        {"member with nested assignments",
         [] { return holding(typedBy(declare("e", "E", {assign("q", nullptr)}), model("E"))); }, false},
        {"member typed by a non-empty model",
         [&] { return holding(typedBy(declare("e", "E"), nonEmpty())); }, false},
        {"invalid member",
         [] {
             // A valid method would leave the model empty, so the flag alone decides this case.
             auto m = model("M", {method("f")});
             m->getMembers().front()->setValid(false);
             return m;
         },
         false},
        {"invalid model", [&] { return invalid(model("M")); }, false},
        {"empty base", [] { return basedOn(model("Base")); }, true},
        {"non-empty base", [&] { return basedOn(nonEmpty()); }, false},
        {"invalid non-empty base", [&] { return basedOn(invalid(nonEmpty())); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.build()->isEmpty(), c.empty);
    }
}

}  // namespace
}  // namespace Quarn
