// The analysis context: bundle grouping, namespace caches, type, model, member-path and operator
// lookups, symbol counts, symbol-tree roots and the release of the trees it analysed.
#include <gtest/gtest.h>

#include "AnalysisFixture.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/PrimitiveType.h"

namespace Quarn {
namespace {

using Testing::AnalysisFixture;
using Testing::Step;

Token name(const std::string& lexeme, size_t line = 1, size_t column = 1) {
    return Token(TokenType::Identifier, lexeme, line, column);
}

// "a.b.c" as identifier tokens; a trailing "[]" adds the two bracket tokens.
std::vector<Token> typeTokens(const std::string& text) {
    std::vector<Token> tokens;
    std::string path = text;
    size_t arrays = 0;
    // The size check keeps a bare "[]" from being cut down to an empty path. "Real[][]" passes
    // through twice: "Real" is left with arrays at 2, and the tokens become Real [ ] [ ].
    while (path.size() > 2 && path.ends_with("[]")) {
        path.resize(path.size() - 2);
        ++arrays;
    }
    // The dots give no tokens of their own: "A.B.X" becomes three identifiers, the form in which
    // the lookups take a path.
    for (const auto& segment : Internal::split(path, ".")) {
        tokens.push_back(name(segment));
    }
    for (size_t i = 0; i < arrays; ++i) {
        tokens.emplace_back(TokenType::LeftBracket, "[", 1, 1);
        tokens.emplace_back(TokenType::RightBracket, "]", 1, 1);
    }
    return tokens;
}

// An empty path gives an empty list without asking split, so a case with "" leaves its document
// outside any namespace.
std::vector<std::string> segmentsOf(const std::string& path) {
    return path.empty() ? std::vector<std::string>{} : Internal::split(path, ".");
}

// The document has no members and its text is empty, which leaves the bundle name and the source
// id for the grouping tests to tell documents apart by.
std::shared_ptr<DocumentContext> documentIn(const std::string& bundle, const std::string& sourceId) {
    return std::make_shared<DocumentContext>(
        DocumentContext{Bundle::BundleConfig{bundle}, sourceId, "", Document::create(sourceId, {})});
}

// Reads the id from the document itself, not from the copy beside it in the DocumentContext.
std::vector<std::string> sourceIdsOf(const Analysis::BundleLookup& lookup) {
    std::vector<std::string> ids;
    for (const auto& documentContext : lookup.documents) ids.push_back(documentContext->document->getSourceId());
    return ids;
}

// Five documents make four bundles: a2 joins a1 although b1 came between them, and "a" stays apart
// from "A" because bundle names are compared with case.
TEST(AnalysisContextBundles, GroupsDocumentsByBundleInOrderOfFirstAppearance) {
    const std::vector<std::shared_ptr<DocumentContext>> documents{
        documentIn("A", "a1"), documentIn("B", "b1"), documentIn("A", "a2"), documentIn("<default>", "text"),
        documentIn("a", "lower")};
    auto context = Analysis::AnalysisContext::prepare(documents, std::make_shared<ErrorReporter>());
    const auto bundles = context->getBundles();
    // An ASSERT, because the indexed reads below would run past the end of a shorter list.
    ASSERT_EQ(bundles.size(), 4u);
    EXPECT_EQ(bundles[0].name, "A");
    EXPECT_EQ(sourceIdsOf(bundles[0]), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(bundles[1].name, "B");
    EXPECT_EQ(sourceIdsOf(bundles[1]), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(bundles[2].name, "<default>");
    EXPECT_EQ(bundles[3].name, "a");
    EXPECT_EQ(bundles[0].documents[0], documents[0]);  // shared, not copied

    std::vector<std::string> all;
    for (const auto& document : context->findAllDocuments()) all.push_back(document->getSourceId());
    // The flat list goes bundle by bundle, not in input order: a2 was passed in third, after b1,
    // but comes second here.
    EXPECT_EQ(all, (std::vector<std::string>{"a1", "a2", "b1", "text", "lower"}));
}

// Even without documents the primitive types exist and the reporter is the very object passed in.
// The symbol tree is null because prepare alone does not build one.
TEST(AnalysisContextBundles, StartsWithPrimitivesAndWithoutSymbolTree) {
    auto reporter = std::make_shared<ErrorReporter>();
    auto context = Analysis::AnalysisContext::prepare({}, reporter);
    EXPECT_TRUE(context->getBundles().empty());
    EXPECT_EQ(context->getErrorReporter(), reporter);
    EXPECT_EQ(context->getSymbolTree(), nullptr);
    EXPECT_EQ(context->getRealType()->getTypeType(), PrimitiveTypeType::Real);
    EXPECT_EQ(context->getIntType()->getTypeType(), PrimitiveTypeType::Int);
    EXPECT_EQ(context->getBoolType()->getTypeType(), PrimitiveTypeType::Bool);
    EXPECT_EQ(context->getStringType()->getTypeType(), PrimitiveTypeType::String);
}

TEST(AnalysisContextNamespaces, ResolvesRelativePaths) {
    struct Case {
        std::string from;
        std::string to;
        std::vector<std::string> paths;
    };
    // The leading segments that both namespaces share are left out for the shortest path, then put
    // back one at a time from the right. From A.B.C to A.B.D the shared part is A.B, which gives
    // D, B.D and A.B.D. When the target is the same namespace or an enclosing one, nothing remains
    // after the shared part, so the first path is empty and names can be used bare. With nothing
    // shared, the full path is the single entry.
    const Case cases[] = {
        {"A.B.C", "A.B.D", {"D", "B.D", "A.B.D"}},
        {"A.B", "A.B", {"", "B", "A.B"}},
        {"A.B.C", "A.B", {"", "B", "A.B"}},
        {"A", "X.Y", {"X.Y"}},
        {"", "X", {"X"}},
        {"X", "", {""}},
        {"", "", {""}},
    };
    for (const auto& c : cases) {
        auto from = Document::create("from", {});
        auto to = Document::create("to", {});
        for (const auto& segment : segmentsOf(c.from)) from->appendToNamespace(segment);
        for (const auto& segment : segmentsOf(c.to)) to->appendToNamespace(segment);
        EXPECT_EQ(Analysis::AnalysisContext::resolveNsPaths(*from, *to), c.paths) << c.from << " -> " << c.to;
    }
}

class AnalysisContextLookups : public AnalysisFixture {};

TEST_F(AnalysisContextLookups, SeesDeclarationsAcrossNestedNamespaces) {
    auto home = add("c.quarn", "X\nv is Real: 1\n", "A.B.C");
    auto sibling = add("d.quarn", "Y\n", "A.B.D");
    auto outer = add("a.quarn", "Z\n", "A");
    auto foreign = add("r.quarn", "W\n", "Q.R");
    auto& context = analyze(Step::CacheNsLookups);

    struct Case {
        std::string key;
        std::shared_ptr<ModelDeclaration> expected;
    };
    // A key is one of the resolved paths plus the name. Seen from A.B.C, the sibling A.B.D is
    // reached by D, B.D or A.B.D, so a bare Y finds nothing, while Z in the enclosing A is visible
    // bare. Q.R shares no segment with home, so R.W is too short. The last two are null because v
    // is an assignment and x differs from X in case.
    const Case cases[] = {
        {"X", model(home, "X")},         {"C.X", model(home, "X")},       {"B.C.X", model(home, "X")},
        {"A.B.C.X", model(home, "X")},   {"D.Y", model(sibling, "Y")},    {"B.D.Y", model(sibling, "Y")},
        {"A.B.D.Y", model(sibling, "Y")}, {"Y", nullptr},                 {"Z", model(outer, "Z")},
        {"A.Z", model(outer, "Z")},      {"Q.R.W", model(foreign, "W")},  {"R.W", nullptr},
        {"W", nullptr},                  {"v", nullptr},                  {"x", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(context.findModelDeclaration(*home, typeTokens(c.key)), c.expected) << c.key;
    }
    // A key that names an assignment is no model, but the cache holds the assignment.
    ASSERT_NE(home->nsLookup("C.v"), nullptr);
    EXPECT_TRUE(home->nsLookup("C.v")->isVarAssignment());
    // From the outer namespace the inner declarations need their path from the first difference.
    EXPECT_EQ(context.findModelDeclaration(*outer, typeTokens("B.C.X")), model(home, "X"));
    // From A, the paths to A.B.C are B.C and A.B.C, and C alone is neither of them.
    EXPECT_EQ(context.findModelDeclaration(*outer, typeTokens("C.X")), nullptr);
}

TEST_F(AnalysisContextLookups, CloserNamespaceWinsAndSameNamespaceSharesTheCache) {
    auto outer = add("outer.quarn", "X\n", "A");
    auto first = add("first.quarn", "X\n", "A.B");
    auto second = add("second.quarn", "X\n", "A.B");
    auto nearZ = add("az.quarn", "P\n", "A.Z");
    auto farZ = add("z.quarn", "P\n", "Z");
    auto& context = analyze(Step::CacheNsLookups);

    for (const auto& from : {first, second}) {
        // The bare name ends with the last definition of the closest namespace in bundle order;
        // the fully qualified name keeps the first one.
        EXPECT_EQ(context.findModelDeclaration(*from, typeTokens("X")), model(second, "X"));
        EXPECT_EQ(context.findModelDeclaration(*from, typeTokens("A.B.X")), model(first, "X"));
        // No clash here: the X of A.B is reachable as X, B.X and A.B.X, so A.X is left to the
        // outer document.
        EXPECT_EQ(context.findModelDeclaration(*from, typeTokens("A.X")), model(outer, "X"));
        // Z.P from A.Z beats Z.P from Z.
        EXPECT_EQ(context.findModelDeclaration(*from, typeTokens("Z.P")), model(nearZ, "P"));
        // Z.P has two candidates, since A.Z can be shortened to Z from A.B and the top-level Z has
        // that same path. The full path A.Z.P belongs to one of them.
        EXPECT_EQ(context.findModelDeclaration(*from, typeTokens("A.Z.P")), model(nearZ, "P"));
    }
    // Z and A.Z share no leading segment, so from Z the other P needs its full path and the bare
    // name has one candidate.
    EXPECT_EQ(context.findModelDeclaration(*farZ, typeTokens("P")), model(farZ, "P"));
    // From the outer namespace the bare name is its own; the inner ones need their path, and
    // of two inner definitions the later one wins.
    EXPECT_EQ(context.findModelDeclaration(*outer, typeTokens("X")), model(outer, "X"));
    EXPECT_EQ(context.findModelDeclaration(*outer, typeTokens("B.X")), model(second, "X"));

    // Afterwards not even the document's own model is found: the lookup answers from the cache and
    // does not fall back to searching members.
    context.clearNsLookups();
    EXPECT_EQ(context.findModelDeclaration(*first, typeTokens("X")), nullptr);
}

TEST_F(AnalysisContextLookups, FindsPrimitiveArrayAndModelTypes) {
    auto document = add("t.quarn", "Vec3\n", "Math");
    auto& context = analyze(Step::BindOwners);

    auto real = context.findType(*document, typeTokens("Real"));
    ASSERT_NE(real, nullptr);
    // Asking twice gives the same object, and the same one that getRealType returns, so primitive
    // types can be compared by pointer.
    EXPECT_EQ(real, context.findType(*document, typeTokens("Real")));
    EXPECT_EQ(real, context.getRealType());
    EXPECT_EQ(context.findType(*document, typeTokens("Int")), context.getIntType());
    EXPECT_EQ(context.findType(*document, typeTokens("Bool")), context.getBoolType());
    EXPECT_EQ(context.findType(*document, typeTokens("String")), context.getStringType());

    auto array = context.findType(*document, typeTokens("Real[]"));
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(array->isArrayType());
    // The array refers to the shared Real object as its element type, not to a second Real.
    EXPECT_EQ(array->asArrayType()->getTypeOfArray(), real);

    auto nested = context.findType(*document, typeTokens("Real[][]"));
    ASSERT_NE(nested, nullptr);
    // Each bracket pair adds one level, so this is an array whose elements are Real[].
    EXPECT_EQ(nested->toString(), "Real[][]");

    auto vec = model(document, "Vec3");
    EXPECT_EQ(context.findType(*document, typeTokens("Math.Vec3")), vec);
    EXPECT_EQ(context.findType(*document, typeTokens("Vec3")), vec);
    // The element is printed with its full namespace path although it was looked up by its bare
    // name.
    EXPECT_EQ(context.findType(*document, typeTokens("Vec3[]"))->toString(), "Math.Vec3[]");

    // Names are matched with case, an unknown element type makes the whole array type null, and
    // primitives belong to no namespace and contain none, so neither Math.Real nor Real.Vec3
    // resolves.
    for (const char* unknown : {"real", "Nope", "Nope[]", "Math.Real", "Real.Vec3"}) {
        EXPECT_EQ(context.findType(*document, typeTokens(unknown)), nullptr) << unknown;
    }
}

TEST_F(AnalysisContextLookups, FindsModelsByPlainNameAndMembersOfOneNamespace) {
    auto one = add("one.quarn", "Box\nv is Real: 1\n", "N");
    auto two = add("two.quarn", "Box\nv is Int: 2\nw is Int: 3\n", "N");
    auto other = add("other.quarn", "v is Real: 3\n", "M");
    auto& context = analyze(Step::CacheNsLookups);

    // Both documents of N declare a Box; the one from the document passed in is expected.
    EXPECT_EQ(context.findModelDeclarationByNameIn("Box", *two), model(two, "Box"));
    EXPECT_EQ(context.findModelDeclarationByNameIn("v", *two), nullptr);
    EXPECT_EQ(context.findModelDeclarationByNameIn("Box", *other), nullptr);

    // The namespace decides, not the document or the declared type: v is Real in one and Int in
    // two, yet both are returned, in document order. The v in M is left out, and asking from M
    // finds that one alone.
    const auto members = context.findMembersInAllDocuments(name("v"), *one);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0], one->getMembers()[1]);
    EXPECT_EQ(members[1], two->getMembers()[1]);
    EXPECT_EQ(context.findMembersInAllDocuments(name("v"), *other).size(), 1u);
}

TEST_F(AnalysisContextLookups, WalksMemberPaths) {
    auto document = add("t.quarn",
                        "Body:\n"
                        "    mass is Real\n"
                        "    frame is Frame\n"
                        "Frame:\n"
                        "    origin is Vec\n"
                        "Vec:\n"
                        "    x is Real\n");
    // The walk moves from a member to the model that is its type: frame is a Frame, which holds
    // origin, a Vec, which holds x.
    auto& context = analyze(Step::Pass1);
    auto body = model(document, "Body");
    auto frame = member(body, "frame");
    auto origin = member(model(document, "Frame"), "origin");
    auto x = member(model(document, "Vec"), "x");

    struct Case {
        std::string path;
        std::vector<std::shared_ptr<VarAssignment>> chain;
        unsigned long missing;
    };
    // A path that breaks gives an empty chain, not the part that resolved. The missing index is
    // where the walk stops: mass.x gives 1, because mass is a Real and has no members. For a path
    // that resolves fully it is the last index, so frame.origin.x gives 2. The index alone
    // therefore does not tell whether a path is complete; the chain does.
    const std::vector<Case> cases = {
        {"frame.origin.x", {frame, origin, x}, 2},
        {"frame", {frame}, 0},
        {"frame.origin", {frame, origin}, 1},
        {"frame.nope.x", {}, 1},
        {"mass.x", {}, 1},
        {"nope.x", {}, 0},
        {"frame.origin.x.y", {}, 3},
    };
    for (const auto& c : cases) {
        auto segments = typeTokens(c.path);
        EXPECT_EQ(context.findTypeOf(segments, *body), c.chain) << c.path;
        EXPECT_EQ(Analysis::findFirstMissingTypeWithOffset(segments, *body, 0), c.missing) << c.path;
        EXPECT_EQ(context.findFirstMissingType(segments, *body), segments[c.missing]) << c.path;
    }

    // The walk from an offset appends to a chain, and clears it when the path breaks.
    std::vector<std::shared_ptr<VarAssignment>> chain{frame};
    // Offset 1 skips the token "frame", because the walk starts in Frame, the model that the
    // skipped segment leads to. The caller's entry stays in front, and origin and x follow it.
    context.findTypeOfWithOffset(typeTokens("frame.origin.x"), *model(document, "Frame"), chain, 1);
    EXPECT_EQ(chain, (std::vector<std::shared_ptr<VarAssignment>>{frame, origin, x}));
    // The whole chain is emptied, including entries that were there before the call.
    context.findTypeOfWithOffset(typeTokens("frame.nope"), *model(document, "Frame"), chain, 1);
    EXPECT_TRUE(chain.empty());
    // The result counts from the start of the full path, not from the offset.
    EXPECT_EQ(Analysis::findFirstMissingTypeWithOffset(typeTokens("frame.origin.x"), *model(document, "Frame"), 1),
              2u);
}

TEST_F(AnalysisContextLookups, FindsTheFirstOperatorOverloadThatAcceptsTheOperands) {
    auto document = add("t.quarn",
                        "operator + (a: Real, b: Real) -> Real\n"
                        "operator + (a: Int, b: Int) -> Int\n"
                        "operator - (v: Vec) -> Vec\n"
                        "operator * (a: Nope, b: Real) -> Real\n"
                        "operator * (a: Vec, b: Real) -> Vec\n"
                        "Vec\n"
                        "Special is Vec\n");
    add("u.quarn", "operator / (a: Vec, b: Vec) -> Vec\n", "Elsewhere");
    auto& context = analyze(Step::Pass1);
    const auto overloads = document->getMembers();
    std::shared_ptr<Type> real = context.getRealType();
    std::shared_ptr<Type> integer = context.getIntType();
    std::shared_ptr<Type> vec = model(document, "Vec");
    std::shared_ptr<Type> special = model(document, "Special");

    struct Case {
        TokenType op;
        std::vector<std::shared_ptr<Type>> operands;
        std::shared_ptr<Node> expected;
    };
    // Overloads are tried in declaration order and assignability is enough, so two Int operands
    // take the Real overload although an exact Int one follows it. Special is a Vec and passes for
    // one. Minus with two operands is null because the declared overload has a single parameter.
    // For Special times Int, the overload with the unknown type Nope is passed over and the next
    // one matches. The slash overload is found although it stands in another namespace, and a null
    // operand matches nothing.
    const std::vector<Case> cases = {
        {TokenType::Plus, {integer, integer}, overloads[0]},  // the first assignable match wins
        {TokenType::Plus, {real, integer}, overloads[0]},
        {TokenType::Plus, {vec, real}, nullptr},
        {TokenType::Minus, {special}, overloads[2]},
        {TokenType::Minus, {real}, nullptr},
        {TokenType::Minus, {vec, vec}, nullptr},
        {TokenType::Star, {real, real}, nullptr},  // an unbound parameter type never matches
        {TokenType::Star, {special, integer}, overloads[4]},
        {TokenType::Slash, {vec, vec}, context.findAllDocuments()[1]->getMembers()[0]},
        {TokenType::Star, {nullptr, real}, nullptr},
    };
    for (const auto& c : cases) {
        // The number of operands picks the unary or the binary lookup.
        auto found = c.operands.size() == 1 ? context.findUnaryOperator(c.op, c.operands[0])
                                            : context.findBinaryOperator(c.op, c.operands[0], c.operands[1]);
        // The case index is printed because several cases share an operator.
        EXPECT_EQ(std::shared_ptr<Node>(found), c.expected) << tokenTypeName(c.op) << " #" << (&c - cases.data());
    }
}

TEST_F(AnalysisContextLookups, CountsNamespacedTopLevelSymbols) {
    add("a.quarn", "Box\nv is Real: 1\noperator + (a: Real, b: Real) -> Real\n", "Shapes");
    add("b.quarn", "Box\nCircle\n", "Shapes");
    add("c.quarn", "Box\nw is Int: 1\n");
    auto& context = analyze(Step::BindOwners);
    const auto counts = context.countSymbols();
    // Keys carry the namespace, so the Box outside any namespace is counted apart from the two in
    // Shapes. Counts add up across documents, and the operator overload has no entry.
    const std::unordered_map<std::string, unsigned long> expected{
        {"Shapes.Box", 2}, {"Shapes.v", 1}, {"Shapes.Circle", 1}, {"Box", 1}, {"w", 1}};
    EXPECT_EQ(counts, expected);
}

TEST_F(AnalysisContextLookups, RootNodesAreConstModelsTheChosenModelAndTopLevelValues) {
    auto document = add("a.quarn", "const Gravity\nRobot\nArm\nv is Real: 1\noperator + (a: Real, b: Real) -> Real\n");
    auto other = add("b.quarn", "const Earth\nw is Int: 2\n", "", "Other");
    auto& context = analyze(Step::Pass1);
    const auto roots = context.findTopoNodesFor(model(document, "Robot"));
    // Roots come in document order and, within a document, in declaration order, so the chosen
    // Robot keeps its place after Gravity. Arm is neither const nor chosen and is left out, as is
    // the operator. The document in the other bundle contributes its const model and its value
    // too.
    const std::vector<std::shared_ptr<Node>> expected{model(document, "Gravity"), model(document, "Robot"),
                                                      document->getMembers()[3], model(other, "Earth"),
                                                      other->getMembers()[1]};
    EXPECT_EQ(roots, expected);
}

TEST_F(AnalysisContextLookups, DestructionUnbindsTheDocumentsSoNothingLeaks) {
    // The returned pointers are not kept, since a local copy would hold the document alive and the
    // check for expiry would fail.
    add("a.quarn", "Body:\n    mass is Real: 1\n    .color: \"red\"\nRobot:\n    body is Body\n", "R");
    add("b.quarn", "const G\nv is G\n", "R");
    analyze();
    std::vector<std::weak_ptr<Document>> documents;
    for (const auto& document : documentsInOrder()) documents.emplace_back(document);
    context_.reset();
    // The fixture holds the documents as well, so they can expire only after this list is emptied
    // too.
    documents_.clear();
    for (const auto& document : documents) EXPECT_TRUE(document.expired());
}

TEST_F(AnalysisContextLookups, ReleaseLeavesTheDocumentsBound) {
    auto document = add("a.quarn", "Body:\n    mass is Real: 1\n");
    analyze();
    // Release drops the context's hold on its bundles but leaves owner links intact, even when the
    // context is destroyed afterwards. Whoever still holds the documents has to unbind them, as
    // done below.
    context_->release();
    EXPECT_TRUE(context_->getBundles().empty());
    EXPECT_TRUE(context_->findAllDocuments().empty());
    context_.reset();
    EXPECT_EQ(model(document, "Body")->getOwningDocument(), document);
    document->unbind();
    EXPECT_EQ(model(document, "Body")->getOwningDocument(), nullptr);
}

}  // namespace
}  // namespace Quarn
