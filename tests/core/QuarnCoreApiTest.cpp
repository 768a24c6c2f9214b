// The entry points of the context API: choosing the model, loading from a file, from text and
// from a ready-made tree together with the bundles, analysing without a model, and the
// initialisation that only an error-free context gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BundleTreeFixture.h"
#include "quarn/analysis/AnalysisContext.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/VarAssignment.h"
#include "support/LogCapture.h"

namespace Quarn::Core::Api {
namespace {

namespace fs = std::filesystem;
using Testing::formatted;
using Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

int apiInitCount = 0;

class Counted : public Object {
public:
    void onInit() override { ++apiInitCount; }
};

std::shared_ptr<Object> makeCounted() {
    return std::make_shared<Counted>();
}

// A bundle "Shapes" with a good document and one with a syntax error that no model uses.
class QuarnCoreApiTest : public Testing::BundleTreeTest {
protected:
    void SetUp() override {
        BundleTreeTest::SetUp();
        apiInitCount = 0;
        writeBundle("bundles/Shapes", "Shapes");
        write("bundles/Shapes/box.quarn", "Box:\n    size is Real: 2\n");
        write("bundles/Shapes/units/metric.quarn", "const Metre:\n    scale is Real: 1\n");
    }

    // A context over the bundles whose root models are counted when initialised.
    std::unique_ptr<QuarnContext> makeContext() const {
        auto context = std::make_unique<QuarnContext>(std::vector<std::string>{(root() / "bundles").string()});
        context->evaluatorContext()->registerFactory("Shapes::Box", makeCounted);
        return context;
    }
};

TEST_F(QuarnCoreApiTest, ModelTextUsesBundleModels) {
    auto context = makeContext();
    auto root = loadModelFromString("Crate:\n    box is Shapes.Box\n    box.size: 3\n    unit is Shapes.units.Metre\n",
                                    {}, *context);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(formatted(context->getErrors()), IsEmpty());
    EXPECT_EQ(root->toJson(), R"({"unit":{"scale":1},"box":{"size":3}})");
    EXPECT_EQ(root->getObject("box")->getName(), "Crate.box");
    EXPECT_EQ(root->getObject("unit")->getName(), "Shapes.units.Metre");
    EXPECT_EQ(root->getObject("unit")->getOwner(), nullptr);
    EXPECT_EQ(apiInitCount, 1);
}

// A load lets its symbol tree go once the value paths are sorted and evaluates from the sorted
// paths alone, a value that depends on a later member included; a repeated load (whose bundle
// analysis is shared with the first) does the same.
TEST_F(QuarnCoreApiTest, ALoadLetsItsSymbolTreeGoBeforeEvaluating) {
    const std::string text = "Crate:\n    box is Shapes.Box\n    box.size: side * 2\n    side is Real: 1.5\n";
    for (int load = 0; load < 2; ++load) {
        auto context = makeContext();
        auto root = loadModelFromString(text, {}, *context);
        ASSERT_NE(root, nullptr);
        EXPECT_THAT(formatted(context->getErrors()), IsEmpty());
        EXPECT_EQ(root->toJson(), R"({"side":1.5,"box":{"size":3}})");
        EXPECT_EQ(context->analysisContext()->getSymbolTree(), nullptr);
    }
}

// A syntax error in a bundle file that the model does not use: the model is evaluated, the error
// is reported, and the tree is not initialised.
TEST_F(QuarnCoreApiTest, SyntaxErrorInAnUnrelatedBundleFileSkipsInitialisation) {
    const auto broken = write("bundles/Shapes/broken.quarn", "Ball:\n    r is Real: (1 +\n");
    auto context = makeContext();
    std::shared_ptr<Object> root;
    ASSERT_NO_THROW(root = loadModelFromString("Crate:\n    box is Shapes.Box\n", {}, *context));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->toJson(), R"({"box":{"size":2}})");
    EXPECT_THAT(formatted(context->getErrors()), ElementsAre(broken.string() + ":3:1 Invalid expression"));
    EXPECT_EQ(apiInitCount, 0);
}

TEST_F(QuarnCoreApiTest, ModelsOfBundlesAreNotChosenFromTheLoadedText) {
    auto context = makeContext();
    EXPECT_EQ(loadModelFromString("Crate:\n    x is Real: 1\n", "Box", *context), nullptr);
    EXPECT_THAT(formatted(context->getErrors()), ElementsAre("<no file>:1:1 No model Box could be found"));
}

struct ChoiceCase {
    const char* text;
    std::optional<std::string> model;
    std::string expectedError;
    std::string expectedLog;
};

TEST_F(QuarnCoreApiTest, MissingModelsAreReportedAndLogged) {
    const ChoiceCase cases[] = {
        {"value is Real: 1\n", std::nullopt, "<no file>:1:1 No model could be found",
         "No model declaration could be found  in <no file>"},
        {"A:\n    x is Real: 1\n", "a", "<no file>:1:1 No model a could be found",
         "No model declaration could be found for model named \"a\"  in <no file>"},
    };
    for (const auto& row : cases) {
        QuarnContext context{std::vector<std::string>{}};
        LogCapture log;
        EXPECT_EQ(loadModelFromString(row.text, row.model, context), nullptr);
        EXPECT_THAT(formatted(context.getErrors()), ElementsAre(row.expectedError));
        // The reported error says it; the log line (with the absolute path) is for debugging.
        EXPECT_THAT(log.texts(spdlog::level::debug), ::testing::Contains(row.expectedLog));
        EXPECT_THAT(log.texts(spdlog::level::err), IsEmpty());
    }
}

TEST_F(QuarnCoreApiTest, FilesInsideABundleLoadWithTheirBundle) {
    const auto file = write("bundles/Shapes/crate.quarn", "Crate:\n    box is Box\n    weight is Real: box.size * 2\n");
    auto context = makeContext();
    auto root = loadModelFromFile(file, {}, *context);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(formatted(context->getErrors()), IsEmpty());
    EXPECT_EQ(root->toJson(), R"({"box":{"size":2},"weight":4})");
    EXPECT_EQ(root->getName(), "Crate");
}

TEST_F(QuarnCoreApiTest, MissingFilesAreReported) {
    auto context = makeContext();
    const auto missing = root() / "nowhere.quarn";
    EXPECT_EQ(loadModelFromFile(missing, {}, *context), nullptr);
    EXPECT_THAT(formatted(context->getErrors()), ElementsAre(missing.string() + ":0:0 File not found"));
}

TEST_F(QuarnCoreApiTest, ReadyMadeTreesLoadWithTheBundles) {
    auto context = makeContext();
    ErrorReporter reporter;
    auto document = Parser::parseDocument("Big is Shapes.Box:\n    size: 5\n", "tree", reporter);
    auto root = loadModelFromDocument(document, "Big", *context);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(formatted(context->getErrors()), IsEmpty());
    EXPECT_EQ(root->toJson(), R"({"size":5})");
    EXPECT_EQ(apiInitCount, 1);
}

// A name bound to a document-level declaration that gives no value cannot be evaluated; it is
// reported instead of failing silently.
TEST_F(QuarnCoreApiTest, NamesOfDeclarationsWithoutValueAreReported) {
    QuarnContext context{std::vector<std::string>{}};
    ErrorReporter reporter;
    auto document = Parser::parseDocument("x is Real: 1\nM:\n    y is Real: x\n", "tree", reporter);
    document->getMembers().front()->asVarAssignment()->setValue(nullptr);
    auto root = loadModelFromDocument(document, {}, context);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(formatted(context.getErrors()), ElementsAre("tree:3:16 Not instantiated"));
}

TEST_F(QuarnCoreApiTest, AnalysisWithoutAModelBindsDeclarationsOnly) {
    auto context = makeContext();
    auto parsed = parseFromString("M:\n    x is Real: 1 + 2\n    box is Shapes.Box\n", *context);
    ASSERT_NE(parsed.first, nullptr);
    EXPECT_EQ(parsed.second.size(), 3u);  // the text and the two bundle files
    EXPECT_EQ(parsed.second.front(), parsed.first);
    auto analysis = analyze(*context, nullptr);
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis, context->analysisContext());
    EXPECT_EQ(analysis->getSymbolTree(), nullptr);
    auto model = parsed.first->getMembers().front()->asModelDeclaration();
    EXPECT_EQ(model->getOwningDocument(), parsed.first);
    EXPECT_EQ(model->getMembers().front()->asVarAssignment()->getValue()->getType(), nullptr);
}

