// `quarn check --model NAME [--order]`: the whole analysis of one model, its dependency sort,
// the errors of both, and the sorted value paths.
#include <gtest/gtest.h>

#include "support/CommandTest.h"

namespace Quarn {
namespace {

using Testing::RunResult;
// These models need no bundle: an empty search directory keeps the standard bundles' own
// constant models out of the value order.
class CheckModelCommand : public Testing::CommandTest {
protected:
    void SetUp() override {
        Testing::CommandTest::SetUp();
        // The placeholder puts an empty directory on disk for the tests to pass as --bundles.
        write("empty/.keep", "");
    }
};

// Errors come in the order they are found, not by line: 9, 7, then 4. They don't suppress the
// order, so both share standard output with status 1. M.y precedes M.x because x reads y; z has no
// value and is missing from the order, while w, which reads itself, still comes last.
TEST_F(CheckModelCommand, PrintsErrorsThenTheValueOrder) {
    write("m.quarn",
          "Base:\n"
          "    x is Real\n"
          "    y is Real\n"
          "M is Base:\n"
          "    x: y + 1\n"
          "    y: 2\n"
          "    z is Real\n"
          "    w is Real: w * 2\n"
          "    y: 3\n");
    EXPECT_EQ((RunResult{1,
                         "m.quarn:9:5 Symbol \"y\" already assigned\n"
                         "m.quarn:7:5 Missing assignment M.z, owning model is not complete\n"
                         "m.quarn:4:1 Found cyclic dependencies in model M, nodes M.w\n"
                         "M.y\n"
                         "M.x\n"
                         "M.w\n",
                         ""}),
              run({"check", "--bundles", "empty", "--model", "M", "--order", "m.quarn"}));
}

// M holds n of type N, and N holds m of type M, which closes the cycle; M.n.m is then reported as
// unassigned. The last line reaches through h into the const model C, and the error points at v,
// the segment that would change.
TEST_F(CheckModelCommand, ReportsModelCyclesAndValuesChangedInConstModels) {
    write("c.quarn",
          "const C:\n"
          "    v is Real: 1\n"
          "Holder:\n"
          "    c is C\n"
          "    w is Real: 2\n"
          "N:\n"
          "    m is M\n"
          "M:\n"
          "    n is N\n"
          "    h is Holder\n"
          "    h.c.v: 5\n");
    const std::string errors =
        "c.quarn:8:1 Circular dependency between models found, cycle involves: M, M.n.N\n"
        "c.quarn:9:5 Missing assignment M.n.m, owning model is not complete\n"
        "c.quarn:11:9 Cannot change value of variable in const model\n";
    EXPECT_EQ((RunResult{1, errors, ""}), run({"check", "--bundles", "empty", "--model", "M", "c.quarn"}));
    // Options may also follow the FILE argument. The same errors come first, then the order, with
    // the const model's own C.v ahead of M.h.c and M.h.c.v.
    EXPECT_EQ((RunResult{1, errors + "M.h.w\nC.v\nM.h.c\nM.h.c.v\n", ""}),
              run({"check", "--bundles", "empty", "c.quarn", "--model", "M", "--order"}));
}

// M and its base stand in different files. The inherited y is listed under the model asked for, as
// M.y.
TEST_F(CheckModelCommand, ModelIsSearchedInEveryFile) {
    write("base.quarn", "Base:\n    y is Real: 2\n");
    write("m.quarn", "M is Base:\n    x is Real: y + 1\n");
    EXPECT_EQ((RunResult{0, "M.y\nM.x\n", ""}), run({"check", "--bundles", "empty", "--model", "M", "--order", "base.quarn", "m.quarn"}));
    // An unknown model is an analysis error with status 1, not a usage error with status 2. It is
    // placed at the start of the first file, and no order follows.
    EXPECT_EQ((RunResult{1, "base.quarn:1:1 No model Q could be found\n", ""}),
              run({"check", "--bundles", "empty", "--model", "Q", "--order", "base.quarn", "m.quarn"}));
}

TEST_F(CheckModelCommand, OrderNeedsAModel) {
    write("m.quarn", "M\n");
    EXPECT_EQ((RunResult{2, "",
                         "quarn: --order needs --model NAME (usage: quarn check [--ns FILE=A.B]... "
                         "[--no-nested-declarations] [--model NAME [--order]] [--bundles DIR:DIR...] FILE...)\n"}),
              run({"check", "--bundles", "empty", "--order", "m.quarn"}));
}

}  // namespace
}  // namespace Quarn
