/*
 * Builds Math objects from plain numbers, compares results with them in two strengths, and calls
 * registered natives by key. The fixture registers the bundle in its context before each test, and
 * its three call helpers look functions up there.
 */
#include "MathTestSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "bundles/Math.h"

namespace Quarn::Testing::MathBundle {

std::shared_ptr<Math::Vec3> vec(const Xyz& v) {
    return Math::Vec3::fromXYZ(v.x, v.y, v.z);
}

std::shared_ptr<Math::Quat> quat(const Xyzw& q) {
    return Math::Quat::fromXYZW(q.x, q.y, q.z, q.w);
}

Any list(std::vector<Any> items) {
    return Any::fromArray(std::move(items));
}

void expectVector(const std::shared_ptr<Math::Vec3>& actual, const Xyz& expected) {
    // A fatal assertion leaves only this helper, so the calling test carries on after a null
    // object.
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->x(), expected.x) << "x";
    EXPECT_EQ(actual->y(), expected.y) << "y";
    EXPECT_EQ(actual->z(), expected.z) << "z";
}

void expectQuat(const std::shared_ptr<Math::Quat>& actual, const Xyzw& expected) {
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(actual->x(), expected.x) << "x";
    EXPECT_EQ(actual->y(), expected.y) << "y";
    EXPECT_EQ(actual->z(), expected.z) << "z";
    EXPECT_EQ(actual->w(), expected.w) << "w";
}

// Comparing bits tells -0 from 0, which == treats as equal. NaN needs its own branch because its
// sign and payload bits can vary.
void expectSame(double actual, double expected, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " is " << actual;
    } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
            << what << " is " << actual << ", expected " << expected;
    }
}

void expectSameVector(const std::shared_ptr<Math::Vec3>& actual, const Xyz& expected) {
    ASSERT_NE(actual, nullptr);
    expectSame(actual->x(), expected.x, "x");
    expectSame(actual->y(), expected.y, "y");
    expectSame(actual->z(), expected.z, "z");
}

void expectSameQuat(const std::shared_ptr<Math::Quat>& actual, const Xyzw& expected) {
    ASSERT_NE(actual, nullptr);
    expectSame(actual->x(), expected.x, "x");
    expectSame(actual->y(), expected.y, "y");
    expectSame(actual->z(), expected.z, "z");
    expectSame(actual->w(), expected.w, "w");
}

void MathNativesTest::SetUp() {
    Math_register_factories(&context);
}

// Keys have the form Math::Vec3::fromXYZ. The function found is called at once, so the key must be
// registered.
Any MathNativesTest::callStatic(const std::string& key, std::vector<Any> arguments) {
    return context.findStaticMethod(key)(std::move(arguments));
}

// The key names the operand types from left to right, as in Math::operator_*::Real::Math.Vec3; the
// swapped order is a different entry.
Any MathNativesTest::binary(const std::string& key, Any left, Any right) {
    return context.findBinaryOperator(key)(std::move(left), std::move(right));
}

// One operand type in the key, as in Math::operator_-::Math.Vec3, marks negation rather than
// subtraction.
Any MathNativesTest::unary(const std::string& key, Any operand) {
    return context.findUnaryOperator(key)(std::move(operand));
}

}  // namespace Quarn::Testing::MathBundle
