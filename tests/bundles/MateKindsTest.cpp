// The table of mate kinds against the registered classes: every mate class the standard bundles
// register is of a row's kind (a new mate class without a row would be snapped as rigid and left
// unmapped without a word), each row is a registered class of its own name, and a row reads the
// initial angle and position of exactly the kinds that turn and slide.
#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/MateKinds.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/Any.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

namespace Quarn::Physics3D::MateKindsTest {
namespace {

const std::string kMateClass = "Quarn::Physics3D::Interactions::Mate";

TEST(MateKinds, EveryRegisteredMateClassIsOfOneRow) {
    Core::EvaluatorContext context;
    Bundles::registerStandardBundles(&context);
    std::set<std::string> rowsMet;
    for (const auto& [key, factory] : context.factories) {
        const std::shared_ptr<Core::Object> object = factory();
        if (dynamic_cast<const Interactions::Mate*>(object.get()) == nullptr ||
            object->getTypeList().back() == kMateClass) {
            continue;  // not a mate, or the base class that only holds what every mate has
        }
        SCOPED_TRACE(key);
        const MateKind* kind = mateKindOf(*object);
        ASSERT_NE(kind, nullptr) << "a mate class without a row in the table of mate kinds";
        // The row is the nearest of the class's ancestors that has one: the class itself or a
        // class it derives from, never a sibling.
        const auto& types = object->getTypeList();
        EXPECT_NE(std::ranges::find(types, "Quarn::Physics3D::Interactions::" + std::string(kind->model)), types.end());
        rowsMet.insert(kind->model);
    }
    for (const MateKind& kind : mateKinds()) {
        SCOPED_TRACE(kind.model);
        EXPECT_TRUE(rowsMet.count(kind.model)) << "a row whose class is not registered";
        const auto factory = context.findFactory(std::string("Physics3D::Interactions::") + kind.model);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory()->getTypeList().back(), "Quarn::Physics3D::Interactions::" + std::string(kind.model));
    }
}

// A kind that turns reads the model's initial_angle, one that slides its initial_position (here
// set, so not defaulted); a kind without the freedom gives a defaulted 0.
TEST(MateKinds, EachRowReadsTheInitialValueOfTheFreedomsItHas) {
    Core::EvaluatorContext context;
    Bundles::registerStandardBundles(&context);
    for (const MateKind& kind : mateKinds()) {
        SCOPED_TRACE(kind.model);
        const auto object = context.findFactory(std::string("Physics3D::Interactions::") + kind.model)();
        const auto& mate = static_cast<const Interactions::Mate&>(*object);
        const bool turns = std::ranges::count(kind.free, MateFreedom::Rotational) > 0;
        const bool slides = std::ranges::count(kind.free, MateFreedom::Translational) > 0;
        EXPECT_EQ(kind.slides(), slides);
        if (turns) {
            object->setDynamic("initial_angle", Core::Any(0.25));
        }
        if (slides) {
            object->setDynamic("initial_position", Core::Any(-1.5));
        }
        const MateInitialValue angle = kind.initialAngle(mate);
        const MateInitialValue position = kind.initialPosition(mate);
        EXPECT_EQ(angle.value, turns ? 0.25 : 0.0);
        EXPECT_EQ(angle.defaulted, !turns);
        EXPECT_EQ(position.value, slides ? -1.5 : 0.0);
        EXPECT_EQ(position.defaulted, !slides);
    }
}

}  // namespace
}  // namespace Quarn::Physics3D::MateKindsTest
