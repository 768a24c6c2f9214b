// Duplicate and nesting validation: names declared twice in one scope, namespaced names defined
// in several documents, members and methods a derived model declares again, and nested
// declarations where a context disallows them.
#include <gtest/gtest.h>

#include "AnalysisFixture.h"

namespace Quarn {
namespace {

using Strings = std::vector<std::string>;
using Testing::Step;

class DuplicateValidation : public Testing::AnalysisFixture {};

// Typed members, methods, values and models share one set of names per scope, so a method can
// clash with a member. An error points at the name itself: column 8 after "fn ", and column 7 for
// mass in b.mass. A name declared in a block counts as its dotted path, which is why the two forms
// clash.
TEST_F(DuplicateValidation, ReportsEachDuplicateOnce) {
    struct Case {
        std::string name;
        std::string text;
        Strings errors;
    };
    const Case cases[] = {
        {"model twice in a document", "Box\nBox\n", {"t.quarn:2:1 Symbol \"Box\" already defined"}},
        {"value and model share the document scope",
         "v is Real: 1\nv\n",
         {"t.quarn:2:1 Symbol \"v\" already defined"}},
        {"member then method", "M:\n    x is Real\n    fn x()\n", {"t.quarn:3:8 Symbol \"x\" already defined"}},
        {"method twice", "M:\n    fn f()\n    fn f()\n", {"t.quarn:3:8 Symbol \"f\" already defined"}},
        {"member declared in a block and again by a dotted target",
         "Body:\n    mass is Real\nM:\n    b is Body:\n        mass is Real\n    b.mass is Real\n",
         {"t.quarn:6:7 Symbol \"b.mass\" already defined"}},
        {"untyped assignments take no part", "M:\n    x is Real\n    x: 1\n    x: 2\n", {}},
        {"models of one name in different documents' scopes of no namespace twice",
         "M:\n    x is Real\nN:\n    x is Real\n",
         {}},
    };
    for (const auto& c : cases) {
        // Each case needs a new reporter and no earlier documents, otherwise errors and
        // declarations of the previous case would show up in this one.
        reporter_ = std::make_shared<ErrorReporter>();
        documents_.clear();
        add("t.quarn", c.text);
        analyze();
        EXPECT_EQ(errors(), c.errors) << c.name;
    }
}

// Within one document the first declaration stays, and later ones are removed, whether member or
// method. Analysis stops after this step, so the test sees its result alone.
TEST_F(DuplicateValidation, FirstDeclarationInAScopeWins) {
    auto document = add("t.quarn",
                        "M:\n"
                        "    x is Real\n"
                        "    x is Int\n"
                        "    fn x()\n"
                        "    y is Int\n");
    analyze(Step::InvalidateLocalDuplicates);
    EXPECT_EQ(errors(), (Strings{"t.quarn:3:5 Symbol \"x\" already defined",
                                 "t.quarn:4:8 Symbol \"x\" already defined"}));
    auto m = model(document, "M");
    EXPECT_EQ(targetsOf(m), (Strings{"x", "y"}));
    EXPECT_EQ(member(m, "x")->getTypeSegments().front().lexeme, "Real");
}

// Across documents no declaration wins: every copy is reported under its full name and marked
// invalid. The w in Shapes and the w in Other have different full names, so they don't clash.
TEST_F(DuplicateValidation, NamespacedNamesDefinedInSeveralDocuments) {
    auto first = add("a.quarn", "Box\nv is Real: 1\nw is Real: 1\n", "Shapes");
    auto second = add("b.quarn", "Box\nv is Int: 2\n", "Shapes");
    add("c.quarn", "Box\nw is Int: 2\n", "Other");
    analyze();
    EXPECT_EQ(errors(), (Strings{"a.quarn:1:1 Symbol \"Shapes.Box\" already defined",
                                 "a.quarn:2:1 Symbol \"Shapes.v\" already defined",
                                 "b.quarn:1:1 Symbol \"Shapes.Box\" already defined",
                                 "b.quarn:2:1 Symbol \"Shapes.v\" already defined"}));
    EXPECT_FALSE(model(first, "Box")->isValid());
    EXPECT_FALSE(model(second, "Box")->isValid());
    EXPECT_TRUE(first->getMembers()[2]->isValid());
}

// Redeclaring an inherited member or method is an error, but onInit may be declared again at each
// level and "becomes" may restate a member's type. Grandchild is checked as well, although the
// mass of its direct base is already in error.
TEST_F(DuplicateValidation, DerivedModelsMayNotDeclareInheritedNamesAgain) {
    auto document = add("t.quarn",
                        "Base:\n"
                        "    mass is Real\n"
                        "    fn update()\n"
                        "    fn onInit()\n"
                        "Derived is Base:\n"
                        "    mass is Real\n"
                        "    fn update()\n"
                        "    fn onInit()\n"
                        "Narrowing is Base:\n"
                        "    mass becomes Real\n"
                        "Grandchild is Derived:\n"
                        "    mass is Int\n");
    analyze();
    EXPECT_EQ(errors(), (Strings{"t.quarn:6:5 Symbol \"mass\" already defined",
                                 "t.quarn:7:8 Symbol \"update\" already defined",
                                 "t.quarn:12:5 Symbol \"mass\" already defined"}));
    auto derived = model(document, "Derived");
    // Unlike a duplicate within one document, the member stays in the model and is only marked
    // invalid.
    EXPECT_FALSE(member(derived, "mass")->isValid());
    EXPECT_TRUE(derived->getMembers()[2]->isValid());
    EXPECT_TRUE(member(model(document, "Narrowing"), "mass")->isValid());
}

// A declaration counts as nested when it has a dotted target or stands in a member's block. Plain
// assignments such as a.b: 3 introduce no name and pass, as does "e becomes Real" directly in the
// model.
TEST_F(DuplicateValidation, NestedDeclarationsOnlyWhenDisallowed) {
    const std::string text =
        "M:\n"
        "    a.b is Real\n"
        "    a:\n"
        "        c is Real:\n"
        "            d is Real\n"
        "    a.b: 3\n"
        "    a: 3\n"
        "    e becomes Real\n";
    auto document = add("t.quarn", text);
    analyze(Step::InvalidateLocalDuplicates, false);
    EXPECT_EQ(errors(), (Strings{"t.quarn:2:5 Nested declarations not allowed",
                                 "t.quarn:4:9 Nested declarations not allowed",
                                 "t.quarn:5:13 Nested declarations not allowed"}));
    EXPECT_EQ(targetsOf(model(document, "M")), (Strings{"a", "a.b", "a", "e"}));

    reporter_ = std::make_shared<ErrorReporter>();
    documents_.clear();
    add("t.quarn", text);
    // The same text with nesting allowed gives no errors, so the three above come from the flag
    // alone.
    analyze(Step::InvalidateLocalDuplicates, true);
    EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace Quarn
