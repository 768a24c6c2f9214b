#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace kyn {

using TimeStamp = double;
inline constexpr double Infinity = std::numeric_limits<double>::infinity();

template <class T>
using Vector = std::vector<T>;
template <class T>
using VectorPOD = std::vector<T>;

class Vec2 {
public:
    Vec2() = default;
    Vec2(double x, double y) : v_{x, y} {}
    double& x() { return v_[0]; }
    double x() const { return v_[0]; }
    double& y() { return v_[1]; }
    double y() const { return v_[1]; }
    double& operator[](int i) { return v_[i]; }
    double operator[](int i) const { return v_[i]; }
    bool operator==(const Vec2&) const = default;

private:
    std::array<double, 2> v_{0, 0};
};

class Vec3 {
public:
    Vec3() = default;
    Vec3(double x, double y, double z) : v_{x, y, z} {}
    double& x() { return v_[0]; }
    double x() const { return v_[0]; }
    double& y() { return v_[1]; }
    double y() const { return v_[1]; }
    double& z() { return v_[2]; }
    double z() const { return v_[2]; }
    double& operator[](int i) { return v_[i]; }
    double operator[](int i) const { return v_[i]; }
    bool operator==(const Vec3&) const = default;

    Vec3 operator+(const Vec3& o) const { return {x() + o.x(), y() + o.y(), z() + o.z()}; }
    Vec3 operator-(const Vec3& o) const { return {x() - o.x(), y() - o.y(), z() - o.z()}; }
    Vec3 operator-() const { return {-x(), -y(), -z()}; }
    Vec3 operator*(double s) const { return {x() * s, y() * s, z() * s}; }
    Vec3 operator/(double s) const { return {x() / s, y() / s, z() / s}; }
    Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
    Vec3& operator-=(const Vec3& o) { return *this = *this - o; }
    Vec3& operator*=(double s) { return *this = *this * s; }
    double dot(const Vec3& o) const { return x() * o.x() + y() * o.y() + z() * o.z(); }
    Vec3 cross(const Vec3& o) const
    {
        return {y() * o.z() - z() * o.y(), z() * o.x() - x() * o.z(), x() * o.y() - y() * o.x()};
    }
    double length() const { return std::sqrt(dot(*this)); }
    double length2() const { return dot(*this); }
    // The unit vector along this one; the zero vector stays zero.
    Vec3 normal() const
    {
        double l = length();
        return l > 0 ? *this / l : Vec3();
    }
    bool isFinite() const { return std::isfinite(x()) && std::isfinite(y()) && std::isfinite(z()); }

    static Vec3 X_AXIS() { return {1, 0, 0}; }
    static Vec3 Y_AXIS() { return {0, 1, 0}; }
    static Vec3 Z_AXIS() { return {0, 0, 1}; }

private:
    std::array<double, 3> v_{0, 0, 0};
};

inline Vec3 operator*(double s, const Vec3& v) { return v * s; }

class Matrix3x3;

// Unit quaternion (x, y, z, w). Products follow the row-vector convention of the matrices:
// (a * b) rotates by a first, then by b.
class Quat {
public:
    Quat() = default;
    Quat(double x, double y, double z, double w) : v_{x, y, z, w} {}
    Quat(double angle, const Vec3& axis) { setRotate(angle, axis); }
    double& x() { return v_[0]; }
    double x() const { return v_[0]; }
    double& y() { return v_[1]; }
    double y() const { return v_[1]; }
    double& z() { return v_[2]; }
    double z() const { return v_[2]; }
    double& w() { return v_[3]; }
    double w() const { return v_[3]; }
    double& operator[](int i) { return v_[i]; }
    double operator[](int i) const { return v_[i]; }
    bool operator==(const Quat&) const = default;

    void setRotate(double angle, const Vec3& axis);
    // The shortest rotation taking direction from onto direction to.
    void setRotate(const Vec3& from, const Vec3& to);
    Quat conj() const { return {-x(), -y(), -z(), w()}; }
    Quat inverse() const;
    double length() const { return std::sqrt(x() * x() + y() * y() + z() * z() + w() * w()); }
    Quat normal() const;
    Quat operator*(const Quat& then) const;
    // The vector rotated by this quaternion.
    Vec3 rotate(const Vec3& v) const
    {
        Vec3 u(x(), y(), z());
        Vec3 t = u.cross(v) * 2;
        return v + t * w() + u.cross(t);
    }
    Matrix3x3 toMatrix() const;

private:
    std::array<double, 4> v_{0, 0, 0, 1};
};

// v * q: v rotated by q.
inline Vec3 operator*(const Vec3& v, const Quat& q) { return q.rotate(v); }

