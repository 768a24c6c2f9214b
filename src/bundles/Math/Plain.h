#pragma once

// The arithmetic of Math.Vec3, Math.Quat, Math.Matrix4x4 and Math.AffineTransform on plain
// values: no objects, no heap, no empty operands. The natives of those classes compute through
// these functions, so code that works on values (the snap solver) gets the same results to the
// last bit. Every sum and product is written in the order the natives define it; the project
// compiles with -ffp-contract=off, so none is fused.

#include <array>
#include <cmath>
#include <cstddef>

namespace Quarn::Math::Plain {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

// w + x·i + y·j + z·k, the scalar part last; the default is the identity.
struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};

// A rigid transform: p maps to R·p + position. The default is the identity.
struct Affine {
    Vec3 position;
    Quat rotation;
};

// A square matrix stored row by row: element (r, c) has index r * N + c.
template <std::size_t N>
using Matrix = std::array<double, N * N>;
using Matrix4 = Matrix<4>;

// --- Vec3 ----------------------------------------------------------------------------------

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(const Vec3& v) {
    return {-v.x, -v.y, -v.z};
}
inline Vec3 operator*(const Vec3& v, double s) {
    return {v.x * s, v.y * s, v.z * s};
}
inline Vec3 operator/(const Vec3& v, double s) {
    return {v.x / s, v.y / s, v.z / s};
}

