// Models that compute with Math values: a context with the Math bundle registered evaluates
// natives, member natives and operators into objects of the generated classes.
#include <filesystem>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bundles/Math.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/CommandTest.h"

namespace Quarn::Math {
namespace {

namespace fs = std::filesystem;
using Core::Any;

const fs::path kEvalBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";

// Both helpers work on one context_: load() fills it and errors() reads back what that load
// reported. GoogleTest builds a new fixture for each test, so errors and registrations in the
// context do not carry over between tests.
class MathEvaluationTest : public ::testing::Test {
protected:
    // Loads the model text with the project's bundles and the Math natives registered.
    std::shared_ptr<Core::Object> load(const std::string& text) {
        // Registration has to come before the load, because the model text calls Math natives and
        // operators through this same context.
        Math_register_factories(context_.evaluatorContext().get());
        return Core::Api::loadModelFromString(text, std::nullopt, context_);
    }

    // Formats the errors to text so that a failed IsEmpty check prints readable messages instead
    // of pointers.
    std::vector<std::string> errors() const {
        ErrorFormatter formatter;
        std::vector<std::string> texts;
        for (const auto& error : context_.getErrors()) {
            texts.push_back(formatter.format(*error));
        }
        return texts;
    }

    Core::Api::QuarnContext context_{std::vector<std::string>{kEvalBundles.string()}};
};

// Gives null when the value holds an object of a class other than Vec3.
std::shared_ptr<Vec3> vec3(const Any& value) {
    return std::dynamic_pointer_cast<Vec3>(value.asObject());
}

// With v = (3, 4, 0) the length is 5 and v * v is the dot product, 9 + 16 = 25. The x of s is 2 *
// 3 + 3 / 2 = 7.5, which needs Real * Vec3, Vec3 / Real and Vec3 + Vec3 to be found as separate
// operators.
TEST_F(MathEvaluationTest, ModelsComputeWithVectorNativesAndOperators) {
    auto root = load(
        "M:\n"
        "    v is Math.Vec3: Math.Vec3.fromXYZ(3, 4, 0)\n"
        "    len is Real: v.length()\n"
        "    n is Math.Vec3: v.normal()\n"
        "    d is Real: v * v\n"
        "    s is Math.Vec3: 2 * v + v / 2\n"
        "    neg is Math.Vec3: -v\n"
        "    angle is Real: Math.Vec3.angleBetweenVectors(Math.Vec3.X_AXIS(), Math.Vec3.Y_AXIS(), "
        "Math.Vec3.Z_AXIS())\n");
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), ::testing::IsEmpty());
    EXPECT_EQ(root->getDynamic("len"), Any(5.0));
    EXPECT_EQ(root->getDynamic("d"), Any(25.0));
    // In doubles 3 * (1.0 / 5) gives 0.6000000000000001 while 3.0 / 5 gives 0.6, so this exact
    // comparison notices a change in how the division is carried out.
    EXPECT_EQ(vec3(root->getDynamic("n"))->x(), 0.6000000000000001);
    EXPECT_EQ(vec3(root->getDynamic("s"))->x(), 7.5);
    EXPECT_EQ(vec3(root->getDynamic("neg"))->y(), -4.0);
    // A quarter turn from X to Y about Z, compared exactly with the double nearest to pi / 2.
    EXPECT_EQ(root->getDynamic("angle").asReal(), 1.5707963267948966);
}

TEST_F(MathEvaluationTest, InfinitiesAreValuesOfTheBundle) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto root = load(
        "M:\n"
        "    high is Real: Math.INF\n"
        "    low is Real: Math.NEG_INF\n"
        "    range is Math.Vec2: Math.Vec2.fromXY(Math.NEG_INF, Math.INF)\n"
        "    scaled is Real: -2 * Math.INF\n");
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), ::testing::IsEmpty());
    EXPECT_EQ(root->getDynamic("high"), Any(kInf));
    EXPECT_EQ(root->getDynamic("low"), Any(-kInf));
    // The dotted path reads the component through the root, so the test needs no Vec2 type of its
    // own.
    EXPECT_EQ(root->getNumber("range.x"), -kInf);
    EXPECT_EQ(root->getNumber("range.y"), kInf);
    EXPECT_EQ(root->getDynamic("scaled"), Any(-kInf));
}

// The model sets only p.x and leaves frame without any value, yet both become objects. The unset
// frame takes the bundle's defaults, a zero position and a rotation with w = 1.
TEST_F(MathEvaluationTest, MembersTypedByMathModelsBecomeGeneratedObjectsWithTheirDefaults) {
    auto root = load(
        "M:\n"
        "    p is Math.Vec3\n"
        "    p.x: 1\n"
        "    frame is Math.AffineTransform\n");
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), ::testing::IsEmpty());
    auto p = vec3(root->getDynamic("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x(), 1.0);
    auto frame = std::dynamic_pointer_cast<AffineTransform>(root->getDynamic("frame").asObject());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->rotation(), nullptr);
    EXPECT_EQ(frame->rotation()->getDynamic("w"), Any(1.0));
    // Generated classes list their members in byte order.
    EXPECT_EQ(frame->toJson(), "{\"position\":{\"x\":0,\"y\":0,\"z\":0},\"rotation\":{\"w\":1,\"x\":0,\"y\":0,\"z\":0}}");
}

// The developer command line registers the Math bundle too.
class MathEvalCommandTest : public Testing::CommandTest {};

// Nothing is registered here, so the natives must come from the command itself. Negating and
// doubling (1, 2, 3) gives (-2, -4, -6), and whole Reals are printed without a decimal point.
TEST_F(MathEvalCommandTest, QuarnEvalComputesWithMathValues) {
    write("m.quarn", "M:\n    v is Math.Vec3: -Math.Vec3.fromXYZ(1, 2, 3) * 2\n");
    EXPECT_EQ(run({"eval", "m.quarn", "--bundles", kEvalBundles.string()}),
              (Testing::RunResult{0, "{\"v\":{\"x\":-2,\"y\":-4,\"z\":-6}}\n", ""}));
}

}  // namespace
}  // namespace Quarn::Math
