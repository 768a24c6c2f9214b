// The Physics3D interactions as a whole: the registration enters exactly their factory keys, in
// byte order, each making an object of its own class; the generated manifest lists them with
// nothing but factories; and every one answers a method it lacks with Undefined and one error line.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "InteractionsTestSupport.h"
#include "bundles/Physics3D.h"
#include "quarn/core/Any.h"
#include "quarn/core/EvaluatorContext.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Interactions {
namespace {

namespace fs = std::filesystem;
using Core::Any;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const fs::path kManifest =
    fs::path(QUARN_BINARY_DIR) / "generated" / "bundles" / "Physics3D" / "Physics3D.manifest";
using Testing::Interactions::interactionKeys;
using Testing::Interactions::kPrefix;

// The manifest's lines of one kind about the interaction classes, in file order.
std::vector<std::string> interactionLines(const std::string& kind) {
    std::vector<std::string> lines;
    for (const auto& line : Testing::manifestLines(kManifest, kind + " ")) {
        if (line.find(kPrefix) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(Physics3DInteractionsRegistrationTest, TheManifestRegistersExactlyTheInteractionFactoriesInOrder) {
    ASSERT_EQ(interactionKeys().size(), 61u);
    std::vector<std::string> factories;
    std::vector<std::string> classes;
    for (const auto& key : interactionKeys()) {
        factories.push_back("register Factory " + key + " Quarn::" + key + "__factory__create");
        classes.push_back(key);
    }
    // Every registration that names an interaction class is its factory: no native, no operator.
    EXPECT_THAT(interactionLines("register"), ElementsAreArray(factories));
    std::vector<std::string> declared;
    for (const auto& line : interactionLines("class")) {
        declared.push_back(line.substr(6, line.find(' ', 6) - 6));
    }
    EXPECT_THAT(declared, ElementsAreArray(classes));
}

// Each key's factory makes a new object of exactly that class, which has no native method.
TEST(Physics3DInteractionsRegistrationTest, EachFactoryMakesItsOwnClassWhichAnswersNoMethod) {
    Core::EvaluatorContext context;
    Physics3D_register_factories(&context);
    std::vector<std::string> registered;
    for (const auto& [key, factory] : context.factories) {
        if (key.starts_with(kPrefix)) {
            registered.push_back(key);
        }
    }
    std::sort(registered.begin(), registered.end());
    EXPECT_THAT(registered, ElementsAreArray(interactionKeys()));

    for (const auto& key : interactionKeys()) {
        SCOPED_TRACE(key);
        auto factory = context.findFactory(key);
        ASSERT_NE(factory, nullptr);
        auto object = factory();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getTypeList().back(), "Quarn::" + key);
        EXPECT_NE(factory(), object);
        Testing::LogCapture log;
        EXPECT_TRUE(object->callDynamic("QQQ", {Any(1.0)}).isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("QQQ was not found and will return Any::Undefined"));
    }
}

}  // namespace
}  // namespace Quarn::Physics3D::Interactions
