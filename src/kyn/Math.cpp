/*
 * Converts rotations between quaternions, matrices and Euler angles, and inverts them. Places are
 * row vectors multiplied from the left, so a matrix is transposed before formulas for column
 * vectors are applied to it. In a quaternion product the left factor turns first. Degenerate input
 * gives an identity rotation or a zero matrix, while an unknown Euler convention throws.
 */
#include "kyn/Math.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kyn {

namespace {

// Quaternion of a rotation matrix given in the column-vector convention (r(i, j) = row, column).
template <class R>
Quat fromColumnMatrix(R r)
{
    // Each branch divides by four times a component that is large enough there. Half a turn about
    // X has the diagonal 1, -1, -1 and trace -1, for which the first branch would divide by zero;
    // the second gets s = 4 and x = 1.
    double trace = r(0, 0) + r(1, 1) + r(2, 2);
    Quat q;
    if (trace > 0) {
        double s = std::sqrt(trace + 1.0) * 2;
        q = {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, 0.25 * s};
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
        q = {0.25 * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s};
    } else if (r(1, 1) > r(2, 2)) {
        double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
        q = {(r(0, 1) + r(1, 0)) / s, 0.25 * s, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s};
    } else {
        double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
        q = {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25 * s, (r(1, 0) - r(0, 1)) / s};
    }
    return q;
}

}  // namespace

void Quat::setRotate(double angle, const Vec3& axis)
{
    Vec3 n = axis.normal();
    if (n.length2() == 0) {
        *this = Quat();
        return;
    }
    double s = std::sin(angle / 2);
    *this = {n.x() * s, n.y() * s, n.z() * s, std::cos(angle / 2)};
}

void Quat::setRotate(const Vec3& from, const Vec3& to)
{
    Vec3 a = from.normal(), b = to.normal();
    if (a.length2() == 0 || b.length2() == 0) {
        *this = Quat();
        return;
    }
    double d = a.dot(b);
    // Here both the cross product and 1 + d below vanish, leaving no direction to normalise.
    if (d < -1 + 1e-12) {
        // Opposite directions: half a turn about any axis across them.
        Vec3 axis = a.cross(Vec3::X_AXIS());
        // A vector along X has no cross product with X; Y then gives an axis across it.
        if (axis.length2() < 1e-12)
            axis = a.cross(Vec3::Y_AXIS());
        setRotate(M_PI, axis);
        return;
    }
    // The cross product with 1 + d is the half-angle quaternion up to its length, so no
    // trigonometry is needed: X to Y gives (0, 0, 1, 1), normalised to a quarter turn about Z.
    Vec3 c = a.cross(b);
    *this = Quat(c.x(), c.y(), c.z(), 1 + d).normal();
}

Quat Quat::inverse() const
{
    double l2 = x() * x() + y() * y() + z() * z() + w() * w();
    if (l2 == 0)
        return Quat();
    Quat c = conj();
    return {c.x() / l2, c.y() / l2, c.z() / l2, c.w() / l2};
}

double Matrix3x3::determinant() const
{
    const Matrix3x3& m = *this;
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

Matrix3x3 Matrix3x3::inverse() const
{
    const Matrix3x3& m = *this;
    double d = determinant();
    // A singular matrix yields all zeros instead of infinities, so callers can go on without an
    // exception.
    if (d == 0 || !std::isfinite(d))
        return Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Matrix3x3 r(m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1), m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2),
                m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1), m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2),
                m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0), m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2),
                m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0), m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1),
                m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0));
    return r * (1 / d);
}

AffineMatrix4x4 AffineMatrix4x4::translate(const Vec3& t) { return {Quat(), t}; }
AffineMatrix4x4 AffineMatrix4x4::rotate(const Quat& q) { return {q, Vec3()}; }

Quat AffineMatrix4x4::getRotate() const
{
    // Rows hold the rotated axes, so the column-vector matrix is the transpose.
    return fromColumnMatrix([this](int i, int j) { return (*this)(j, i); }).normal();
}

AffineMatrix4x4 AffineMatrix4x4::inverse() const
{
    // The transpose is the inverse only for a pure rotation, so the matrix must carry no scale or
    // shear. From p' = p·R + t follows p = p'·Rᵀ - t·Rᵀ, hence the translation.
    AffineMatrix4x4 r;
    Matrix3x3 rt = get3x3().transpose();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = rt(i, j);
    r.setTranslate(-(getTranslate() * rt));
    return r;
}

EulerAngles::EulerAngles(double roll, double pitch, double yaw, int convention) : a_{roll, pitch, yaw}
{
    if (convention != FIXED_XYZ)
        throw std::invalid_argument("unknown Euler convention " + std::to_string(convention));
}

EulerAngles::EulerAngles(const Quat& q, int convention)
{
    if (convention != FIXED_XYZ)
        throw std::invalid_argument("unknown Euler convention " + std::to_string(convention));
    // Column-vector rotation matrix R = Rz(yaw)·Ry(pitch)·Rx(roll).
    Matrix3x3 r = q.normal().toMatrix().transpose();
    // r(2, 0) is -sin(pitch); rounding may carry it just past 1, where asin would give NaN. Pitch
    // lies within a quarter turn either way, so its cosine, common to both arguments of each
    // atan2, does not change their angles' quadrant.
    a_[1] = std::asin(std::clamp(-r(2, 0), -1.0, 1.0));
    a_[0] = std::atan2(r(2, 1), r(2, 2));
    a_[2] = std::atan2(r(1, 0), r(0, 0));
}

Quat EulerAngles::getQuat() const
{
    // Roll turns first, then pitch, then yaw, about fixed axes, matching the matrix product in the
    // constructor.
    return Quat(a_[0], Vec3::X_AXIS()) * Quat(a_[1], Vec3::Y_AXIS()) * Quat(a_[2], Vec3::Z_AXIS());
}

}  // namespace kyn
