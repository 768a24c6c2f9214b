// The numeric functions of the Math bundle: scalar functions with their clamps and special
// values, the list statistics pinned to the last bit, and the natives that models call.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Math/Functions.h"
#include "support/Expectations.h"

namespace Quarn::Math {
namespace {

using namespace Testing::MathBundle;

// NaN compares unequal to everything, itself included, so rows that expect it need a comparison
// other than ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;
// The limit equals_approx works against, about 1.49e-8. The table for that function places values
// just below, exactly at and above it, so a change of limit there has to be matched here.
constexpr double kTolerance = 1.4901161193847656e-08;  // 2^-26

TEST(FunctionsTest, ScalarFunctionsClampArcsinAndArccosAndKeepIeeeSpecialValues) {
    struct Case {
        const char* name;
        double actual;
        double expected;
    };
    // Arguments outside [-1, 1] are pulled to the nearest bound before the inverse function runs:
    // arcsin(2) becomes arcsin(1), which is pi/2, where std::asin(2) would give NaN. A NaN
    // argument must pass through that clamp unchanged. Nothing is clamped for sqrt(-1), which
    // stays NaN. The sign of zero matters as well: arctan2(-0, -1) lands on -pi, while +0 would
    // give +pi. sin(pi) is not 0 because kPi is a rounded double.
    const Case cases[] = {
        {"arcsin(2)", Functions::arcsin(2), kPi / 2},
        {"arcsin(-5)", Functions::arcsin(-5), -kPi / 2},
        {"arcsin(0.5)", Functions::arcsin(0.5), 0.5235987755982989},
        {"arcsin(NaN)", Functions::arcsin(kNaN), kNaN},
        {"arccos(1.5)", Functions::arccos(1.5), 0},
        {"arccos(-2)", Functions::arccos(-2), kPi},
        {"arccos(-inf)", Functions::arccos(-kInf), kPi},
        {"arccos(NaN)", Functions::arccos(kNaN), kNaN},
        {"arctan2(1, -1)", Functions::arctan2(1, -1), 2.356194490192345},
        {"arctan2(-0, -1)", Functions::arctan2(-0.0, -1), -kPi},
        {"arctan(1)", Functions::arctan(1), kPi / 4},
        {"sin(pi)", Functions::sin(kPi), 1.2246467991473532e-16},
        {"cos(1)", Functions::cos(1), 0.5403023058681398},
        {"tan(1)", Functions::tan(1), 1.5574077246549023},
        {"sqrt(-1)", Functions::sqrt(-1), kNaN},
        {"sqrt(2)", Functions::sqrt(2), 1.4142135623730951},
        {"pow(2, 0.5)", Functions::pow(2, 0.5), 1.4142135623730951},
        {"pow(0, -1)", Functions::pow(0, -1), kInf},
        {"inf()", Functions::inf(), kInf},
        {"neg_inf()", Functions::neg_inf(), -kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(c.actual, c.expected);
    }
}

TEST(FunctionsTest, EqualsApproxIsAStrictAbsoluteComparison) {
    struct Case {
        double a, b;
        bool expected;
    };
    // The rows on the limit use 0 as one operand so that the difference is exact: |0 - kTolerance|
    // equals the limit and fails the strict test, while the next double below it passes. Around 1,
    // a gap of 1e-9 lies under the limit and 2e-8 over it. Any NaN difference makes the comparison
    // false, so infinity does not even match itself.
    const Case cases[] = {
        {1, 1 + 1e-9, true},
        {1, 1 + 2e-8, false},
        {0, kTolerance, false},  // strict
        {0, std::nextafter(kTolerance, 0.0), true},
        {-1e-9, 1e-9, true},
        {kInf, kInf, false},  // inf - inf is NaN
        {kNaN, kNaN, false},
        {1, kNaN, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Functions::equals_approx(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(FunctionsTest, ListStatisticsReadTheListInOrder) {
    using List = std::vector<double>;
    using Statistic = double (*)(List);
    struct Case {
        const char* name;
        Statistic function;
        List values;
        double expected;
    };
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and both ones are lost,
    // whereas 1 + 1 + 1e16 keeps them as a 2. Reordered or compensated summation would break these
    // rows. For min and max, a comparison with NaN is false, so a later NaN is skipped but a first
    // one is never replaced. harmonicMean of {1, 2, 4} is 3 / 1.75; the empty list gives 0 / 0,
    // and {-1, 1} gives 2 / 0.
    const Case cases[] = {
        {"sum of []", Functions::sum, {}, 0},
        {"sum left to right", Functions::sum, {1e16, 1, 1}, 1e16},
        {"sum left to right, small first", Functions::sum, {1, 1, 1e16}, 10000000000000002.0},
        {"sum starts from +0", Functions::sum, {-0.0}, 0.0},
        {"mean of []", Functions::mean, {}, 0},
        {"mean", Functions::mean, {1e16, 1, 1}, 3333333333333333.5},
        {"min of []", Functions::min, {}, 0},
        {"min passes over a later NaN", Functions::min, {2, kNaN, 1}, 1},
        {"min keeps a NaN first element", Functions::min, {kNaN, 1}, kNaN},
        {"min replaces only when strictly less", Functions::min, {0.0, -0.0}, 0.0},
        {"min keeps the first of equals", Functions::min, {-0.0, 0.0}, -0.0},
        {"max of []", Functions::max, {}, 0},
        {"max", Functions::max, {1, kNaN, 3, 2}, 3},
        {"max keeps a NaN first element", Functions::max, {kNaN, 1}, kNaN},
        {"max replaces only when strictly greater", Functions::max, {-0.0, 0.0}, -0.0},
        {"harmonicMean", Functions::harmonicMean, {1, 2, 4}, 1.7142857142857142},
        {"harmonicMean with a zero", Functions::harmonicMean, {2, 0, 4}, 0},
        {"harmonicMean with a near zero", Functions::harmonicMean, {1e-9, 1}, 0},
        {"harmonicMean of []", Functions::harmonicMean, {}, kNaN},
        {"harmonicMean whose reciprocals cancel", Functions::harmonicMean, {-1, 1}, kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(c.function(c.values), c.expected);
    }
}

TEST(FunctionsTest, MedianTakesTheMiddleOfASortedCopy) {
    struct Case {
        std::vector<double> values;
        double expected;
    };
    // An odd count takes the middle element and an even count the mean of the middle two: {6, 2,
    // 8, 4, 0, 10} sorts to 0, 2, 4, 6, 8, 10 and gives (4 + 6) / 2 = 5. The unsorted rows would
    // fail if the values were read in their given order.
    const Case cases[] = {
        {{}, 0},
        {{5}, 5},
        {{1, 4}, 2.5},
        {{4, 1}, 2.5},
        {{3, 1, 2}, 2},
        {{4, 1, 3, 2}, 2.5},
        {{9, -1, 7, 3, 5}, 5},
        {{6, 2, 8, 4, 0, 10}, 5},
        {{2, kNaN, 1}, kNaN},  // no order, so no middle
        {{-kInf, kInf, 0}, 0},
    };
    for (const auto& c : cases) {
        // The rows carry no name, so the printed list identifies a failing one.
        SCOPED_TRACE(testing::PrintToString(c.values));
        expectSame(Functions::median(c.values), c.expected);
    }
}

// --- natives -----------------------------------------------------------------------------------

class FunctionsNativesTest : public MathNativesTest {
protected:
    // Builds the full lookup key from the short name, so "pow" is called as
    // "Math::Functions::pow".
    Any call(const std::string& name, std::vector<Any> arguments) {
        return callStatic("Math::Functions::" + name, std::move(arguments));
    }
};

TEST_F(FunctionsNativesTest, ScalarNativesReadRealsAndIntsByPosition) {
    // Position shows in the result: (1, -1) gives 3/4 pi, while swapped arguments would give
    // -pi/4. In the same way pow(2, 10) is 1024 but pow(10, 2) would be 100.
    EXPECT_EQ(call("arctan2", {Any(1L), Any(-1L)}), Any(2.356194490192345));
    EXPECT_EQ(call("pow", {Any(2L), Any(10L)}), Any(1024.0));
    EXPECT_EQ(call("arcsin", {Any(2.0)}), Any(kPi / 2));
    EXPECT_EQ(call("sqrt", {Any(16L)}), Any(4.0));
    EXPECT_EQ(call("equals_approx", {Any(1L), Any(1 + 1e-9)}), Any(true));
    EXPECT_EQ(call("equals_approx", {Any(kInf), Any(kInf)}), Any(false));
    EXPECT_EQ(call("inf", {}), Any(kInf));
    EXPECT_EQ(call("neg_inf", {}), Any(-kInf));
}

TEST_F(FunctionsNativesTest, ListNativesConvertEachElementAndLeaveTheArrayAlone) {
    EXPECT_EQ(call("mean", {list({Any(1L), Any(2.5)})}), Any(1.75));
    EXPECT_EQ(call("sum", {list({})}), Any(0.0));
    EXPECT_EQ(call("min", {list({Any(3L), Any(-2L)})}), Any(-2.0));
    EXPECT_EQ(call("max", {list({Any(3L), Any(-2L)})}), Any(3.0));
    EXPECT_EQ(call("harmonicMean", {list({Any(1L), Any(2L), Any(4L)})}), Any(1.7142857142857142));
    // The array is deliberately out of order and held in a variable, so that a sort done in place
    // on shared elements would show up in the comparison after the call.
    const Any values = list({Any(4L), Any(1L), Any(3L), Any(2L)});
    EXPECT_EQ(call("median", {values}), Any(2.5));
    EXPECT_EQ(values, list({Any(4L), Any(1L), Any(3L), Any(2L)}));
}

TEST_F(FunctionsNativesTest, ArgumentsOfTheWrongKindOrCountThrow) {
    // Each call sits in a lambda so that it throws inside expectRuntimeErrors and not while the
    // table is being built. The second row has a valid first element, which shows that conversion
    // checks the later elements too.
    const Testing::ErrorCase cases[] = {
        {"string for a real", [&] { return call("sin", {Any::fromString("1")}); }, "Any does not represent a Real"},
        {"string element", [&] { return call("mean", {list({Any(1L), Any::fromString("2")})}); },
         "Any does not represent a Real"},
        {"real for an array", [&] { return call("median", {Any(1.0)}); }, "Any does not represent an Array"},
        {"too few", [&] { return call("pow", {Any(2.0)}); }, "Math.Functions.pow needs 2 arguments, got 1"},
    };
    Testing::expectRuntimeErrors(cases);
}

}  // namespace
}  // namespace Quarn::Math
