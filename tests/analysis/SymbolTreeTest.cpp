// The symbol tree of a model: which members exist below each root, which value and annotation
// reaches each member, and the errors found while growing and checking it (30003 missing value,
// 30004 models that contain themselves, 20007 a member assigned twice in one model).
#include <gtest/gtest.h>

#include "SymbolTreeFixture.h"
#include "support/LogCapture.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/MemberAccess.h"

namespace Quarn {
namespace {

using Testing::SymbolTreeFixture;

struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> errors;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Every error that analysing model M of one text reports, formatted.
class SymbolTreeErrors : public SymbolTreeFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(SymbolTreeErrors, Reports) {
    add("m.quarn", GetParam().text);
    analyzeModel("M");
    EXPECT_EQ(errors(), GetParam().errors);
}

const Case kMissingAssignments[] = {
    {"declared leaf without value, at the member, with the full name",
     "M:\n"
     "    x is Real: 1\n"
     "    z is Real\n",
     {"m.quarn:3:5 Missing assignment M.z, owning model is not complete"}},
    {"leaf below a member of model type, at the first member below the root",
     "Hub:\n"
     "    mass is Real\n"
     "Wheel:\n"
     "    radius is Real\n"
     "    hub is Hub\n"
     "M:\n"
     "    w is Wheel:\n"
     "        radius: 1\n",
     {"m.quarn:7:5 Missing assignment M.w.hub.mass, owning model is not complete"}},
    {"member whose members all carry values, and a member of an empty model",
     "Empty\n"
     "Wheel:\n"
     "    radius is Real\n"
     "M:\n"
     "    e is Empty\n"
     "    w is Wheel:\n"
     "        radius: 1\n",
     {}},
    {"value given by a derived model for a member of its base",
     "Base:\n"
     "    x is Real\n"
     "M is Base:\n"
     "    x: 2\n",
     {}},
    {"value given to a base member through a member block",
     "Base:\n"
     "    x is Real\n"
     "M:\n"
     "    b is Base:\n"
     "        x: 2\n",
     {}},
    {"member declared through a dotted target is named once",
     "Hub:\n"
     "    mass is Real\n"
     "Wheel:\n"
     "    r is Real: 1\n"
     "M:\n"
     "    w is Wheel\n"
     "    w.hub is Hub\n",
     {"m.quarn:7:5 Missing assignment M.w.hub.mass, owning model is not complete"}},
    {"const models are roots of their own",
     "const Settings:\n"
     "    g is Real\n"
     "M:\n"
     "    x is Real: 1\n",
     {"m.quarn:2:5 Missing assignment Settings.g, owning model is not complete"}},
};
INSTANTIATE_TEST_SUITE_P(MissingAssignment, SymbolTreeErrors, ::testing::ValuesIn(kMissingAssignments));

const Case kModelCycles[] = {
    {"two models containing each other, at the root model's name",
     "N:\n"
     "    m is M\n"
     "M:\n"
     "    n is N\n"
     "    k is Real: 1\n",
     {"m.quarn:3:1 Circular dependency between models found, cycle involves: M, M.n.N",
      "m.quarn:4:5 Missing assignment M.n.m, owning model is not complete"}},
    {"a cycle below the root names only the chain under expansion",
     "A:\n"
     "    b is B\n"
     "B:\n"
     "    a is A\n"
     "M:\n"
     "    x is Real: 1\n"
     "    a is A\n",
     {"m.quarn:5:1 Circular dependency between models found, cycle involves: M, M.a.A, M.a.A.b.B",
      "m.quarn:7:5 Missing assignment M.a.b.a, owning model is not complete"}},
    {"two members of one model type are no cycle",
     "P:\n"
     "    x is Real: 0\n"
     "M:\n"
     "    p is P\n"
     "    q is P\n",
     {}},
};
INSTANTIATE_TEST_SUITE_P(ModelCycle, SymbolTreeErrors, ::testing::ValuesIn(kModelCycles));

const Case kDoubleAssignments[] = {
    {"declared with value, then assigned again",
     "M:\n"
     "    y is Real: 2\n"
     "    y: 3\n",
     {"m.quarn:3:5 Symbol \"y\" already assigned"}},
    {"through a member block and a dotted target, at the last segment",
     "P:\n"
     "    x is Real\n"
     "M:\n"
     "    p is P:\n"
     "        x: 1\n"
     "    p.x: 2\n",
     {"m.quarn:6:7 Symbol \"x\" already assigned"}},
    {"assigned once in the model and once in its base",
     "Base:\n"
     "    y is Real: 1\n"
     "M is Base:\n"
     "    y: 2\n",
     {}},
};
INSTANTIATE_TEST_SUITE_P(DoubleAssignment, SymbolTreeErrors, ::testing::ValuesIn(kDoubleAssignments));

// Models whose instance tree doubles per level: L0 holds one member, each further level two
// members of the level below, so that Ln and its members make 3 * 2^n - 1 tree nodes (L3: 23).
// The const model after them is a second root of the tree, grown after the model.
const std::string kDoublingModels =
    "L0:\n"
    "    v is Real: 1\n"
    "L1:\n"
    "    a is L0\n"
    "    b is L0\n"
    "L2:\n"
    "    a is L1\n"
    "    b is L1\n"
    "L3:\n"
    "    a is L2\n"
    "    b is L2\n"
    "const C:\n"
    "    x is Real: 2\n";

class SymbolTreeNodeLimit : public SymbolTreeFixture {};

TEST_F(SymbolTreeNodeLimit, ModelThatFitsTheLimitExactlyIsGrownWhole) {
    add("m.quarn", kDoublingModels);
    auto tree = analyzeModel("L3", 23 + 2);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(tree->getNodeCount(), 25u);
    EXPECT_EQ(tree->lookupMaximalValuedPaths().size(), 8u + 1u);
}

TEST_F(SymbolTreeNodeLimit, RootPastTheLimitIsRefusedAtItsNameAndLaterRootsStillGrow) {
    add("m.quarn", kDoublingModels);
    Testing::LogCapture log;
    auto tree = analyzeModel("L3", 22);
    EXPECT_EQ(errors(), std::vector<std::string>{"m.quarn:9:1 Not instantiated"});
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"L3 is not instantiated: with it the model tree would hold more than 22 members"});
    auto root = tree->findRootNode(model_);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->getChildren().empty());
    // The refused members are not counted any more: the const model after it fits.
    EXPECT_EQ(tree->getNodeCount(), 1u + 2u);
    EXPECT_EQ(elements(tree->lookupMaximalValuedPaths()), std::vector<std::string>{"C.x"});
    // Nothing of the refused model is left to sort or to evaluate.
    Analysis::sortValuePaths(*context_, model_);
    EXPECT_EQ(elements(model_->getTopologicalSort()), std::vector<std::string>{"C.x"});
}

