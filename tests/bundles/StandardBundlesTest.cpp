// The standard registration is entered once per process and shared by the contexts it fills;
// what a context registers itself stays its own and keeps the replace-on-register rule.
#include <gtest/gtest.h>

#include <memory>

#include "bundles/StandardBundles.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

namespace Quarn::Bundles {
namespace {

std::shared_ptr<Core::Object> makeOwn() {
    return std::make_shared<Core::Object>("own");
}

TEST(StandardBundlesTest, ContextsShareTheRegistrationAndKeepTheirOwn) {
    Core::EvaluatorContext first;
    Core::EvaluatorContext second;
    registerStandardBundles(&first);
    registerStandardBundles(&second);
    EXPECT_TRUE(first.sharesEntriesWith(second));
    const auto standard = first.findFactory("Math::Vec3");
    ASSERT_NE(standard, nullptr);
    const auto count = first.factories.size();

    registerStandardBundles(&first);
    EXPECT_TRUE(first.sharesEntriesWith(second));

    first.registerFactory("Math::Vec3", makeOwn);
    EXPECT_EQ(first.findFactory("Math::Vec3"), makeOwn);
    EXPECT_EQ(second.findFactory("Math::Vec3"), standard);
    EXPECT_EQ(first.factories.size(), count);

    // Registered before the standard bundles, the own factory is replaced by theirs, as always.
    Core::EvaluatorContext early;
    early.registerFactory("Math::Vec3", makeOwn);
    registerStandardBundles(&early);
    EXPECT_EQ(early.findFactory("Math::Vec3"), standard);
    EXPECT_EQ(early.factories, second.factories);
}

}  // namespace
}  // namespace Quarn::Bundles