class Matrix3x3 {
public:
    Matrix3x3() : e_{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    Matrix3x3(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
              double a21, double a22)
        : e_{a00, a01, a02, a10, a11, a12, a20, a21, a22}
    {
    }
    static Matrix3x3 diagonal(const Vec3& d) { return {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}; }
    double& operator()(int i, int j) { return e_[i * 3 + j]; }
    double operator()(int i, int j) const { return e_[i * 3 + j]; }
    bool operator==(const Matrix3x3&) const = default;
    Matrix3x3 operator*(const Matrix3x3& o) const;
    Matrix3x3 operator+(const Matrix3x3& o) const;
    Matrix3x3 operator*(double s) const;
    Matrix3x3 transpose() const;
    double determinant() const;
    // The inverse; a singular matrix gives all zeros.
    Matrix3x3 inverse() const;
    // Column-vector product M·v.
    Vec3 mulColumn(const Vec3& v) const;

private:
    std::array<double, 9> e_;
};

// Row-vector product v·M.
inline Vec3 operator*(const Vec3& v, const Matrix3x3& m);

// A symmetric positive definite 3×3 matrix (inertia tensors). Built from a full matrix, whose
// elements it keeps as given.
class SPDMatrix3x3 {
public:
    SPDMatrix3x3() = default;
    explicit SPDMatrix3x3(const Matrix3x3& m) : m_(m) {}
    explicit SPDMatrix3x3(const Vec3& diagonal) : m_(Matrix3x3::diagonal(diagonal)) {}
    double& operator()(int i, int j) { return m_(i, j); }
    double operator()(int i, int j) const { return m_(i, j); }
    const Matrix3x3& getMatrix() const { return m_; }
    bool operator==(const SPDMatrix3x3&) const = default;

private:
    Matrix3x3 m_;
};

// Rigid transform in the row-vector convention: p' = p·M, the translation in the last row,
// A·B applies A first.
class AffineMatrix4x4 {
public:
    AffineMatrix4x4();
    AffineMatrix4x4(const Quat& rotation, const Vec3& translation);
    static AffineMatrix4x4 translate(const Vec3& t);
    static AffineMatrix4x4 rotate(const Quat& q);

    double& operator()(int i, int j) { return e_[i * 4 + j]; }
    double operator()(int i, int j) const { return e_[i * 4 + j]; }
    bool operator==(const AffineMatrix4x4&) const = default;