// A chain of models each holding one member of the one before: 1001 models nest one expansion
// too deep, so the root is refused (every member stores its whole path, so such a chain costs
// memory quadratic in its length).
TEST_F(SymbolTreeNodeLimit, RootWhoseMembersNestTooDeepIsRefused) {
    ASSERT_EQ(SymbolTree::maxExpansionDepth, 1000u);
    std::string text = "L0:\n    v is Real: 1\n";
    for (int i = 1; i <= 1000; ++i) {
        text += "L" + std::to_string(i) + ":\n    a is L" + std::to_string(i - 1) + "\n";
    }
    add("m.quarn", text);
    Testing::LogCapture log;
    auto tree = analyzeModel("L1000");
    EXPECT_EQ(errors(), std::vector<std::string>{"m.quarn:2001:1 Not instantiated"});
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"L1000 is not instantiated: its members nest more than 1000 model types deep"});
    EXPECT_TRUE(tree->findRootNode(model_)->getChildren().empty());
    EXPECT_EQ(tree->getNodeCount(), 1u);
}

// The value of the path's slot as written.
std::string valueText(const std::shared_ptr<TopologicalPath>& path) {
    auto value = path->getValue();
    return value ? value->getFirstToken().lexeme : "<none>";
}

std::vector<std::string> valuesOf(const std::vector<std::shared_ptr<TopologicalPath>>& paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths) texts.push_back(path->toString() + " = " + valueText(path));
    return texts;
}

class SymbolTreeValues : public SymbolTreeFixture {};

TEST_F(SymbolTreeValues, FirstValueStoredAtAMemberWins) {
    add("m.quarn",
        "Base:\n"
        "    y is Real: 1\n"
        "    z is Real: 1\n"
        "M is Base:\n"
        "    y: 2\n"
        "    y: 3\n");
    auto tree = analyzeModel("M");
    EXPECT_EQ(valuesOf(tree->lookupMaximalValuedPaths()), (std::vector<std::string>{"M.y = 2", "M.Base.z = 1"}));
}

// A member given a value as a whole does not also take values below it; a value below it that
// came first stays.
const std::string kMemberOfModelType =
    "P:\n"
    "    x is Real\n"
    "M:\n"
    "    q is P:\n"
    "        x: 0\n";

