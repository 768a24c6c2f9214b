// The layer's values: vectors, quaternions, matrices and rigid transforms, identifiers, and the
// layer's start and stop. Times (kyn::TimeStamp) are floats.

%{
#include <fmt/format.h>
#include <optional>
#include <stdexcept>
%}

// A matrix element's index: a tuple of row and column.
%{
namespace KynPython {
namespace {
// The (row, column) tuple of a matrix index; a Python TypeError set for anything else.
inline std::pair<int, int> matrixIndex(PyObject* input) {
    int row = 0, column = 0;
    if (!PyTuple_Check(input) || !PyArg_ParseTuple(input, "ii", &row, &column)) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, "a matrix index is a tuple (row, column)");
        }
    }
    return {row, column};
}
}  // namespace
}  // namespace KynPython
%}
%typemap(in) std::pair<int, int> {
    $1 = KynPython::matrixIndex($input);
    if (PyErr_Occurred()) {
        SWIG_fail;
    }
}

// A UUID read from text, or None.
%typemap(out) std::optional<kyn::Uuid> {
    const std::optional<kyn::Uuid>& uuid = $1;
    if (uuid) {
        $result = SWIG_NewPointerObj(new kyn::Uuid(*uuid), $descriptor(kyn::Uuid*), SWIG_POINTER_OWN);
    } else {
        Py_INCREF(Py_None);
        $result = Py_None;
    }
}

namespace kyn {

typedef double TimeStamp;

class Vec3 {
public:
    Vec3();
    Vec3(double x, double y, double z);
    double x() const;
    double y() const;
    double z() const;
    double dot(const kyn::Vec3& other) const;
    kyn::Vec3 cross(const kyn::Vec3& other) const;
    double length() const;
    double length2() const;
    kyn::Vec3 normal() const;
    bool isFinite() const;
    static kyn::Vec3 X_AXIS();
    static kyn::Vec3 Y_AXIS();
    static kyn::Vec3 Z_AXIS();
};

class Quat {
public:
    Quat();
    Quat(double x, double y, double z, double w);
    Quat(double angle, const kyn::Vec3& axis);
    double x() const;
    double y() const;
    double z() const;
    double w() const;
    kyn::Quat conj() const;
    kyn::Quat inverse() const;
    double length() const;
    kyn::Quat normal() const;
    kyn::Vec3 rotate(const kyn::Vec3& v) const;
};

class Matrix3x3 {
public:
    Matrix3x3();
    Matrix3x3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
              double a22);
    static kyn::Matrix3x3 diagonal(const kyn::Vec3& d);
    kyn::Matrix3x3 transpose() const;
    double determinant() const;
    kyn::Matrix3x3 inverse() const;
};

class SPDMatrix3x3 {
public:
    SPDMatrix3x3();
    explicit SPDMatrix3x3(const kyn::Matrix3x3& m);
    explicit SPDMatrix3x3(const kyn::Vec3& diagonal);
    const kyn::Matrix3x3& getMatrix() const;
};

class AffineMatrix4x4 {
public:
    AffineMatrix4x4();
    AffineMatrix4x4(const kyn::Quat& rotation, const kyn::Vec3& translation);
    static kyn::AffineMatrix4x4 translate(const kyn::Vec3& t);
    static kyn::AffineMatrix4x4 rotate(const kyn::Quat& q);
    void setRotate(const kyn::Quat& q);
    void setTranslate(const kyn::Vec3& t);
    kyn::Quat getRotate() const;
    kyn::Vec3 getTranslate() const;
    kyn::Matrix3x3 get3x3() const;
    kyn::AffineMatrix4x4 inverse() const;
    kyn::Vec3 transform3x3(const kyn::Vec3& v) const;
    bool isIdentity() const;
};

class Line {
public:
    Line();
    Line(const kyn::Vec3& first, const kyn::Vec3& second);
    const kyn::Vec3& p1() const;
    const kyn::Vec3& p2() const;
    kyn::Vec3 direction() const;
};

