// The numeric functions of Math.Functions: the scalar functions of the C library (arcsin and
// arccos clamping their argument), an approximate comparison, the infinities, and statistics of
// a list. No function reports an error of its own; domains are handled by the values they give.
// Lists are summed left to right from 0.0, so results are pinned to the bit.
#include "bundles/Math/Functions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quarn::Math {

namespace {

// Tolerance of equals_approx and of the zero test of harmonicMean: 2^-26, absolute.
constexpr double kTolerance = 1.4901161193847656e-08;

// The argument of arcsin and arccos limited to [-1, 1]; a NaN stays NaN.
double clampUnit(double value) {
    if (value < -1) {
        return -1;
    }
    return value > 1 ? 1 : value;
}

}  // namespace

double Functions::sin(double angle) {
    return std::sin(angle);
}

double Functions::cos(double angle) {
    return std::cos(angle);
}

double Functions::tan(double angle) {
    return std::tan(angle);
}

double Functions::arcsin(double value) {
    return std::asin(clampUnit(value));
}

double Functions::arccos(double value) {
    return std::acos(clampUnit(value));
}

double Functions::arctan(double value) {
    return std::atan(value);
}

// The angle of the point (x, y); y comes first.
double Functions::arctan2(double y, double x) {
    return std::atan2(y, x);
}

// A negative argument gives NaN.
double Functions::sqrt(double value) {
    return std::sqrt(value);
}

double Functions::pow(double base, double exponent) {
    return std::pow(base, exponent);
}

// The sum divided by the length; 0.0 for an empty list.
double Functions::mean(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    return sum(values) / static_cast<double>(values.size());
}

// The middle value of the sorted list, or the mean of the two middle ones for an even length;
// 0.0 for an empty list. The list is sorted as a copy; one holding NaN has no order and so no
// middle value, which gives NaN.
double Functions::median(std::vector<double> values) {
    const std::size_t n = values.size();
    if (n == 0) {
        return 0.0;
    }
    if (std::any_of(values.begin(), values.end(), [](double value) { return std::isnan(value); })) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(values.begin(), values.end());
    if (n % 2 == 1) {
        return values[n / 2];
    }
    return mean({values[n / 2 - 1], values[n / 2]});
}

// The length divided by the sum of the reciprocals. An element within 2^-26 of zero makes the
// result 0.0 at once; an empty list gives 0 / 0, NaN.
double Functions::harmonicMean(std::vector<double> values) {
    double reciprocals = 0.0;
    for (double value : values) {
        if (equals_approx(value, 0)) {
            return 0.0;
        }
        reciprocals += 1 / value;
    }
    return static_cast<double>(values.size()) / reciprocals;
}

// The first element, replaced only by a strictly smaller later one: a NaN first element stays,
// a later NaN is passed over. 0.0 for an empty list.
double Functions::min(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    double result = values.front();
    for (double value : values) {
        if (value < result) {
            result = value;
        }
    }
    return result;
}

// The first element, replaced only by a strictly greater later one; 0.0 for an empty list.
double Functions::max(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    double result = values.front();
    for (double value : values) {
        if (value > result) {
            result = value;
        }
    }
    return result;
}

// The elements added left to right, starting from 0.0.
double Functions::sum(std::vector<double> values) {
    double result = 0.0;
    for (double value : values) {
        result += value;
    }
    return result;
}

// Whether a and b differ by strictly less than 2^-26; NaN, and two equal infinities (whose
// difference is NaN), compare false.
bool Functions::equals_approx(double a, double b) {
    return std::fabs(a - b) < kTolerance;
}

double Functions::inf() {
    return std::numeric_limits<double>::infinity();
}

double Functions::neg_inf() {
    return -std::numeric_limits<double>::infinity();
}

}  // namespace Quarn::Math
