// Loading the same model again and again in one process must not grow memory: once a context and
// the objects it made are released, nothing of the load may stay alive. The loads below cover
// nested models, a const singleton, dependencies between values, and models with errors (which
// leave invalid members out of the tree). Under the sanitizer build LeakSanitizer reports any
// allocation that survives; in every build the weak references to what a load made must expire.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"

namespace Quarn::Core::Api {
namespace {

constexpr int kLoads = 300;

const std::string kValidModel =
    "steelDensity is Real: 7850\n"
    "\n"
    "const Earth:\n"
    "    gravity is Real: 9.81\n"
    "\n"
    "Wheel:\n"
    "    .unit: \"m\"\n"
    "    radius is Real: 0.3\n"
    "    width is Real: 0.05\n"
    "    mass is Real: 3.14159 * radius * radius * width * steelDensity\n"
    "\n"
    "Axle:\n"
    "    left is Wheel\n"
    "    right is Wheel:\n"
    "        radius: left.radius * 2\n"
    "    length is Real: 1.2\n"
    "\n"
    "Cart:\n"
    "    front is Axle\n"
    "    back is Axle\n"
    "    back.left.radius: 0.35\n"
    "    mass is Real: front.left.mass + back.right.mass\n"
    "    weight is Real: mass * Earth.gravity\n"
    "    planet is Earth\n"
    "    tags is String[]: [\"four wheels\", \"steel\"]\n"
    "    wheels is Wheel[]: [front.left, back.right]\n";

// A duplicate member, an unknown type with a nested block, a dependency cycle, an unknown name
// and an operator that fails at evaluation.
const std::string kModelWithErrors =
    "const Earth:\n"
    "    gravity is Real: 9.81\n"
    "\n"
    "Wheel:\n"
    "    radius is Real: 0.3\n"
    "    hub is Hub:\n"
    "        mass: 2\n"
    "    radius is Real: 0.4\n"
    "\n"
    "Loop:\n"
    "    a is Real: b + 1\n"
    "    b is Real: a + 1\n"
    "\n"
    "Cart:\n"
    "    front is Wheel\n"
    "    weight is Real: front.radius * Earth.gravity + missing\n"
    "    planet is Earth\n"
    "    text is String: \"a\" + \"b\"\n"
    "    loop is Loop\n";

// Weak references to what one load made.
struct LoadTraces {
    std::vector<std::weak_ptr<Document>> documents;
    std::weak_ptr<ModelDeclaration> model;
    std::weak_ptr<Object> root;
    std::weak_ptr<Object> singleton;  // the const model's instance, when the root holds one
    bool hadErrors = false;
    std::string dump;  // the root's JSON dump

    bool allExpired() const {
        for (const auto& document : documents) {
            if (!document.expired()) {
                return false;
            }
        }
        return model.expired() && root.expired() && singleton.expired();
    }
};

// Loads the text's last model the way loadModelFromString does, keeping weak references to the
// documents, the model and the objects. With `rootOutlivesContext` the root is released only
// after the context is gone, as a caller that keeps the result would.
LoadTraces loadOnce(const std::string& text, bool rootOutlivesContext) {
    LoadTraces traces;
    std::shared_ptr<Object> root;
    {
        QuarnContext context(std::vector<std::string>{});
        const auto [document, all] = parseFromString(text, context);
        for (const auto& each : all) {
            traces.documents.push_back(each);
        }
        traces.model = std::dynamic_pointer_cast<ModelDeclaration>(
            document->findLastMemberOfType(NodeType::ModelDeclaration));
        root = analyzeAndEvaluate(context, document, std::nullopt);
        traces.root = root;
        if (root && root->getDynamic("planet").isObject()) {
            traces.singleton = root->getDynamic("planet").asObject();
        }
        traces.hadErrors = context.hasErrors();
        traces.dump = root ? root->toJson() : std::string();
        if (!rootOutlivesContext) {
            root.reset();
        }
    }
    root.reset();
    return traces;
}

struct Case {
    const char* name;
    const std::string* text;
    bool errorsExpected;

    friend void PrintTo(const Case& testCase, std::ostream* out) { *out << testCase.name; }
};

class RepeatedLoadTest : public ::testing::TestWithParam<Case> {};

// Every load also gives the same result: nothing a load leaves behind changes the next one.
TEST_P(RepeatedLoadTest, ReleasesEverythingALoadMade) {
    const Case& testCase = GetParam();
    std::string firstDump;
    for (int load = 0; load < kLoads; ++load) {
        const LoadTraces traces = loadOnce(*testCase.text, load % 2 == 1);
        ASSERT_EQ(testCase.errorsExpected, traces.hadErrors) << "load " << load;
        ASSERT_FALSE(traces.documents.empty());
        ASSERT_FALSE(traces.dump.empty()) << "load " << load << " made no root";
        ASSERT_TRUE(traces.allExpired()) << "load " << load << " left part of its trees or objects alive";
        if (load == 0) {
            firstDump = traces.dump;
        }
        ASSERT_EQ(firstDump, traces.dump) << "load " << load;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, RepeatedLoadTest,
                         ::testing::Values(Case{"Valid", &kValidModel, false},
                                           Case{"WithErrors", &kModelWithErrors, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A second load into the same context parses the first load's text again; the first trees, bound
// by the first analysis, must go with the context all the same.
TEST(RepeatedLoadInOneContextTest, TheTreesOfEarlierLoadsGoWithTheContext) {
    const std::string texts[] = {"M:\n    v is Real: 1\n", "Inner:\n    .tag: 1\n    v is Real: 1\nN:\n    i is Inner\n",
                                 kValidModel};
    std::vector<std::weak_ptr<Document>> documents;
    std::weak_ptr<Object> firstRoot;
    {
        QuarnContext context(std::vector<std::string>{});
        for (const auto& text : texts) {
            const auto [document, all] = parseFromString(text, context);
            for (const auto& each : all) {
                documents.push_back(each);
            }
            auto root = analyzeAndEvaluate(context, document, std::nullopt);
            ASSERT_NE(root, nullptr);
            if (firstRoot.expired()) {
                firstRoot = root;
            }
        }
    }
    EXPECT_TRUE(firstRoot.expired());
    for (size_t index = 0; index < documents.size(); ++index) {
        EXPECT_TRUE(documents[index].expired()) << "document " << index;
    }
}

}  // namespace
}  // namespace Quarn::Core::Api