inline double length(const Vec3& v) {
    return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
}
inline double dot(const Vec3& a, const Vec3& b) {
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Multiplies by the reciprocal of the length (not a division by it); a zero vector comes back
// as it is.
inline Vec3 normal(const Vec3& v) {
    const double l = length(v);
    if (l == 0) {
        return v;
    }
    const double reciprocal = 1 / l;
    return {v.x * reciprocal, v.y * reciprocal, v.z * reciprocal};
}

// Crosses with the axis along the smallest component; ties go to the later axis (Z before Y
// before X), and comparisons with NaN are false.
inline Vec3 orthogonalUnit(const Vec3& v) {
    const double ax = std::fabs(v.x);
    const double ay = std::fabs(v.y);
    const double az = std::fabs(v.z);
    Vec3 axis;
    if (ay > ax) {
        axis = az > ax ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
    } else {
        axis = az > ay ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    }
    return normal(cross(v, axis));
}

// The signed angle from a to b: positive when a, b and the reference turn right-handed. Either
// vector shorter than 2^-26 gives 0.
inline double angleBetween(const Vec3& a, const Vec3& b, const Vec3& reference) {
    constexpr double kZeroLength = 1.4901161193847656e-08;
    if (length(a) < kZeroLength || length(b) < kZeroLength) {
        return 0.0;
    }
    const Vec3 na = normal(a);
    const Vec3 nb = normal(b);
    double cosine = dot(na, nb);
    if (cosine < -1) {
        cosine = -1;
    } else if (cosine > 1) {
        cosine = 1;
    }
    const double angle = std::acos(cosine);
    return dot(cross(na, nb), reference) < 0 ? -angle : angle;
}

// --- Quat ----------------------------------------------------------------------------------

// Below this length (2^-52) an axis or a cross product counts as zero.
inline constexpr double kTinyLength = 2.220446049250313e-16;

// The Hamilton product a ⊗ b: as rotations, b applies first and then a.
inline Quat operator*(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The squared norm, summed x, y, z, w in that order.
inline double squaredNorm(const Quat& q) {
    return ((q.x * q.x + q.y * q.y) + q.z * q.z) + q.w * q.w;
}

inline Quat conj(const Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// The conjugate divided by the squared norm; the zero quaternion gives NaN throughout.
inline Quat inverse(const Quat& q) {
    const double n = squaredNorm(q);
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

// Multiplies by the reciprocal of the length; without a length (zero or NaN) q comes back as it
// is.
inline Quat normal(const Quat& q) {
    const double l = std::sqrt(squaredNorm(q));
    if (!(l > 0)) {
        return q;
    }
    const double reciprocal = 1 / l;
    return {q.x * reciprocal, q.y * reciprocal, q.z * reciprocal, q.w * reciprocal};
}

// The vector part of q ⊗ (v, 0) ⊗ conj(q). The conjugate stands in for the inverse, so a
// quaternion of norm n scales the turned vector by n².
inline Vec3 rotate(const Quat& q, const Vec3& v) {
    const double tx = q.w * v.x + q.y * v.z - q.z * v.y;
    const double ty = q.w * v.y + q.z * v.x - q.x * v.z;
    const double tz = q.w * v.z + q.x * v.y - q.y * v.x;
    const double tw = -(q.x * v.x) - q.y * v.y - q.z * v.z;
    return {-q.x * tw + q.w * tx - q.z * ty + q.y * tz, -q.y * tw + q.z * tx + q.w * ty - q.x * tz,
            -q.z * tw - q.y * tx + q.x * ty + q.w * tz};
}

// The turn by angle about the axis, which need not be of unit length. An axis shorter than 2^-52
// gives the identity; a NaN length does not count as short.
inline Quat angleAxis(double angle, const Vec3& axis) {
    const double l = length(axis);
    if (l < kTinyLength) {
        return {};
    }
    const double reciprocal = 1 / l;
    const double half = angle * 0.5;
    const double s = std::sin(half);
    const double c = std::cos(half);
    return {(axis.x * s) * reciprocal, (axis.y * s) * reciprocal, (axis.z * s) * reciprocal, c};
}

// The turn about from × to that takes the direction of from onto that of to. When the cross
// product is shorter than 2^-52 the vectors are parallel (identity), or antiparallel or zero
// (half turn about a unit vector orthogonal to from, which is zero when from is zero).
inline Quat fromTo(const Vec3& from, const Vec3& to) {
    const double lengthFrom = length(from);
    const double lengthTo = length(to);
    const Vec3 axis = cross(from, to);
    if (length(axis) < kTinyLength) {
        if (dot(from, to) > 0) {
            return {};
        }
        const Vec3 orthogonal = orthogonalUnit(from);
        return {orthogonal.x, orthogonal.y, orthogonal.z, 0};
    }
    // max and min in which a NaN operand yields the other operand, so a NaN cosine becomes -1.
    const double cosine = std::fmin(1.0, std::fmax(-1.0, dot(from, to) / (lengthFrom * lengthTo)));
    return angleAxis(std::acos(cosine), axis);
}

// --- matrices ------------------------------------------------------------------------------

// (A·B)(r, c) = ((A(r,0)·B(0,c) + A(r,1)·B(1,c)) + ...): B applies first to a column vector.
template <std::size_t N>
Matrix<N> product(const Matrix<N>& a, const Matrix<N>& b) {
    Matrix<N> result{};
    for (std::size_t r = 0; r < N; ++r) {
        for (std::size_t c = 0; c < N; ++c) {
            double sum = a[r * N] * b[c];
            for (std::size_t k = 1; k < N; ++k) {
                sum = sum + a[r * N + k] * b[k * N + c];
            }
            result[r * N + c] = sum;
        }
    }
    return result;
}

// The affine matrix that rotates by the normalised rotation and then translates. A rotation of
// length 0 (or NaN) is used as it is, which gives the identity block.
inline Matrix4 affineMatrix(const Vec3& t, const Quat& rotation) {
    const Quat unit = normal(rotation);
    const double x = unit.x, y = unit.y, z = unit.z, w = unit.w;
    const double x2 = x + x, y2 = y + y, z2 = z + z;
    const double xx = x * x2, xy = x * y2, xz = x * z2;
    const double yy = y * y2, yz = y * z2, zz = z * z2;
    const double wx = w * x2, wy = w * y2, wz = w * z2;
    return {1 - (yy + zz), xy - wz,       xz + wy,       t.x,  //
            xy + wz,       1 - (zz + xx), yz - wx,       t.y,  //
            xz - wy,       yz + wx,       1 - (xx + yy), t.z,  //
            0,             0,             0,             1};
}

// The rotation quaternion of the upper-left block by Shepperd's method: the largest of the four
// terms (each four times the square of one component for a rotation) gives the divisor, and the
// sign makes w non-negative. Ties keep the earlier term; a NaN term other than W is never chosen.
// The result is not normalised.
inline Quat rotationOfBlock(const Matrix4& m) {
    const double e00 = m[0], e01 = m[1], e02 = m[2];
    const double e10 = m[4], e11 = m[5], e12 = m[6];
    const double e20 = m[8], e21 = m[9], e22 = m[10];
    const double termW = ((e00 + 1) + e11) + e22;
    const double termX = ((e00 + 1) - e11) - e22;
    const double termY = (e11 + (1 - e00)) - e22;
    const double termZ = ((1 - e00) - e11) + e22;
    // Numerators x, y, z, w for each choice, in the order W, X, Y, Z.
    const std::array<std::array<double, 4>, 4> numerators = {{
        {e21 - e12, e02 - e20, e10 - e01, termW},
        {termX, e10 + e01, e02 + e20, e21 - e12},
        {e10 + e01, termY, e21 + e12, e02 - e20},
        {e20 + e02, e21 + e12, termZ, e10 - e01},
    }};
    const std::array<double, 4> terms = {termW, termX, termY, termZ};
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < terms.size(); ++i) {
        if (terms[i] > terms[chosen]) {
            chosen = i;
        }
    }
    const auto& n = numerators[chosen];
    double s = std::sqrt(0.25 / terms[chosen]);
    if (n[3] < 0) {
        s = -s;
    }
    return {n[0] * s, n[1] * s, n[2] * s, n[3] * s};
}

// The rotation block of m applied to v, plus the translation column when `translate` is set.
inline Vec3 apply(const Matrix4& m, const Vec3& v, bool translate) {
    double x = (m[0] * v.x + m[1] * v.y) + m[2] * v.z;
    double y = (m[4] * v.x + m[5] * v.y) + m[6] * v.z;
    double z = (m[8] * v.x + m[9] * v.y) + m[10] * v.z;
    if (translate) {
        x = x + m[3];
        y = y + m[7];
        z = z + m[11];
    }
    return {x, y, z};
}

// --- rigid transforms ----------------------------------------------------------------------

inline Matrix4 matrixOf(const Affine& t) {
    return affineMatrix(t.position, t.rotation);
}

// The composition: b applies first, then a. The rotation is read back from the product of the
// affine matrices, so it has length 1 up to rounding and w is never negative.
inline Affine operator*(const Affine& a, const Affine& b) {
    const Matrix4 m = product<4>(matrixOf(a), matrixOf(b));
    return {{m[3], m[7], m[11]}, rotationOfBlock(m)};
}

// The conjugate rotation (keeping its length) and the position -(Rᵀ·t).
inline Affine inverse(const Affine& t) {
    const Matrix4 m = matrixOf(t);
    const double tx = m[3], ty = m[7], tz = m[11];
    return {{-((tx * m[0] + ty * m[4]) + tz * m[8]), -((tx * m[1] + ty * m[5]) + tz * m[9]),
             -((tx * m[2] + ty * m[6]) + tz * m[10])},
            conj(t.rotation)};
}

inline Vec3 transformPoint(const Affine& t, const Vec3& point) {
    return apply(matrixOf(t), point, true);
}
inline Vec3 transformVector(const Affine& t, const Vec3& vector) {
    return apply(matrixOf(t), vector, false);
}

// The frame whose rotation takes +z onto the direction of zAxis and +x onto the direction of the
// part of xAxis orthogonal to it: first the shortest turn of +z onto the z axis, then the turn
// about the z axis that brings the turned +x onto that part.
inline Affine fromAxes(const Vec3& zAxis, const Vec3& xAxis, const Vec3& position) {
    // Below this distance (2^-52) from 1 the cosine between the x and z axes counts as parallel.
    constexpr double kParallel = 2.220446049250313e-16;
    const Vec3 zn = normal(zAxis);
    const Quat q1 = fromTo(Vec3{0, 0, 1}, zn);
    const Vec3 xn = normal(xAxis);
    if (std::fabs(dot(xn, zn) - 1) < kParallel) {
        return {position, q1};
    }
    const double d = dot(xAxis, zn);
    const Vec3 xp = normal(xAxis - zn * d);
    const Vec3 rx = normal(rotate(q1, Vec3{1, 0, 0}));
    const double angle = angleBetween(rx, xp, zn);
    return {position, angleAxis(angle, zn) * q1};
}

inline bool isFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool isFinite(const Affine& t) {
    return isFinite(t.position) && std::isfinite(t.rotation.x) && std::isfinite(t.rotation.y) &&
           std::isfinite(t.rotation.z) && std::isfinite(t.rotation.w);
}

}  // namespace Quarn::Math::Plain
