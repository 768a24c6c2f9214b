/*
 * Checks how a line of a model, built by hand as a small syntax tree, judges itself from its
 * target, modifier, type and owners, and how a single named member does the same. Owners come from
 * the bind helpers or from setters, and the answers about kind, full path, namespace name, source
 * and inheritance change with them. Types are also set by hand, so the lookups run without an
 * analysis step. Owners and members refer to each other and a line can list itself among its
 * target types, which is why the tests unbind trees when they are done.
 */
#include <gtest/gtest.h>

#include "TreeBuilders.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/VarDeclaration.h"

namespace Quarn {
namespace {

using namespace Testing::Trees;

// Where a line stands: directly in a document, directly in a model body, or in the block of an
// enclosing line "a" of a model body.
enum class Place { Document, ModelBody, BlockInModel };

// One row of the classification table. The text in line only labels a failure and is not parsed;
// the tree is built from place, target, modifier and type, where None and an empty string mean
// that the part is absent.
struct ClassificationCase {
    std::string line;
    Place place;
    std::string target;
    TokenType modifier;
    std::string type;
    // The expected answers are independent flags, not one kind: a dotted declaration directly in a
    // document is root and nested at once.
    bool root, former, nested, hasType;
};

// Builds the line and gives it the owners that its place calls for. The enclosing line "a" serves
// as owner alone: it is not given the line as a member, so the classification has to come from the
// owner links.
std::shared_ptr<VarAssignment> placed(const ClassificationCase& c) {
    // The lexeme is "is" even for Becomes, so the cases tell the modifiers apart by token type and
    // not by text.
    Token modifier = c.modifier == TokenType::None ? Token::None() : Token(c.modifier, "is", 1, 3);
    auto line = VarAssignment::create(dotted(c.target), modifier, dotted(c.type), {}, {}, nullptr);
    auto doc = document("");
    // A line directly in a document gets a document but neither an owning model nor an owning
    // declaration.
    if (c.place == Place::Document) {
        line->setOwningDocument(doc);
        return line;
    }
    auto m = model("M");
    bindAssignment(line, doc, m, c.place == Place::BlockInModel ? assign("a", nullptr) : nullptr);
    return line;
}

// In a model body, a single-segment target needs both modifier and type to be a former
// declaration. A dotted target, or a line in a block, is nested as soon as it has either of them:
// "a.b is" and "a.b" with type Real both count, while "a.b: 3" has neither and does not. hasType
// follows the type alone.
TEST(VarAssignmentClassification, RootFormerAndNestedDeclarations) {
    using enum TokenType;
    const ClassificationCase cases[] = {
        {"x is Real (model body)", Place::ModelBody, "x", Is, "Real", false, true, false, true},
        {"x becomes Vec3 (model body)", Place::ModelBody, "x", Becomes, "Math.Vec3", false, true, false, true},
        {"x: 3 (model body)", Place::ModelBody, "x", None, "", false, false, false, false},
        {"a.b is Real (model body)", Place::ModelBody, "a.b", Is, "Real", false, false, true, true},
        {"a.b: 3 (model body)", Place::ModelBody, "a.b", None, "", false, false, false, false},
        {"c is Real (block)", Place::BlockInModel, "c", Is, "Real", false, false, true, true},
        {"c: 3 (block)", Place::BlockInModel, "c", None, "", false, false, false, false},
        {"is without type, dotted", Place::ModelBody, "a.b", Is, "", false, false, true, false},
        {"is without type, in a block", Place::BlockInModel, "c", Is, "", false, false, true, false},
        {"is without type, plain", Place::ModelBody, "c", Is, "", false, false, false, false},
        {"type without modifier, dotted", Place::ModelBody, "a.b", None, "Real", false, false, true, true},
        {"config is BundleConfig (document)", Place::Document, "config", Is, "BundleConfig", true, false,
         false, true},
        {"a.b is Real (document)", Place::Document, "a.b", Is, "Real", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto line = placed(c);
        EXPECT_EQ(line->isRootVarDeclaration(), c.root);
        EXPECT_EQ(line->isFormerVarDeclaration(), c.former);
        EXPECT_EQ(line->isNestedDeclaration(), c.nested);
        EXPECT_EQ(line->hasType(), c.hasType);
    }
}

// A default-constructed token has the type Unset, which is not None. The line has no type either,
// so the modifier is the one thing that can make "a.b" nested here.
TEST(VarAssignmentClassification, UnsetModifierCountsAsAModifier) {
    auto line = VarAssignment::create(dotted("a.b"), Token(), {}, {}, {}, nullptr);
    EXPECT_TRUE(line->isNestedDeclaration());
    EXPECT_EQ(line->getTypeModifier().type, TokenType::Unset);
}

// The qualified name exists for a line that has an owning document, no owning model and a
// one-segment target. Each row expecting an empty string breaks one of these conditions.
TEST(VarAssignment, NameWithNamespaceOnlyForSingleSegmentRootDeclarations) {
    struct Case {
        std::string what;
        std::string ns, target;
        bool inModel, withDocument;
        std::string expected;
    };
    const Case cases[] = {
        {"root in a namespace", "Math.Physics", "x", false, true, "Math.Physics.x"},
        {"root without namespace", "", "x", false, true, "x"},
        {"model member", "Math", "x", true, true, ""},
        {"dotted root target", "Math", "a.x", false, true, ""},
        {"no owning document", "Math", "x", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto line = declare(c.target, "Real");
        auto doc = document(c.ns, {line});
        UnbindOnExit unbind{doc};
        // Being listed in the document is not enough: the row without this call still has its line
        // in doc, and expects no name.
        if (c.withDocument) {
            line->setOwningDocument(doc);
        }
        if (c.inModel) {
            line->setOwningModel(model("M"));
        }
        EXPECT_EQ(line->getNameWithNamespace("."), c.expected);
    }
    auto line = declare("x", "Real");
    // The document made on the next line has no variable of its own, so the guard holds the line
    // instead.
    UnbindOnExit unbind{line};
    line->setOwningDocument(document("Math.Physics", {line}));
    // The separator also replaces the dots inside the namespace, not just the one before the name.
    EXPECT_EQ(line->getNameWithNamespace("::"), "Math::Physics::x");
}

// a containing b.c containing d, in a model body.
class NestedLines : public ::testing::Test {
protected:
    // The nest is built from the inside out, because each line takes its members when it is
    // created; d already exists through its field initializer. Binding comes last, when the whole
    // tree is in place, and gives even the innermost line its document, model and enclosing line.
    void SetUp() override {
        bc = assign("b.c", nullptr, {d});
        a = assign("a", nullptr, {bc});
        owner = model("M", {a});
        doc = document("", {owner}, "nested.quarn");
        bindModel(owner, doc);
    }
    void TearDown() override { doc->unbind(); }
    std::shared_ptr<VarAssignment> d = declare("d", "Real");
    std::shared_ptr<VarAssignment> bc, a;
    std::shared_ptr<ModelDeclaration> owner;
    std::shared_ptr<Document> doc;
};

// SkipLast drops the last segment, not the last line: for b.c inside a, the complete path "a.b.c"
// becomes "a.b" and the line's own text "b.c" becomes "b". With a single segment, nothing is left.
TEST_F(NestedLines, CompleteTargetTextsSpanTheEnclosingLines) {
    struct Case {
        std::shared_ptr<VarAssignment> line;
        std::string complete, completeSkipLast, own, ownSkipLast;
    };
    const Case cases[] = {
        {d, "a.b.c.d", "a.b.c", "d", ""},
        {bc, "a.b.c", "a.b", "b.c", "b"},
        {a, "a", "", "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.complete);
        EXPECT_EQ(c.line->completeTargetSegmentsAsString(), c.complete);
        EXPECT_EQ(c.line->completeTargetSegmentsAsStringSkipLast(), c.completeSkipLast);
        EXPECT_EQ(c.line->targetSegmentsAsString(), c.own);
        EXPECT_EQ(c.line->targetSegmentsAsStringSkipLast(), c.ownSkipLast);
    }
    // The argument is a count of segments from the front, so 1 gives "b" and 0 gives an empty
    // text.
    EXPECT_EQ(bc->targetSegmentsUpToAsString(1), "b");
    EXPECT_EQ(bc->targetSegmentsUpToAsString(0), "");
    EXPECT_EQ(d->typeSegmentsAsString(), "Real");

    // Three lines yield four tokens, as b.c contributes one for each segment.
    std::vector<std::string> lexemes;
    for (const auto& token : d->getCompleteTargetSegments()) {
        lexemes.push_back(token.lexeme);
    }
    EXPECT_EQ(lexemes, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The lists are joined from the outermost line inwards without removing duplicates: {a}, {a, bc}
// and {d} give a, a, bc, d.
TEST_F(NestedLines, CompleteTargetTypesCollectOutermostFirst) {
    a->setTargetTypes({a});
    bc->setTargetTypes({a, bc});
    d->setTargetTypes({d});
    EXPECT_EQ(d->getCompleteTargetTypes(), (std::vector<std::shared_ptr<VarAssignment>>{a, a, bc, d}));
}

// Each step cuts the link that answered before, so the next one must take over: document, then
// model, then enclosing line. With all three gone the result is an empty string, not a failure.
TEST_F(NestedLines, SourceIdFollowsTheOwners) {
    EXPECT_EQ(d->getSourceIdOrDefault(), "nested.quarn");

    d->setOwningDocument(nullptr);  // through the owning model
    EXPECT_EQ(d->getSourceIdOrDefault(), "nested.quarn");

    d->setOwningModel(nullptr);  // through the owning declaration
    EXPECT_EQ(d->getSourceIdOrDefault(), "nested.quarn");

    d->setOwningDeclaration(nullptr);
    EXPECT_EQ(d->getSourceIdOrDefault(), "");
}

// The path is recorded two levels up, in Root, so the answer for d requires walking past Base. The
// match is on the complete path: "a.b.c.d" says nothing about its prefix "a.b.c".
TEST_F(NestedLines, IsExtendedWhenABaseRecordsThePath) {
    auto base = model("Base");
    auto root = model("Root");
    root->setIsExtendedSymbol("a.b.c.d");
    base->setExtends(root);
    EXPECT_FALSE(d->isExtended());  // no base
    owner->setExtends(base);
    EXPECT_TRUE(d->isExtended());
    EXPECT_FALSE(bc->isExtended());
    owner->setIsExtendedSymbol("a.b.c");  // the model's own records do not count
    EXPECT_FALSE(bc->isExtended());

    // A line with a document but no owning model has no bases to search.
    auto rootLine = declare("a", "Real");
    rootLine->setOwningDocument(doc);
    EXPECT_FALSE(rootLine->isExtended());
}

// The line's own type wins; without one, the last target type decides. For a.b that is the
// declaration of b, whose type is Real, and not that of a.
TEST(VarAssignment, ResolvedTypeFromOwnTypeElseLastTargetType) {
    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    auto integer = PrimitiveType::create(PrimitiveTypeType::Int);
    auto declaringB = declare("b", "Real");
    declaringB->setType(real);
    auto ab = assign("a.b", number("3"));
    EXPECT_EQ(ab->getResolvedType(), nullptr);

    ab->setTargetTypes({declare("a", "A"), declaringB});
    EXPECT_EQ(ab->getResolvedType(), real);
    ab->setType(integer);
    EXPECT_EQ(ab->getResolvedType(), integer);

    // Both sources have to be cleared, or the lookup would fall back to the target types.
    ab->unbind();
    EXPECT_EQ(ab->getResolvedType(), nullptr);
}

TEST(VarAssignment, UnbindReturnsTheLineToItsUnanalysedState) {
    auto value = number("3");
    auto note = annotation("unit");
    auto inner = declare("c", "Real");
    auto line = VarAssignment::create(dotted("a.b"), Token(TokenType::Is, "is", 1, 5), dotted("Real"), {note},
                                      {inner}, value);
    auto owner = model("M", {line});
    auto doc = document("", {owner});
    UnbindOnExit unbind{doc};
    // Owners, target types and types are all filled in first, so that each null checked after
    // unbind shows something that was really removed.
    bindModel(owner, doc);
    line->setTargetTypes({line});
    line->setType(PrimitiveType::create(PrimitiveTypeType::Real));
    value->setType(PrimitiveType::create(PrimitiveTypeType::Int));
    note->getValue()->setType(PrimitiveType::create(PrimitiveTypeType::Int));
    line->setValid(false);

    line->unbind();

    EXPECT_EQ(line->getOwningDocument(), nullptr);
    EXPECT_EQ(line->getOwningModel(), nullptr);
    EXPECT_EQ(line->getOwningDeclaration(), nullptr);
    EXPECT_TRUE(line->getTargetTypes().empty());
    EXPECT_EQ(line->getType(), nullptr);
    // Unbinding reaches down into the members, the value and the annotation's value, not just the
    // line's own fields.
    EXPECT_EQ(inner->getOwningDeclaration(), nullptr);
    EXPECT_EQ(value->getType(), nullptr);
    EXPECT_EQ(note->getValue()->getType(), nullptr);
    // syntax, value and valid flag stay
    EXPECT_EQ(line->getValue(), value);
    EXPECT_EQ(line->targetSegmentsAsString(), "a.b");
    EXPECT_EQ(line->getTypeModifier().type, TokenType::Is);
    EXPECT_FALSE(line->isValid());
}

TEST(VarAssignment, UnbindBreaksTheCycleThroughItsOwnTargetTypes) {
    std::weak_ptr<VarAssignment> weakLine;
    {
        auto line = declare("x", "Real");
        // The line now holds a shared pointer to itself, so its count could not reach zero when
        // the local goes out of scope. Clearing the target types in unbind lets it expire.
        line->setTargetTypes({line});
        weakLine = line;
        line->unbind();
    }
    EXPECT_TRUE(weakLine.expired());
}

// Appending fills the lists only; the owner link of a member has to be set separately.
TEST(VarAssignment, AppendsKeepOwnersUntouched) {
    auto line = assign("a", nullptr);
    auto member = declare("b", "Real");
    auto note = annotation("unit");
    line->appendToMembers(member);
    line->appendToAnnotations(note);
    EXPECT_EQ(sharedNodes(line->getMembers()), (std::vector<std::shared_ptr<VarAssignment>>{member}));
    EXPECT_EQ(sharedNodes(line->getAnnotations()), (std::vector<std::shared_ptr<Annotation>>{note}));
    EXPECT_EQ(member->getOwningDeclaration(), nullptr);
}

// Counts both callbacks, so a declaration dispatched to the wrong one shows up.
struct DeclarationVisitor : NodeVisitor {
    int declarations = 0, assignments = 0;
    void visitVarDeclaration(const std::shared_ptr<VarDeclaration>&) override { ++declarations; }
    void visitVarAssignment(const std::shared_ptr<VarAssignment>&) override { ++assignments; }
};

TEST(VarDeclaration, HoldsOneNamedMember) {
    auto value = number("2");
    auto declaration = VarDeclaration::create(Token(TokenType::Identifier, "mass", 4, 5),
                                              Token(TokenType::Is, "is", 4, 10),
                                              Token(TokenType::External, "external", 4, 13), dotted("Math.Real"),
                                              value);
    EXPECT_EQ(declaration->getName(), "mass");
    EXPECT_TRUE(declaration->isExternal());
    EXPECT_EQ(declaration->typeSegmentsAsString(), "Math.Real");
    EXPECT_EQ(declaration->getValue(), value);

    // Renaming replaces the text and keeps the token's kind and its position 4, 5.
    declaration->setName("weight");
    EXPECT_EQ(declaration->getNameToken(), Token(TokenType::Identifier, "weight", 4, 5));

    auto plain = VarDeclaration::create(identifier("x"), Token::None(), Token::None(), {}, nullptr);
    EXPECT_FALSE(plain->isExternal());

    DeclarationVisitor visitor;
    declaration->accept(visitor);
    EXPECT_EQ(visitor.declarations, 1);
    EXPECT_EQ(visitor.assignments, 0);
    EXPECT_EQ(declaration->asVarDeclaration(), declaration);
    EXPECT_EQ(declaration->asVarAssignment(), nullptr);
}

// The previous type survives unbind although the current type, the owners and the value's type are
// cleared.
TEST(VarDeclaration, UnbindKeepsThePreviousType) {
    auto value = number("2");
    auto declaration = VarDeclaration::create(identifier("x"), Token(TokenType::Becomes, "becomes", 1, 3),
                                              Token::None(), dotted("Int"), value);
    auto previous = PrimitiveType::create(PrimitiveTypeType::Real);
    declaration->setType(PrimitiveType::create(PrimitiveTypeType::Int));
    declaration->setPreviousType(previous);
    declaration->setOwningModel(model("M"));
    declaration->setOwningDocument(document(""));
    value->setType(previous);

    declaration->unbind();

    EXPECT_EQ(declaration->getType(), nullptr);
    EXPECT_EQ(declaration->getOwningModel(), nullptr);
    EXPECT_EQ(declaration->getOwningDocument(), nullptr);
    EXPECT_EQ(value->getType(), nullptr);
    EXPECT_EQ(declaration->getPreviousType(), previous);
}

}  // namespace
}  // namespace Quarn
