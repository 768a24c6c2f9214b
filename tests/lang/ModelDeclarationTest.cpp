/*
 * Checks the model declaration node: how it is created, named, edited and unbound, how it records
 * symbols, and how its walks along the base chain behave. Models are built by hand, linked with
 * setExtends and, where a query needs it, bound with bindModel or given an owning document.
 * Unbinding drops those links but leaves names, members and symbol records in place. The last
 * group closes links into loops and checks that the walks still end; guards unbind the nodes when
 * a test is over, since linked nodes can own each other.
 */
#include <gtest/gtest.h>

#include "TreeBuilders.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/TopologicalPath.h"

namespace Quarn {
namespace {

using namespace Testing::Trees;
using Nodes = std::vector<std::shared_ptr<Node>>;

TEST(ModelDeclaration, ConstAndExternalFollowTheirQualifierTokens) {
    struct Case {
        Token qualifier, extendsQualifier;
        bool isConst, isExternal;
    };
    const Case cases[] = {
        {Token::None(), Token::None(), false, false},
        {Token(TokenType::Const, "const", 1, 1), Token::None(), true, false},
        {Token::None(), Token(TokenType::External, "external", 1, 12), false, true},
        {Token(), Token(), false, false},  // Unset tokens
    };
    for (const auto& c : cases) {
        // The base name is passed in every case, so isExternal can only depend on the token before
        // it, just as isConst depends on the token before the name.
        auto m = ModelDeclaration::create(c.qualifier, identifier("M"), c.extendsQualifier, dotted("Base"), {}, {});
        EXPECT_EQ(m->isConst(), c.isConst);
        EXPECT_EQ(m->isExternal(), c.isExternal);
    }
}

// The dotted base is stored as segments only, and getExtends stays null until setExtends supplies
// the model.
TEST(ModelDeclaration, CreateCopiesPartsAndBindsNothing) {
    auto note = annotation("uuid");
    auto x = declare("x", "Real");
    auto m = ModelDeclaration::create(Token::None(), identifier("Car"), Token::None(), dotted("Base.Vehicle"),
                                      {note}, {x});
    EXPECT_EQ(m->getName(), "Car");
    EXPECT_EQ(m->getNameToken(), identifier("Car"));
    EXPECT_EQ(m->extendsSegmentsAsString(), "Base.Vehicle");
    EXPECT_EQ(sharedNodes(m->getAnnotations()), (std::vector<std::shared_ptr<Annotation>>{note}));
    EXPECT_EQ(sharedNodes(m->getMembers()), (Nodes{x}));
    EXPECT_EQ(m->getExtends(), nullptr);
    EXPECT_EQ(m->getOwningDocument(), nullptr);
    EXPECT_TRUE(m->getTopologicalSort().empty());
    EXPECT_EQ(m->getSourceIdOrDefault(), "");
    EXPECT_EQ(m->asType(), m);
    EXPECT_TRUE(m->isType());
}

TEST(ModelDeclaration, ReplacesAnExternalBase) {
    auto m = ModelDeclaration::create(Token::None(), identifier("M"), Token(TokenType::External, "external", 1, 9),
                                      dotted("Robot"), {}, {});
    m->replaceExternalExtendsSegments(dotted("Urdf.Robot"));
    EXPECT_FALSE(m->isExternal());
    EXPECT_EQ(m->getExtendsQualifierToken(), Token::None());
    EXPECT_EQ(m->extendsSegmentsAsString(), "Urdf.Robot");
}

// How the model is placed when its names are asked for.
enum class Owner { Document, None, UnboundFromDocument };

// The separator joins the namespace segments and the name: with Physics3D.Bodies and :: the result
// is Physics3D::Bodies::RigidBody. Skipping the first segment leaves Bodies::RigidBody, and with
// Math as the only segment just RigidBody. toString joins with dots and toKey with underscores.
TEST(ModelDeclaration, NamesWithNamespace) {
    struct Case {
        std::string ns;
        Owner owner;
        std::string withNs, skipFirst, withPrefix, text, key;
    };
    // Rows for an unbound model expect the same names as the bound rows, so the namespace has to
    // survive the loss of the owner.
    const Case cases[] = {
        {"Physics3D.Bodies", Owner::Document, "Physics3D::Bodies::RigidBody", "Bodies::RigidBody",
         "P::Physics3D::Bodies::RigidBody", "Physics3D.Bodies.RigidBody", "Physics3D_Bodies_RigidBody"},
        {"Physics3D.Bodies", Owner::UnboundFromDocument, "Physics3D::Bodies::RigidBody", "Bodies::RigidBody",
         "P::Physics3D::Bodies::RigidBody", "Physics3D.Bodies.RigidBody", "Physics3D_Bodies_RigidBody"},
        {"Math", Owner::Document, "Math::RigidBody", "RigidBody", "P::Math::RigidBody", "Math.RigidBody",
         "Math_RigidBody"},
        {"Math", Owner::UnboundFromDocument, "Math::RigidBody", "RigidBody", "P::Math::RigidBody",
         "Math.RigidBody", "Math_RigidBody"},
        {"", Owner::Document, "RigidBody", "RigidBody", "P::RigidBody", "RigidBody", "RigidBody"},
        {"Math", Owner::None, "RigidBody", "RigidBody", "P::RigidBody", "RigidBody", "RigidBody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ns + " owner " + std::to_string(static_cast<int>(c.owner)));
        auto m = model("RigidBody");
        auto doc = document(c.ns, {m});
        // Declared before the owner is set, so the guard also runs when the ASSERT below leaves
        // the test early.
        UnbindOnExit unbind{doc};
        // Being listed in the document does not give the model a namespace; setting the owner
        // does, which is why the Owner::None row expects the bare name.
        if (c.owner != Owner::None) {
            m->setOwningDocument(doc);
        }
        if (c.owner == Owner::UnboundFromDocument) {
            m->unbind();
            ASSERT_EQ(m->getOwningDocument(), nullptr);
        }
        EXPECT_EQ(m->getNameWithNamespace("::"), c.withNs);
        EXPECT_EQ(m->getNameWithNamespaceSkipFirst("::"), c.skipFirst);
        EXPECT_EQ(m->getNameWithNamespaceWithPrefix("::", "P"), c.withPrefix);
        EXPECT_EQ(m->toString(), c.text);
        EXPECT_EQ(m->toKey(), c.key);
    }
}

TEST(ModelDeclaration, SourceIdComesFromTheOwningDocument) {
    auto m = model("M");
    UnbindOnExit unbind{m};
    m->setOwningDocument(document("", {m}, "bundle/m.quarn"));
    EXPECT_EQ(m->getSourceIdOrDefault(), "bundle/m.quarn");
}

TEST(ModelDeclaration, AssignableToItselfAndItsBases) {
    auto a = model("A");
    auto b = model("B");
    auto c = model("C");
    b->setExtends(a);
    c->setExtends(b);
    // Same name but another node: assignability goes by identity along the chain, not by name.
    auto twinOfA = model("A");
    struct Case {
        std::string what;
        std::shared_ptr<ModelDeclaration> from;
        std::shared_ptr<Type> to;
        bool assignable;
    };
    const Case cases[] = {
        {"B to A", b, a, true},
        {"C to A", c, a, true},
        {"A to B", a, b, false},
        {"A to A", a, a, true},
        {"A to another model named A", a, twinOfA, false},
        {"A to a primitive", a, PrimitiveType::create(PrimitiveTypeType::Real), false},
        {"A to a method", a, method("A"), false},
        {"A to nothing", a, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.from->isAssignableTo(c.to), c.assignable);
    }
}

TEST(ModelDeclaration, MembersAlongTheBaseChain) {
    auto fA = method("f");
    auto xA = declare("x", "Real");
    auto a = model("A", {xA, fA});
    auto yB = declare("y", "Real");
    auto gB = method("g");
    auto b = model("B", {gB, yB});
    b->setExtends(a);

    EXPECT_EQ(b->countMembers(), 4u);
    EXPECT_EQ(a->countMembers(), 2u);
    // Own matches come first and those of the base after, the opposite of findMembers.
    EXPECT_EQ(b->findMembersOfType(NodeType::MethodDeclaration), (Nodes{gB, fA}));
    // The list is not empty on entry. Collecting appends y from B and x from A behind the existing
    // entry, without clearing it or dropping the duplicate.
    Nodes out{xA};
    b->collectMembersOfType(NodeType::VarAssignment, out);
    EXPECT_EQ(out, (Nodes{xA, yB, xA}));
}

TEST(ModelDeclaration, EditsMembers) {
    auto x = declare("x", "Real");
    auto y = declare("y", "Real");
    auto z = declare("z", "Real");
    auto m = model("M", {x});
    m->extendMembers({y, z, x});
    EXPECT_EQ(sharedNodes(m->getMembers()), (Nodes{x, y, z, x}));
    // A new node with the same name and type is not the listed one; removal compares nodes, so
    // nothing changes.
    m->removeMember(declare("y", "Real"));
    EXPECT_EQ(sharedNodes(m->getMembers()), (Nodes{x, y, z, x}));
    m->removeMember(x);
    EXPECT_EQ(sharedNodes(m->getMembers()), (Nodes{y, z}));
    y->setValid(false);
    m->removeInvalidMembers();
    EXPECT_EQ(sharedNodes(m->getMembers()), (Nodes{z}));
}

TEST(ModelDeclaration, NewSymbolRecordsKeepTheFirstNodeAndSearchTheBase) {
    auto first = declare("x", "Real");
    auto a = model("A");
    a->setIsNewSymbol("x", first);
    // The first record under a key wins, so this second x is ignored.
    a->setIsNewSymbol("x", declare("x", "Int"));
    a->setIsNewSymbol("f", method("f"));
    a->setIsExtendedSymbol("wheel");
    auto b = model("B");
    // B has no records of its own, so each hit below comes from A. New and extended symbols are
    // kept apart, and a key must match whole: wheel does not cover wheel.hub.
    b->setExtends(a);

    EXPECT_EQ(b->lookupDeclaration("x"), first);
    EXPECT_TRUE(b->hasNewSymbol("x"));
    EXPECT_TRUE(b->hasNewSymbol("f"));
    EXPECT_FALSE(b->hasNewSymbol("y"));
    EXPECT_TRUE(b->isExtendedSymbol("wheel"));
    EXPECT_FALSE(b->isExtendedSymbol("x"));
    EXPECT_FALSE(a->isExtendedSymbol("wheel.hub"));
}

TEST(ModelDeclaration, LookupDeclarationPassesOverMethodRecords) {
    auto inBase = declare("f", "Real");
    auto a = model("A");
    a->setIsNewSymbol("f", inBase);
    auto b = model("B");
    // The nearer record is a method, so the lookup for a declaration goes on to A. hasNewSymbol,
    // by contrast, accepts a method record.
    b->setIsNewSymbol("f", method("f"));
    b->setExtends(a);
    EXPECT_EQ(b->lookupDeclaration("f"), inBase);
    EXPECT_EQ(b->lookupDeclarationFromSegments(dotted("f"), 0, 0), inBase);
    EXPECT_EQ(b->lookupDeclaration("g"), nullptr);
}

TEST(ModelDeclaration, LookupDeclarationFromSegmentsJoinsTheChosenRange) {
    auto bc = declare("b.c", "Real");
    auto empty = declare("e", "Real");
    auto inBase = declare("a.b", "Real");
    auto base = model("Base");
    base->setIsNewSymbol("a.b", inBase);
    auto m = model("M");
    m->setIsNewSymbol("b.c", bc);
    m->setIsNewSymbol("", empty);
    m->setExtends(base);
    const auto abc = dotted("a.b.c");

    struct Case {
        // Both ends are inclusive indexes into a.b.c: 1..2 joins to b.c and 0..1 to a.b. The
        // joined key must match exactly, so 0..2 finds nothing although b.c and a.b are recorded.
        std::uint64_t first, last;
        std::shared_ptr<VarAssignment> found;
    };
    const Case cases[] = {
        {1, 2, bc},     // b.c, own record
        {0, 1, inBase}, // a.b, from the base
        {2, 1, empty},  // the empty key
        {0, 2, nullptr},
        {2, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        EXPECT_EQ(m->lookupDeclarationFromSegments(abc, c.first, c.last), c.found);
    }
}

TEST(ModelDeclaration, UnbindReleasesBindingsAndKeepsNamesAndRecords) {
    auto x = declare("x", "Real");
    auto note = annotation("uuid");
    auto base = model("Base");
    auto m = ModelDeclaration::create(Token::None(), identifier("M"), Token::None(), dotted("Base"), {note}, {x});
    auto doc = document("Math", {m});
    bindModel(m, doc);
    m->setExtends(base);
    m->setIsNewSymbol("x", x);
    m->setIsExtendedSymbol("x");
    // Gives the annotation's value a type, to see that unbinding reaches into annotations and not
    // just members.
    note->getValue()->setType(PrimitiveType::create(PrimitiveTypeType::Real));

    m->unbind();

    EXPECT_EQ(m->getOwningDocument(), nullptr);
    EXPECT_EQ(m->getExtends(), nullptr);
    EXPECT_EQ(x->getOwningModel(), nullptr);
    EXPECT_EQ(note->getValue()->getType(), nullptr);
    EXPECT_EQ(m->getNameWithNamespace("."), "Math.M");
    // The record still leads to the declaration, although x no longer knows its model.
    EXPECT_EQ(m->lookupDeclaration("x"), x);
    EXPECT_TRUE(m->isExtendedSymbol("x"));
    EXPECT_EQ(m->extendsSegmentsAsString(), "Base");
    EXPECT_EQ(sharedNodes(m->getMembers()), (Nodes{x}));
}

// The value paths of a model start at the model itself, so a model that kept them after
// unbinding would own itself and never be freed.
TEST(ModelDeclaration, UnbindDropsTheValuePathsThatReferToTheModel) {
    std::weak_ptr<ModelDeclaration> weakModel;
    {
        auto x = declare("x", "Real");
        auto m = model("M", {x});
        auto doc = document("", {m});
        bindModel(m, doc);
        m->setTopologicalSort({TopologicalPath::fromNodes({m, x})});
        weakModel = m;
        // Unbinding the document also unbinds the model listed in it; m is still held here, so its
        // state can be checked before the block ends.
        doc->unbind();
        EXPECT_TRUE(m->getTopologicalSort().empty());
    }
    EXPECT_TRUE(weakModel.expired());
}

// Records the kind of each visited model or assignment. If accept went on to the members,
// VarAssignment would appear after ModelDeclaration.
struct KindVisitor : NodeVisitor {
    std::vector<NodeType> visited;
    void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& node) override {
        visited.push_back(node->getNodeType());
    }
    void visitVarAssignment(const std::shared_ptr<VarAssignment>& node) override {
        visited.push_back(node->getNodeType());
    }
};

TEST(ModelDeclaration, AcceptVisitsTheModelAlone) {
    auto m = model("M", {declare("x", "Real")});
    KindVisitor visitor;
    m->accept(visitor);
    EXPECT_EQ(visitor.visited, std::vector<NodeType>{NodeType::ModelDeclaration});
}

// --- cyclic base chains: every walk along the chain ends, each model taking part once ---

struct Cycle {
    std::shared_ptr<ModelDeclaration> a, b;
    std::shared_ptr<VarAssignment> xa, xb, ya;
    std::shared_ptr<MethodDeclaration> fb;
};

// A is B and B is A; A declares x and y, B declares x and method f.
Cycle twoModelCycle() {
    // Values follow the field order. The models start as null because their members must exist
    // first.
    Cycle c{nullptr, nullptr, declare("x", "Real"), declare("x", "Real"), declare("y", "Real"), method("f")};
    c.a = model("A", {c.xa, c.ya});
    c.b = model("B", {c.xb, c.fb});
    c.a->setExtends(c.b);
    c.b->setExtends(c.a);
    bindModel(c.a, nullptr);
    bindModel(c.b, nullptr);
    return c;
}

// A search for a missing name is the hard case: no match stops it early, so it has to end once the
// chain leads back to a model it has already seen.
TEST(ModelBaseCycle, WalksOfTwoModelsEachEnd) {
    auto c = twoModelCycle();
    UnbindOnExit unbind{c.a, c.b};
    auto unrelated = model("C");

    EXPECT_EQ(c.a->findFirstMember("f"), c.fb);
    EXPECT_EQ(c.a->findFirstMember("missing"), nullptr);
    EXPECT_EQ(c.b->findFirstMember("y"), c.ya);
    EXPECT_EQ(c.a->findFirstMemberOfType("missing", NodeType::VarAssignment), nullptr);
    EXPECT_EQ(c.a->findFirstMemberExcludeType("missing", NodeType::VarAssignment), nullptr);
    EXPECT_EQ(c.a->findFirstMemberWithType("missing"), nullptr);
    // The starting model counts as the most derived one, so its x comes last. Starting at B turns
    // the order round.
    EXPECT_EQ(c.a->findMembers("x"), (Nodes{c.xb, c.xa}));
    EXPECT_EQ(c.b->findMembers("x"), (Nodes{c.xa, c.xb}));
    // Sorted by key: f from B, then A's own x, which hides B's x, and y.
    EXPECT_EQ(c.a->getOuterMembers(), (Nodes{c.fb, c.xa, c.ya}));
    EXPECT_EQ(c.a->findMembersOfType(NodeType::VarAssignment), (Nodes{c.xa, c.ya, c.xb}));
    // Two members in A and two in B; the walk does not count A again on its return.
    EXPECT_EQ(c.a->countMembers(), 4u);
    EXPECT_TRUE(c.a->isAssignableTo(c.b));
    EXPECT_TRUE(c.b->isAssignableTo(c.a));
    EXPECT_FALSE(c.a->isAssignableTo(unrelated));
    EXPECT_FALSE(c.a->hasNewSymbol("missing"));
    EXPECT_FALSE(c.a->isExtendedSymbol("missing"));
    EXPECT_EQ(c.a->lookupDeclaration("missing"), nullptr);
    EXPECT_EQ(c.a->lookupDeclarationFromSegments(dotted("m.n"), 0, 1), nullptr);
    EXPECT_FALSE(c.xa->isExtended());
    EXPECT_FALSE(c.a->isEmpty());  // members without bound types
}

TEST(ModelBaseCycle, SelfBasedModelWalksEnd) {
    auto x = declare("x", "Real");
    auto a = model("A", {x});
    a->setExtends(a);
    bindModel(a, nullptr);
    UnbindOnExit unbind{a};
    auto unrelated = model("C");

    EXPECT_EQ(a->findFirstMember("missing"), nullptr);
    EXPECT_EQ(a->findFirstMemberWithType("x"), x);
    EXPECT_EQ(a->findMembers("x"), (Nodes{x}));
    EXPECT_EQ(a->getOuterMembers(), (Nodes{x}));
    EXPECT_EQ(a->countMembers(), 1u);
    EXPECT_TRUE(a->isAssignableTo(a));
    EXPECT_FALSE(a->isAssignableTo(unrelated));
    EXPECT_FALSE(a->hasNewSymbol("missing"));
    EXPECT_EQ(a->lookupDeclaration("missing"), nullptr);
    EXPECT_FALSE(x->isExtended());
}

// Coming back to a model already under check adds nothing, so a loop without other content is
// empty. The same holds when the loop runs through a member's type instead of a base.
TEST(ModelBaseCycle, EmptinessOfCyclesIsDecidedByTheirMembers) {
    auto a = model("A");
    auto b = model("B");
    a->setExtends(b);
    b->setExtends(a);
    UnbindOnExit unbindCycle{a, b};
    EXPECT_TRUE(a->isEmpty());
    // The value is added to B but asked for through A, so the walk has to reach the base before it
    // stops.
    b->appendToMembers(assign("v", number("1")));
    EXPECT_FALSE(a->isEmpty());

    auto self = model("S");
    self->setExtends(self);
    UnbindOnExit unbindSelf{self};
    EXPECT_TRUE(self->isEmpty());

    // a model whose member is typed by the model itself
    auto nested = model("N");
    auto member = declare("inner", "N");
    member->setType(nested);
    nested->appendToMembers(member);
    UnbindOnExit unbindNested{nested};
    EXPECT_TRUE(nested->isEmpty());
    member->setValue(number("1"));
    EXPECT_FALSE(nested->isEmpty());
}

TEST(ModelBaseCycle, BaseChainListsEachModelOnceFromTheFirst) {
    auto a = model("A");
    auto b = model("B");
    auto c = model("C");
    auto d = model("D");
    auto self = model("S");
    c->setExtends(a);  // C, then into the cycle A -> B -> A
    a->setExtends(b);
    b->setExtends(a);
    self->setExtends(self);
    // d is part of no loop and is left out of the guard; its base link is cleared by hand at the
    // end.
    UnbindOnExit unbind{a, b, c, self};
    // Joins the names in walk order, so one string shows both order and repeats. The chain holds
    // plain pointers, so the models must stay owned elsewhere while it is read.
    const auto names = [](const ModelDeclaration& first) {
        std::string text;
        for (const ModelDeclaration* model : first.baseChain()) {
            text += model->getName();
        }
        return text;
    };
    // C leads to A, A to B, and B back to A, which is already listed, so the chain stops after
    // three.
    EXPECT_EQ(names(*c), "CAB");
    EXPECT_EQ(names(*b), "BA");
    EXPECT_EQ(names(*self), "S");
    EXPECT_EQ(names(*d), "D");
    EXPECT_EQ(c->baseChain().size(), 3u);
    d->setExtends(c);
    EXPECT_EQ(names(*d), "DCAB");
    d->setExtends(nullptr);
}

}  // namespace
}  // namespace Quarn