TEST_F(SymbolTreeValues, ValueOfAMemberHidesALaterValueBelowIt) {
    add("m.quarn", kMemberOfModelType + "    p is P: q\n    p.x: 1\n");
    EXPECT_EQ(valuesOf(analyzeModel("M")->lookupMaximalValuedPaths()),
              (std::vector<std::string>{"M.q.x = 0", "M.p = q"}));
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(SymbolTreeValues, ValueBelowAMemberStoredBeforeItStays) {
    add("m.quarn", kMemberOfModelType + "    p.x: 1\n    p is P: q\n");
    EXPECT_EQ(valuesOf(analyzeModel("M")->lookupMaximalValuedPaths()),
              (std::vector<std::string>{"M.q.x = 0", "M.p = q", "M.p.x = 1"}));
}

TEST_F(SymbolTreeValues, ValuedMemberIsNotExpandedButKeepsItsMembers) {
    add("m.quarn",
        "P:\n"
        "    x is Real: 5\n"
        "M:\n"
        "    q is P:\n"
        "        x: 0\n"
        "    p is P: q\n");
    auto tree = analyzeModel("M");
    EXPECT_EQ(valuesOf(tree->lookupMaximalValuedPaths()), (std::vector<std::string>{"M.q.x = 0", "M.p = q"}));
    auto root = tree->findRootNode(model_);
    ASSERT_NE(root->getChild("p"), nullptr);
    EXPECT_NE(root->getChild("p")->getChild("x"), nullptr);
}

// The derived declaration wins; its type's members come from the new type down to, not
// including, the old type, whose members the base model's declaration brings.
TEST_F(SymbolTreeValues, RetypedMemberTakesItsNewTypeDownToTheOldOne) {
    add("m.quarn",
        "Shape:\n"
        "    a is Real: 1\n"
        "Box is Shape:\n"
        "    b is Real: 2\n"
        "Holder:\n"
        "    s is Shape\n"
        "M is Holder:\n"
        "    s becomes Box\n");
    auto tree = analyzeModel("M");
    EXPECT_EQ(valuesOf(tree->lookupMaximalValuedPaths()),
              (std::vector<std::string>{"M.s.Box.b = 2", "M.Holder.s.Shape.a = 1"}));
    EXPECT_EQ(tree->findRootNode(model_)->getChild("s")->getDeclaration(), member(model_, "s"));
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(SymbolTreeValues, AnnotationsFirstOfANameWinsAndModelDocIsLeftOut) {
    add("m.quarn",
        "P:\n"
        "    x is Real: 0\n"
        "Base:\n"
        "    .color: \"blue\"\n"
        "    .size: \"big\"\n"
        "M is Base:\n"
        "    .doc: \"a model\"\n"
        "    .color: \"red\"\n"
        "    .color: \"green\"\n"
        "    p is P:\n"
        "        .doc: \"a member\"\n");
    auto tree = analyzeModel("M");
    std::vector<std::string> annotations;
    for (const auto& path : tree->lookupAnnotations()) {
        annotations.push_back(path->toString() + " = " + path->getPath().back().getNode()->asAnnotation()->asString());
    }
    EXPECT_EQ(annotations, (std::vector<std::string>{"M.color = red", "M.Base.size = big", "M.p.doc = a member"}));
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// --- queries ---

class SymbolTreeQueries : public SymbolTreeFixture {
protected:
    void SetUp() override {
        add("m.quarn",
            "Wheel:\n"
            "    radius is Real\n"
            "M:\n"
            "    w is Wheel:\n"
            "        radius: 1\n"
            "    k is Real: this.w.radius\n");
        tree_ = analyzeModel("M");
        ASSERT_NE(tree_, nullptr);
        radiusPath_ = tree_->lookupMaximalValuedPaths().front();
        ASSERT_EQ(radiusPath_->toString(), "M.w.radius");
    }

    std::shared_ptr<SymbolTree> tree_;
    std::shared_ptr<TopologicalPath> radiusPath_;
};

std::vector<std::string> typeNames(const std::vector<std::shared_ptr<Type>>& types) {
    std::vector<std::string> names;
    for (const auto& type : types) names.push_back(type ? type->toString() : "<none>");
    return names;
}

TEST_F(SymbolTreeQueries, OuterTypesOnePerSymbolAndTheRootTypeForARootPath) {
    EXPECT_EQ(typeNames(tree_->lookupTypesFromPath(radiusPath_)), (std::vector<std::string>{"Wheel", "Real"}));
    EXPECT_EQ(typeNames(tree_->lookupTypesFromPath(TopologicalPath::fromNode(model_))),
              std::vector<std::string>{"M"});
    EXPECT_EQ(typeNames(tree_->lookupTypesFromPath(TopologicalPath::fromEmpty())), std::vector<std::string>{});
}

TEST_F(SymbolTreeQueries, FollowPathStopsAfterTheGivenElement) {
    auto root = tree_->findRootNode(model_);
    auto wheel = root->getChild("w");
    auto radius = wheel->getChild("radius");
    const std::size_t count = radiusPath_->getPath().size();  // M, w, radius
    EXPECT_EQ(root->followPath(radiusPath_, 0), radius);
    EXPECT_EQ(root->followPath(radiusPath_, count), radius);
    EXPECT_EQ(root->followPath(radiusPath_, 1), wheel);
    EXPECT_EQ(tree_->lookupTypeFromPathUntil(radiusPath_, 1)->toString(), "Wheel");
    EXPECT_EQ(tree_->lookupTypeFromPath(radiusPath_)->toString(), "Real");
    EXPECT_EQ(tree_->followPath(TopologicalPath::fromNode(member(model_, "k"))), nullptr);  // not a root
    // The leading elements of a path lead where the shorter path does, walked or not before.
    EXPECT_EQ(tree_->followPathPrefix(radiusPath_, 2), wheel);
    EXPECT_EQ(tree_->followPathPrefix(radiusPath_, 3), radius);
    EXPECT_EQ(tree_->followPathPrefix(radiusPath_, 2), wheel);
    EXPECT_EQ(tree_->followPathPrefix(radiusPath_, 1), tree_->followPath(TopologicalPath::fromNode(model_)));
    EXPECT_EQ(tree_->followPathPrefix(radiusPath_, 0), nullptr);
    EXPECT_EQ(tree_->followPathPrefix(radiusPath_, 4), nullptr);
}

TEST_F(SymbolTreeQueries, ThisStaysInPlaceOnlyWhenCollectingValues) {
    auto access = member(model_, "k")->getValue()->asMemberAccess();
    ASSERT_NE(access, nullptr);
    auto root = tree_->findRootNode(model_);
    SymbolTree::PathList collected;
    root->collectMaximalValuedPathsForMemberAccess(access, collected, 0);
    EXPECT_EQ(elements(collected), std::vector<std::string>{"M.w.radius"});
    EXPECT_EQ(root->followMemberAccess(access, 0), nullptr);
    EXPECT_EQ(root->followMemberAccess(access, 1), root->getChild("w")->getChild("radius"));
    const auto rootPath = TopologicalPath::fromNode(model_);
    EXPECT_EQ(tree_->lookupTypeFromMemberAccess(rootPath, access, 1)->toString(), "Real");
    EXPECT_EQ(tree_->lookupTypeFromIdentifier(rootPath, Token(TokenType::Identifier, "w", 0, 0))->toString(), "Wheel");
}

class SymbolTreeEmptyMembers : public SymbolTreeFixture {};

// Members of an empty model (Hub is one too: its one member carries no value) are listed with the
// path of their declarations, at every depth, once each, a dotted declaration naming its leading
// member once; the paths of siblings are separate objects with the same leading elements.
TEST_F(SymbolTreeEmptyMembers, AreListedWithTheirDeclarationPaths) {
    add("m.quarn",
        "Tag\n"
        "Hub:\n"
        "    mark is Tag\n"
        "Wheel:\n"
        "    r is Real: 1\n"
        "    hub is Hub\n"
        "M:\n"
        "    first is Tag\n"
        "    w is Wheel\n"
        "    w.spare is Hub\n"
        "    last is Tag\n");
    const auto tree = analyzeModel("M");
    ASSERT_NE(tree, nullptr);
    const auto empty = tree->lookupEmptyTypes();
    EXPECT_EQ(elements(empty), (std::vector<std::string>{"M.first", "M.w.spare", "M.w.spare.mark", "M.w.hub",
                                                         "M.w.hub.mark", "M.last"}));
    ASSERT_EQ(empty.size(), 6u);
    EXPECT_NE(empty[2], empty[4]);
    EXPECT_EQ(elements(tree->lookupEmptyTypes()), elements(empty));
}

TEST(SymbolTreeEmpty, EmptyRootListGivesEmptyResults) {
    auto reporter = std::make_shared<ErrorReporter>();
    auto tree = SymbolTree::fromRootNodes({}, reporter);
    tree->invalidatePathsAndReportErrors();
    auto anyPath = TopologicalPath::fromNode(ModelDeclaration::create(Token::None(), Token(TokenType::Identifier, "M", 1, 1),
                                                                      Token::None(), {}, {}, {}));
    EXPECT_TRUE(tree->lookupMaximalValuedPaths().empty());
    EXPECT_TRUE(tree->lookupAnnotations().empty());
    EXPECT_TRUE(tree->lookupEmptyTypes().empty());
    EXPECT_TRUE(tree->lookupMaximalValuedPathsFromPath(anyPath).empty());
    EXPECT_EQ(tree->followPath(anyPath), nullptr);
    EXPECT_EQ(tree->lookupTypeFromPath(anyPath), nullptr);
    EXPECT_EQ(reporter->getErrorCount(), 0u);
}

}  // namespace
}  // namespace Quarn
