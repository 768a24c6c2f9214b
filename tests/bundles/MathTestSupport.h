#pragma once

// Helpers for the tests of the Math bundle: a fixture with the bundle registered, builders for
// vectors and quaternions from plain numbers, and expectations that pin results to the last bit.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "quarn/core/EvaluatorContext.h"

namespace Quarn::Testing::MathBundle {

using Core::Any;

struct Xyz {
    double x, y, z;
};

struct Xyzw {
    double x, y, z, w;
};

std::shared_ptr<Math::Vec3> vec(const Xyz& v);
std::shared_ptr<Math::Quat> quat(const Xyzw& q);

// The object an Any holds, as a T; empty when it holds an object of another class.
template <typename T>
std::shared_ptr<T> as(const Any& value) {
    return std::dynamic_pointer_cast<T>(value.asObject());
}

// An Array of the given items.
Any list(std::vector<Any> items);

// Exact comparisons by value: -0 and 0 compare equal, a NaN matches nothing.
void expectVector(const std::shared_ptr<Math::Vec3>& actual, const Xyz& expected);
void expectQuat(const std::shared_ptr<Math::Quat>& actual, const Xyzw& expected);

// Bit equality, so that -0 and 0 differ; any NaN matches a NaN. `what` names the value in a failure.
void expectSame(double actual, double expected, const std::string& what = "value");
void expectSameVector(const std::shared_ptr<Math::Vec3>& actual, const Xyz& expected);
void expectSameQuat(const std::shared_ptr<Math::Quat>& actual, const Xyzw& expected);

// A context with the Math bundle registered, and calls through its tables by key.
class MathNativesTest : public ::testing::Test {
protected:
    void SetUp() override;

    Any callStatic(const std::string& key, std::vector<Any> arguments);
    Any binary(const std::string& key, Any left, Any right);
    Any unary(const std::string& key, Any operand);

    Core::EvaluatorContext context;
};

}  // namespace Quarn::Testing::MathBundle
