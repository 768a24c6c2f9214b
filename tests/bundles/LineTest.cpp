// Lines of the Math bundle: fromPoints shares the point objects it is given, and its native
// rejects missing or mistyped points.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Math/Line.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "support/Expectations.h"

namespace Quarn::Math {
namespace {

using namespace Testing::MathBundle;

TEST(LineTest, FromPointsHoldsTheGivenObjectsThemselves) {
    auto a = Vec3::fromXYZ(1, 2, 3);
    auto b = Vec3::fromXYZ(4, 5, 6);
    auto line = Line::fromPoints(a, b);
    ASSERT_NE(line, nullptr);
    // Compares pointers and not coordinates, so a line holding equal copies of the points would
    // fail.
    EXPECT_EQ(line->start(), a);
    EXPECT_EQ(line->end(), b);
    EXPECT_EQ(line->getDynamic("start").asObject(), a);
    // The points are shared but the line is not: each call makes a new one.
    EXPECT_NE(Line::fromPoints(a, b), line);
}

class LineNativesTest : public MathNativesTest {
protected:
    // Goes through the registered native by its key, so arguments arrive as a list of Any and are
    // checked there.
    Any fromPoints(std::vector<Any> arguments) { return callStatic("Math::Line::fromPoints", std::move(arguments)); }
};

TEST_F(LineNativesTest, FromPointsNativeReturnsALineOnTheArgumentObjects) {
    auto a = Vec3::fromXYZ(1, 2, 3);
    auto b = Vec3::fromXYZ(4, 5, 6);
    // The native returns a plain object; the cast gives null if it is no Line, which is caught
    // before its points are read.
    auto line = std::dynamic_pointer_cast<Line>(fromPoints({Any::fromObject(a), Any::fromObject(b)}).asObject());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->start(), a);
    EXPECT_EQ(line->end(), b);
}

TEST_F(LineNativesTest, MissingOrMistypedPointsThrow) {
    const Any point = Any::fromObject(Vec3::fromXYZ(0, 0, 0));
    // The first three cases fail in the native, the last two in Line::fromPoints itself, called
    // directly with a null pointer. A Quat is an object, so it passes the first check and is
    // refused only for its class.
    const Testing::ErrorCase cases[] = {
        {"real for a point", [&] { fromPoints({Any(1.0), point}); }, "Any does not represent an Object"},
        {"too few", [&] { fromPoints({point}); }, "Math.Line.fromPoints needs 2 arguments, got 1"},
        {"Quat for a point", [&] { fromPoints({point, Any::fromObject(Quat::fromXYZW(0, 0, 0, 1))}); },
         "Math.Line.fromPoints: argument end is not a Math.Vec3"},
        {"empty start pointer", [&] { Line::fromPoints(nullptr, Vec3::X_AXIS()); },
         "Math.Line.fromPoints: argument start is missing"},
        {"empty end pointer", [&] { Line::fromPoints(Vec3::X_AXIS(), nullptr); },
         "Math.Line.fromPoints: argument end is missing"},
    };
    Testing::expectRuntimeErrors(cases);
}

}  // namespace
}  // namespace Quarn::Math