TEST_F(QuarnCoreApiTest, NestedDeclarationsAreRefusedWhenDisallowed) {
    const std::string text =
        "Hub:\n"
        "    mass is Real: 1\n"
        "Wheel:\n"
        "    r is Real: 1\n"
        "M:\n"
        "    w is Wheel\n"
        "    w.hub is Hub\n";
    for (const bool allowed : {true, false}) {
        QuarnContext context{std::vector<std::string>{}};
        context.setNestedDeclarationsAllowed(allowed);
        auto root = loadModelFromString(text, {}, context);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(formatted(context.getErrors()),
                  allowed ? std::vector<std::string>{}
                          : std::vector<std::string>{"<no file>:7:5 Nested declarations not allowed"});
    }
}

// Loading the same model again and again keeps no tree alive (checked by the leak sanitizer).
TEST_F(QuarnCoreApiTest, RepeatedLoadsReleaseTheirTrees) {
    std::weak_ptr<Object> first;
    for (int round = 0; round < 3; ++round) {
        auto context = makeContext();
        auto root = loadModelFromString("Crate:\n    box is Shapes.Box\n", {}, *context);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getObject("box")->getOwner(), root);
        if (round == 0) {
            first = root;
        }
    }
    EXPECT_TRUE(first.expired());
}

}  // namespace
}  // namespace Quarn::Core::Api
