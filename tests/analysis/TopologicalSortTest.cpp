// The dependency order of a model's value paths: each path after the paths its value reads and
// after the slot it lies in; cycles (20008) at the end, marked invalid; values changed through a
// const model (20012); empty-type paths first and annotation paths last.
#include <gtest/gtest.h>

#include "SymbolTreeFixture.h"
#include "quarn/analysis/TopologicalSort.h"
#include "quarn/lang/PrimitiveType.h"

namespace Quarn {
namespace {

using Testing::SymbolTreeFixture;

// Sorts the value paths of model M for a table of model texts and compares the stored order and
// the reported errors with exact lists. Further tests check the types attached to the elements of
// sorted paths, the release of paths that form a cycle, and calls with a missing model or tree.
// The tests on model texts go through the fixture's sortModel, which runs the whole analysis
// before the sort, so the error lists cover both stages.
struct SortCase {
    const char* name;
    std::string text;
    std::vector<std::string> order;  // symbol texts of the sorted paths of model M
    // Formatted errors of the analysis and the sort together, in the order reported. An empty list
    // is a check as well: the text must then raise no error.
    std::vector<std::string> errors;
};

// GoogleTest finds this overload through the namespace of SortCase, so it has to stay beside the
// type. It makes a failing case show its name instead of a dump of the structure.
void PrintTo(const SortCase& c, std::ostream* out) {
    *out << c.name;
}

class TopologicalSortOrder : public SymbolTreeFixture, public ::testing::WithParamInterface<SortCase> {};

TEST_P(TopologicalSortOrder, SortsAndReports) {
    add("m.quarn", GetParam().text);
    // The sort has to run before errors() is read, because the reporter is filled by this call.
    EXPECT_EQ(symbols(sortModel("M")), GetParam().order);
    EXPECT_EQ(errors(), GetParam().errors);
}

// Ties are pinned too, so a different but equally valid order fails. Where a releases b and then
// c, c comes out first, as from a stack. In the cycle of p and q, r is not on the cycle itself,
// but it reads q and is therefore never released, so it ends up invalid as well. In the nested
// const chain the error at 8:9 is expected twice, because Outer is instantiated once for o and
// once for p.
const SortCase kOrders[] = {
    {"independent values come out in reverse order",
     "M:\n"
     "    a is Real: 1\n"
     "    b is Real: 2\n"
     "    c is Real: 3\n",
     {"M.c", "M.b", "M.a"},
     {}},
    {"a value after the value it reads",
     "Base:\n"
     "    x is Real\n"
     "    y is Real\n"
     "M is Base:\n"
     "    x: y + 1\n"
     "    y: 2\n",
     {"M.y", "M.x"},
     {}},
    {"values released by one path, the last released first",
     "M:\n"
     "    a is Real: 1\n"
     "    b is Real: a\n"
     "    c is Real: a * 2\n",
     {"M.a", "M.c", "M.b"},
     {}},
    {"a value nested below a slot comes after the slot's own value",
     "P:\n"
     "    x is Real\n"
     "M:\n"
     "    p.x: 1\n"
     "    p is P: q\n"
     "    q is P:\n"
     "        x: 0\n",
     {"M.q.x", "M.p", "M.p.x"},
     {}},
    {"a value reading its own slot is a cycle, last and invalid",
     "M:\n"
     "    x is Real: x + 1\n"
     "    y is Real: 2\n",
     {"M.y", "M.x (invalid)"},
     {"m.quarn:1:1 Found cyclic dependencies in model M, nodes M.x"}},
    {"two values reading each other, named in source order, with what reads them",
     "M:\n"
     "    r is Real: q\n"
     "    p is Real: q + 1\n"
     "    q is Real: p\n"
     "    s is Real: 1\n",
     {"M.s", "M.r (invalid)", "M.p (invalid)", "M.q (invalid)"},
     {"m.quarn:1:1 Found cyclic dependencies in model M, nodes M.r, M.p, M.q"}},
    {"an object's method reads the object, a static method reads nothing",
     "const Units:\n"
     "    k is Real: 1\n"
     "    static fn scale() -> Real\n"
     "Vec:\n"
     "    x is Real: 0\n"
     "    fn length() -> Real\n"
     "    static fn unit() -> Vec\n"
     "M:\n"
     "    a is Real: v.length()\n"
     "    b is Real: Units.scale()\n"
     "    v is Vec: Vec.unit()\n"
     "    w is Real: Units.k * 2\n",
     {"M.v", "M.a", "M.b", "Units.k", "M.w"},
     {}},
    {"a dotted name that starts with a const model reads that model, not a member of that name",
     "const Settings:\n"
     "    g is Real: 9.81\n"
     "S:\n"
     "    g is Real: 1\n"
     "M:\n"
     "    Settings is S\n"
     "    w is Real: Settings.g * 2\n",
     {"M.Settings.g", "Settings.g", "M.w"},
     {}},
    {"a value changed through a member of const model type",
     "const C:\n"
     "    v is Real: 1\n"
     "Holder:\n"
     "    c is C\n"
     "    w is Real: 2\n"
     "M:\n"
     "    h is Holder\n"
     "    h.c.v: 5\n"
     "    h.w: 3\n",
     {"M.h.w", "C.v", "M.h.c", "M.h.c.v"},
     {"m.quarn:8:9 Cannot change value of variable in const model"}},
    {"values changed through const members nested in a chain, one report per value",
     "const C:\n"
     "    v is Real: 1\n"
     "    w is Real: 2\n"
     "Holder:\n"
     "    c is C\n"
     "Outer:\n"
     "    h is Holder\n"
     "    h.c.v: 3\n"
     "M:\n"
     "    o is Outer\n"
     "    o.h.c.w: 4\n"
     "    p is Outer\n",
     {"C.w", "C.v", "M.p.h.c", "M.p.h.c.v", "M.o.h.c", "M.o.h.c.v", "M.o.h.c.w"},
     {"m.quarn:11:11 Cannot change value of variable in const model",
      "m.quarn:8:9 Cannot change value of variable in const model",
      "m.quarn:8:9 Cannot change value of variable in const model"}},
    {"empty-type paths first, annotation paths last",
     "Empty\n"
     "M:\n"
     "    .color: \"red\"\n"
     "    a is Real: 1\n"
     "    e is Empty\n"
     "    b is Real: a\n",
     {"M.e", "M.a", "M.b", "M.color"},
     {}},
    {"empty-type member declared through a dotted target",
     "Empty\n"
     "Wheel:\n"
     "    r is Real: 1\n"
     "M:\n"
     "    w is Wheel\n"
     "    w.e is Empty\n",
     {"M.w.e", "M.w.r"},
     {}},
};
// Entries are numbered by position in the generated test names, so inserting one in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Model, TopologicalSortOrder, ::testing::ValuesIn(kOrders));

class TopologicalSortPaths : public SymbolTreeFixture {};

TEST_F(TopologicalSortPaths, EveryPathGetsItsOuterTypes) {
    // Axle holds two wheels, so the same declarations are reached through a.left and a.right. Each
    // of those paths must carry its own types.
    add("m.quarn",
        "Hub:\n"
        "    r is Real: 2\n"
        "Wheel:\n"
        "    radius is Real\n"
        "    hub is Hub\n"
        "Axle:\n"
        "    left is Wheel\n"
        "    right is Wheel\n"
        "M:\n"
        "    .color: \"red\"\n"
        "    w is Wheel:\n"
        "        radius: 1\n"
        "    a is Axle\n"
        "    a.left.radius: 3\n"
        "    a.right.radius: 4\n");
    std::vector<std::string> outerTypes;
    for (const auto& path : sortModel("M")) {
        std::string text = path->toString() + ":";
        for (const auto& element : path->getPath()) {
            // Model elements of a path are skipped and take no type: M.w.Wheel.hub.Hub.r has the
            // symbols w, hub and r, which give Wheel, Hub and Real.
            if (element.isSymbol()) {
                auto type = element.getOuterType();
                text += " " + (type ? type->toString() : std::string("<none>"));
            }
        }
        outerTypes.push_back(text);
    }
    // A value given by M itself has no model names in its path (M.a.right.radius), while one that
    // comes from a type's own declaration names the types on the way. Both kinds still list one
    // type per symbol.
    EXPECT_EQ(outerTypes, (std::vector<std::string>{"M.a.Axle.right.Wheel.hub.Hub.r: Axle Wheel Hub Real",
                                                    "M.a.right.radius: Axle Wheel Real",
                                                    "M.a.Axle.left.Wheel.hub.Hub.r: Axle Wheel Hub Real",
                                                    "M.a.left.radius: Axle Wheel Real",
                                                    "M.w.Wheel.hub.Hub.r: Wheel Hub Real", "M.w.radius: Wheel Real",
                                                    "M.color: String"}));
}

// Paths on a cycle hold each other through their edges; releasing the analysis and the
// documents must free them all the same.
TEST_F(TopologicalSortPaths, NothingOutlivesTheAnalysisAndItsDocuments) {
    add("m.quarn",
        "M:\n"
        "    p is Real: q\n"
        "    q is Real: p\n"
        "    r is Real: 1\n");
    // Weak pointers, so that this list does not itself keep the paths alive.
    std::vector<std::weak_ptr<TopologicalPath>> paths;
    for (const auto& path : sortModel("M")) paths.push_back(path);
    // Without this count the final loop would pass on an empty list and prove nothing.
    ASSERT_EQ(paths.size(), 3u);
    // The fixture's own holders must all go before the check: the context, the model, which stores
    // the sorted paths, and the documents, which hold the model.
    context_.reset();
    model_.reset();
    documents_.clear();
    for (const auto& path : paths) EXPECT_TRUE(path.expired());
}

TEST(TopologicalSortInput, MissingModelOrTreeStoresNothing) {
    auto reporter = std::make_shared<ErrorReporter>();
    auto model = ModelDeclaration::create(Token::None(), Token(TokenType::Identifier, "M", 1, 1), Token::None(), {}, {}, {});
    // A leftover entry is stored first, so that the empty result below shows that sorting without
    // a tree clears the old order instead of leaving it in place.
    model->setTopologicalSort({TopologicalPath::fromNode(model)});
    // With no model there is nowhere to store a result. The call must return quietly, and the
    // error count below covers it too.
    TopologicalSort::sortForModelDeclaration(nullptr, SymbolTree::fromRootNodes({}, reporter), reporter);
    TopologicalSort::sortForModelDeclaration(model, nullptr, reporter);
    EXPECT_TRUE(model->getTopologicalSort().empty());
    EXPECT_EQ(reporter->getErrorCount(), 0u);
    model->unbind();
}

}  // namespace
}  // namespace Quarn
