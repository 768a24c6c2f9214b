// Every bundle class keeps Quarn::Core::Object at the start of the object. The Python modules
// rely on it: a result whose class only another module carries is handed over as a
// std::shared_ptr<Object> labelled with that class, which is sound only when both point to the
// same address.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bundles/Gen.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

namespace Quarn::Bundles {
namespace {

TEST(ObjectLayout, EveryBundleClassStartsWithItsObject) {
    Core::EvaluatorContext context;
    registerStandardBundles(&context);
    Gen_register_factories(&context);
    ASSERT_FALSE(context.factories.empty());
    for (const auto& [key, factory] : context.factories) {
        std::shared_ptr<Core::Object> object = factory();
        ASSERT_NE(object, nullptr) << key;
        // dynamic_cast to void gives the start of the most derived object.
        EXPECT_EQ(dynamic_cast<const void*>(object.get()), static_cast<const void*>(object.get())) << key;
    }
}

}  // namespace
}  // namespace Quarn::Bundles