template <class T>
class Range {
public:
    Range();
    Range(T lower, T upper);
    T lower() const;
    T upper() const;
    bool contains(T v) const;
};
%template(RangeReal) Range<double>;

class Uuid {
public:
    Uuid();
    std::string str() const;
    bool isNil() const;
};

void init();
void shutdown();
bool isShutdown();

}  // namespace kyn

// Element access, products, equality and text forms that Python spells with its own operators.
%define %kyn_elements(TYPE, COUNT, FORMAT)
%extend TYPE {
    double __getitem__(int i) const {
        if (i < 0 || i >= COUNT) {
            throw std::out_of_range("index out of range");
        }
        return (*$self)[i];
    }
    int __len__() const { return COUNT; }
    PyObject* __iter__() const {
        PyObject* items = PyTuple_New(COUNT);
        for (int i = 0; i < COUNT && items != nullptr; ++i) {
            PyTuple_SET_ITEM(items, i, PyFloat_FromDouble((*$self)[i]));
        }
        PyObject* iterator = items != nullptr ? PyObject_GetIter(items) : nullptr;
        Py_XDECREF(items);
        return iterator;
    }
    bool __eq__(const TYPE& other) const { return *$self == other; }
    std::string __repr__() const { return FORMAT; }
}
%enddef
%kyn_elements(kyn::Vec3, 3, fmt::format("Vec3({}, {}, {})", $self->x(), $self->y(), $self->z()))
%kyn_elements(kyn::Quat, 4, fmt::format("Quat({}, {}, {}, {})", $self->x(), $self->y(), $self->z(), $self->w()))

%extend kyn::Vec3 {
    kyn::Vec3 __add__(const kyn::Vec3& o) const { return *$self + o; }
    kyn::Vec3 __sub__(const kyn::Vec3& o) const { return *$self - o; }
    kyn::Vec3 __neg__() const { return -*$self; }
    kyn::Vec3 __mul__(double s) const { return *$self * s; }
    kyn::Vec3 __rmul__(double s) const { return *$self * s; }
    kyn::Vec3 __truediv__(double s) const { return *$self / s; }
}
%extend kyn::Quat {
    // a * b rotates by a first, then by b.
    kyn::Quat __mul__(const kyn::Quat& then) const { return *$self * then; }
}

// Matrices read and write elements as m[i, j].
%define %kyn_matrix(TYPE, ROWS, COLUMNS)
%extend TYPE {
    double __getitem__(std::pair<int, int> at) const {
        if (at.first < 0 || at.first >= ROWS || at.second < 0 || at.second >= COLUMNS) {
            throw std::out_of_range("index out of range");
        }
        return (*$self)(at.first, at.second);
    }
    void __setitem__(std::pair<int, int> at, double value) {
        if (at.first < 0 || at.first >= ROWS || at.second < 0 || at.second >= COLUMNS) {
            throw std::out_of_range("index out of range");
        }
        (*$self)(at.first, at.second) = value;
    }
    bool __eq__(const TYPE& other) const { return *$self == other; }
}
%enddef
%kyn_matrix(kyn::Matrix3x3, 3, 3)
%kyn_matrix(kyn::SPDMatrix3x3, 3, 3)
%kyn_matrix(kyn::AffineMatrix4x4, 4, 4)

%extend kyn::Matrix3x3 {
    kyn::Matrix3x3 __mul__(const kyn::Matrix3x3& o) const { return *$self * o; }
}
%extend kyn::AffineMatrix4x4 {
    // a * b applies a first.
    kyn::AffineMatrix4x4 __mul__(const kyn::AffineMatrix4x4& then) const { return *$self * then; }
    // The point transformed by the matrix.
    kyn::Vec3 transformPoint(const kyn::Vec3& p) const { return p * *$self; }
}


%extend kyn::Uuid {
    std::string __str__() const { return $self->str(); }
    bool __eq__(const kyn::Uuid& other) const { return *$self == other; }
    // None for text that is no UUID.
    static std::optional<kyn::Uuid> fromString(const std::string& text) { return kyn::Uuid::fromString(text); }
}

