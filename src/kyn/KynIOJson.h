#pragma once

// The JSON side of the scene file format (see src/kyn/README.md), shared by its writer
// (KynIOWriter.cpp) and its reader (KynIOReader.cpp): the format's name and version, numbers
// that are not finite written as text, and the checked reads of members that throw ReadError with
// what is wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kyn/Simulation.h"

namespace kynIO::json_io {

using nlohmann::json;

inline constexpr const char* FormatName = "kyn-scene";
inline constexpr int FormatVersion = 1;

// ---------------------------------------------------------------- writing

// A number, or "nan", "inf", "-inf" for one that is not finite (JSON has no such numbers).
json number(double v);
json vec3(const kyn::Vec3& v);
// [x, y, z, qx, qy, qz, qw].
json transform(const kyn::Vec3& t, const kyn::Quat& q);
json transform(const kyn::AffineMatrix4x4& m);
json transform(const kyn::Frame* f);
json range(const kyn::RangeReal& r);
// An object with the object's "uuid" and "name".
json object(const kyn::Object& o);

// ---------------------------------------------------------------- reading

// What makes a file unreadable; the reader refuses the whole file with its text.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what);

// The member `key` of an object; missing is an error.
const json& member(const json& o, const char* key);
// The list `key` of an object; missing is an empty list, another value an error.
const json& list(const json& o, const char* key);
// A number, or one of the texts that number() writes.
double toNumber(const json& v, const char* what);
double numberOf(const json& o, const char* key);
bool boolOf(const json& o, const char* key);
// An integer within [lowest, highest].
std::int64_t integerOf(const json& o, const char* key, std::int64_t lowest, std::int64_t highest);
std::string textOf(const json& o, const char* key);
// A list of exactly `count` numbers.
std::vector<double> numbers(const json& v, std::size_t count, const char* what);
kyn::Vec3 vec3Of(const json& o, const char* key);
kyn::Vec3 vec3Value(const json& v, const char* what);
kyn::AffineMatrix4x4 transformOf(const json& o, const char* key);
void setFrame(kyn::Frame* f, const json& o, const char* key);
kyn::RangeReal rangeOf(const json& o, const char* key);

// ---------------------------------------------------------------- joint types

// The joint types of the file, read both ways: a joint's kind names its type, the reader makes
// the type's joint, a slack joint with the file's slack (distances along normal, cross and main,
// then the angle; the two-distance kinds take the first two). Kinds the file does not hold (a
// power line's drive) have no name.
struct JointType {
    const char* name;
    kyn::ref_ptr<kyn::Constraint> (*make)(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2, kyn::Frame* f2,
                                          const std::vector<double>& slack);
};
JointType jointType(kyn::ConstraintKind kind);
// The type of a name; null for none.
std::optional<JointType> jointType(const std::string& name);

// The controller types of a joint's controllers, read both ways: the name of a controller's kind
// and its own members, which the reader sets again on a controller it makes of the kind (or on
// the joint's built-in one, which must be of it). ControllerKind::None has no name.
struct ControllerType {
    kyn::ControllerKind kind;
    const char* name;
    kyn::ref_ptr<kyn::ElementaryConstraint> (*make)(const kyn::ConstraintAngleBasedData& data);
    void (*write)(const kyn::ElementaryConstraint& controller, json& j);
    void (*read)(kyn::ElementaryConstraint& controller, const json& j);
};
ControllerType controllerType(kyn::ControllerKind kind);
// The type of a name; null for none.
std::optional<ControllerType> controllerType(const std::string& name);

// The friction model types of the file by kind, read both ways.
const char* frictionModelTypeName(kyn::FrictionModelKind kind);
std::optional<kyn::FrictionModelKind> frictionModelKind(const std::string& name);

// The shape types of the file by kind (the shape's type name), read both ways.
const char* shapeTypeName(kynCollide::ShapeKind kind);
std::optional<kynCollide::ShapeKind> shapeKind(const std::string& name);

}  // namespace kynIO::json_io