    void setRotate(const Quat& q);
    void setTranslate(const Vec3& t);
    Quat getRotate() const;
    Vec3 getTranslate() const;
    Matrix3x3 get3x3() const;
    AffineMatrix4x4 operator*(const AffineMatrix4x4& then) const;
    AffineMatrix4x4 inverse() const;
    // A direction through the rotation only.
    Vec3 transform3x3(const Vec3& v) const;
    bool isIdentity() const { return *this == AffineMatrix4x4(); }

private:
    std::array<double, 16> e_;
};

// p * M: the point transformed by M.
inline Vec3 operator*(const Vec3& p, const AffineMatrix4x4& m);

// Small products used in every step of the dynamics, defined here so they inline.
// Small enough to be written out where they are used (a step makes dozens).
inline Quat Quat::normal() const
{
    double l = length();
    return l > 0 ? Quat(x() / l, y() / l, z() / l, w() / l) : Quat();
}

// The Hamilton product then ⊗ this (column-vector convention: this acts first).
inline Quat Quat::operator*(const Quat& then) const
{
    const Quat &p = then, &q = *this;
    return {p.w() * q.x() + q.w() * p.x() + p.y() * q.z() - p.z() * q.y(),
            p.w() * q.y() + q.w() * p.y() + p.z() * q.x() - p.x() * q.z(),
            p.w() * q.z() + q.w() * p.z() + p.x() * q.y() - p.y() * q.x(),
            p.w() * q.w() - p.x() * q.x() - p.y() * q.y() - p.z() * q.z()};
}

inline Matrix3x3 Matrix3x3::operator+(const Matrix3x3& o) const
{
    Matrix3x3 r;
    for (int i = 0; i < 9; ++i)
        r.e_[i] = e_[i] + o.e_[i];
    return r;
}

inline Matrix3x3 Matrix3x3::operator*(double s) const
{
    Matrix3x3 r;
    for (int i = 0; i < 9; ++i)
        r.e_[i] = e_[i] * s;
    return r;
}

inline Matrix3x3 Quat::toMatrix() const
{
    Vec3 r0 = rotate(Vec3::X_AXIS()), r1 = rotate(Vec3::Y_AXIS()), r2 = rotate(Vec3::Z_AXIS());
    return {r0.x(), r0.y(), r0.z(), r1.x(), r1.y(), r1.z(), r2.x(), r2.y(), r2.z()};
}

inline Matrix3x3 Matrix3x3::operator*(const Matrix3x3& o) const
{
    Matrix3x3 r(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r(i, j) += (*this)(i, k) * o(k, j);
    return r;
}

inline Matrix3x3 Matrix3x3::transpose() const
{
    const Matrix3x3& m = *this;
    return {m(0, 0), m(1, 0), m(2, 0), m(0, 1), m(1, 1), m(2, 1), m(0, 2), m(1, 2), m(2, 2)};
}

inline Vec3 Matrix3x3::mulColumn(const Vec3& v) const
{
    const Matrix3x3& m = *this;
    return {m(0, 0) * v[0] + m(0, 1) * v[1] + m(0, 2) * v[2], m(1, 0) * v[0] + m(1, 1) * v[1] + m(1, 2) * v[2],
            m(2, 0) * v[0] + m(2, 1) * v[1] + m(2, 2) * v[2]};
}

inline Vec3 operator*(const Vec3& v, const Matrix3x3& m) { return m.transpose().mulColumn(v); }

inline AffineMatrix4x4::AffineMatrix4x4() : e_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

inline AffineMatrix4x4::AffineMatrix4x4(const Quat& rotation, const Vec3& translation) : AffineMatrix4x4()
{
    setRotate(rotation);
    setTranslate(translation);
}

inline void AffineMatrix4x4::setRotate(const Quat& q)
{
    Matrix3x3 m = q.toMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            (*this)(i, j) = m(i, j);
}

inline void AffineMatrix4x4::setTranslate(const Vec3& t)
{
    for (int j = 0; j < 3; ++j)
        (*this)(3, j) = t[j];
}

inline Vec3 AffineMatrix4x4::getTranslate() const { return {(*this)(3, 0), (*this)(3, 1), (*this)(3, 2)}; }

inline Matrix3x3 AffineMatrix4x4::get3x3() const
{
    const AffineMatrix4x4& m = *this;
    return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
}

inline AffineMatrix4x4 AffineMatrix4x4::operator*(const AffineMatrix4x4& then) const
{
    AffineMatrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += (*this)(i, k) * then(k, j);
            r(i, j) = s;
        }
    return r;
}

// a · b for matrices whose last columns are (0, 0, 0, 1), as placements' are: the general
// product's sums in its order, less the terms that are a zero times a finite entry (a sum that
// starts from +0 is never −0, so adding ±0 changes nothing). The same bits as a * b while the
// translations are finite, in about half the work.
inline AffineMatrix4x4 affineProduct(const AffineMatrix4x4& a, const AffineMatrix4x4& b)
{
    AffineMatrix4x4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = 0.0 + a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    for (int j = 0; j < 3; ++j)
        r(3, j) = 0.0 + a(3, 0) * b(0, j) + a(3, 1) * b(1, j) + a(3, 2) * b(2, j) + b(3, j);
    return r;
}

inline Vec3 AffineMatrix4x4::transform3x3(const Vec3& v) const { return v * get3x3(); }

inline Vec3 operator*(const Vec3& p, const AffineMatrix4x4& m) { return m.transform3x3(p) + m.getTranslate(); }

class Line {
public:
    Line() = default;
    Line(const Vec3& first, const Vec3& second) : first_(first), second_(second) {}
    const Vec3& p1() const { return first_; }
    const Vec3& p2() const { return second_; }
    Vec3 direction() const { return second_ - first_; }

private:
    Vec3 first_, second_;
};

template <class T>
class Range {
public:
    Range() = default;
    Range(T lower, T upper) : lower_(lower), upper_(upper) {}
    T lower() const { return lower_; }
    T upper() const { return upper_; }
    bool contains(T v) const { return v >= lower_ && v <= upper_; }

private:
    T lower_{}, upper_{};
};
using RangeReal = Range<double>;

// Euler angles. Only convention 20 is known: roll about X, pitch about Y, yaw about Z on fixed
// axes (R = Rz·Ry·Rx in the column-vector sense), stored (roll, pitch, yaw). Any other
// convention number throws std::invalid_argument.
class EulerAngles {
public:
    static constexpr int FIXED_XYZ = 20;
    EulerAngles(double roll, double pitch, double yaw, int convention = FIXED_XYZ);
    EulerAngles(const Quat& q, int convention = FIXED_XYZ);
    double x() const { return a_[0]; }
    double y() const { return a_[1]; }
    double z() const { return a_[2]; }
    double operator[](int i) const { return a_[i]; }
    Quat getQuat() const;

private:
    std::array<double, 3> a_{0, 0, 0};
};

}  // namespace kyn
