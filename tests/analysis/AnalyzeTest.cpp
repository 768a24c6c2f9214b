// The analysis driver: which passes run, with and without a chosen model, and what a context
// with a missing document gets.
#include <gtest/gtest.h>

#include "SymbolTreeFixture.h"
#include "quarn/lang/Expression.h"
#include "support/LogCapture.h"

namespace Quarn {
namespace {

using Testing::LogCapture;
using Testing::SymbolTreeFixture;

class Analyze : public SymbolTreeFixture {};

const std::string kModelText =
    "M:\n"
    "    x is Real: 1 + 2\n"
    "    z is Real\n";

TEST_F(Analyze, WithAModelTypesExpressionsAndChecksTheSymbolTree) {
    auto document = add("m.quarn", kModelText);
    auto tree = analyzeModel("M");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(context_->getSymbolTree(), tree);
    // The node keeps the type of its own expression: 1 + 2 is Int, although x is declared Real.
    EXPECT_EQ(member(model_, "x")->getValue()->getType()->toString(), "Int");
    EXPECT_EQ(errors(), std::vector<std::string>{"m.quarn:3:5 Missing assignment M.z, owning model is not complete"});
}

TEST_F(Analyze, WithoutAModelBindsDeclarationsOnly) {
    auto document = add("m.quarn", kModelText);
    // The null model is the case under test: declarations are still bound, so x has its type Real
    // below, but its value stays untyped and the unassigned z raises no error.
    context_ = Analysis::analyzeDocuments(documents_, reporter_, nullptr);
    ASSERT_NE(context_, nullptr);
    EXPECT_EQ(context_->getSymbolTree(), nullptr);
    auto m = model(document, "M");
    EXPECT_EQ(member(m, "x")->getType()->toString(), "Real");
    EXPECT_EQ(member(m, "x")->getValue()->getType(), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

class AnalyzeNestedDeclarations : public SymbolTreeFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(AnalyzeNestedDeclarations, AreRefusedOnlyWhenDisallowed) {
    auto document = add("m.quarn",
                        "Hub:\n"
                        "    mass is Real: 1\n"
                        "Wheel:\n"
                        "    r is Real: 1\n"
                        "M:\n"
                        "    w is Wheel\n"
                        "    w.hub is Hub\n");
    const bool allowed = GetParam();
    context_ = Analysis::analyzeDocuments(documents_, reporter_, model(document, "M"), allowed);
    EXPECT_EQ(errors(), allowed ? std::vector<std::string>{}
                                : std::vector<std::string>{"m.quarn:7:5 Nested declarations not allowed"});
}

INSTANTIATE_TEST_SUITE_P(Allowed, AnalyzeNestedDeclarations, ::testing::Bool());

// The documents before the missing one keep their owners; nothing after the owner binding runs.
TEST_F(Analyze, ContextWithoutADocumentEndsTheAnalysis) {
    auto first = add("first.quarn", "M:\n    x is Unknown\n");
    add("missing.quarn", "A:\n    y is Real: 1\n");
    auto last = add("last.quarn", "B:\n    z is Real: 1\n");
    // Emptied before prepare runs, so the context is built with the gap already in it. first and
    // last still hold their documents for the checks below.
    documents_[1]->document = nullptr;
    auto prepared = Analysis::AnalysisContext::prepare(documents_, reporter_);
    // Has to exist before analyze is called, as the failure is reported in the log and not through
    // the reporter.
    LogCapture log;
    EXPECT_EQ(Analysis::analyze(prepared, documents_, model(first, "M")), nullptr);
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{"Corrupt quarn context"});
    EXPECT_EQ(model(first, "M")->getOwningDocument(), first);
    EXPECT_EQ(model(last, "B")->getOwningDocument(), nullptr);
    // The type Unknown in first.quarn goes unreported because type binding is not reached.
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace Quarn
