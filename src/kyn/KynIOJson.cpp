// The JSON values of the scene file format (see KynIOJson.h).
#include "KynIOJson.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kynIO::json_io {

using namespace kyn;

// ---------------------------------------------------------------- writing

json number(double v)
{
    // nlohmann dumps a non-finite double as null, which toNumber() would refuse on reading, so
    // such values leave here as text.
    if (std::isfinite(v))
        return v;
    if (std::isnan(v))
        return "nan";
    // NaN is already handled, so the sign alone tells the two infinities apart.
    return v > 0 ? "inf" : "-inf";
}

json vec3(const Vec3& v) { return json::array({number(v.x()), number(v.y()), number(v.z())}); }

json transform(const Vec3& t, const Quat& q)
{
    // Translation first, then the quaternion with w last. rotationOf() takes elements 3 to 6 in
    // this order, so the two must change together.
    return json::array({number(t.x()), number(t.y()), number(t.z()), number(q.x()), number(q.y()), number(q.z()),
                        number(q.w())});
}
// The rotation passes through getRotate(), the same conversion that transformOf() repeats on
// reading until it settles.
json transform(const AffineMatrix4x4& m) { return transform(m.getTranslate(), m.getRotate()); }
// Writes the frame's local pose, which setFrame() puts back.
json transform(const Frame* f) { return transform(f->getLocalTranslate(), f->getLocalRotate()); }
json range(const RangeReal& r) { return json::array({number(r.lower()), number(r.upper())}); }

json object(const Object& o)
{
    json j = json::object();
    j["uuid"] = o.getUuid().str();
    j["name"] = o.getName().str();
    return j;
}

// ---------------------------------------------------------------- reading

[[noreturn]] void fail(const std::string& what) { throw ReadError(what); }

const json& member(const json& o, const char* key)
{
    // find() on a value that is not an object would just report the key as absent, so this check
    // gives the more exact message.
    if (!o.is_object())
        fail(std::string("an object expected where '") + key + "' is read");
    auto it = o.find(key);
    if (it == o.end())
        fail(std::string("'") + key + "' missing");
    // The result points into `o`: it lasts only as long as `o` does, so don't pass a temporary and
    // keep the reference.
    return *it;
}

const json& list(const json& o, const char* key)
{
    // Static because the function returns a reference, which needs something to refer to when the
    // key is absent.
    static const json empty = json::array();
    if (!o.is_object())
        fail(std::string("an object expected where '") + key + "' is read");
    auto it = o.find(key);
    // Only an absent key counts as empty. A key that is present with null goes on to the check
    // below and is refused.
    if (it == o.end())
        return empty;
    if (!it->is_array())
        fail(std::string("'") + key + "' is not a list");
    return *it;
}

double toNumber(const json& v, const char* what)
{
    // Integers pass as well and are converted to double.
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        // The texts must match exactly, so "Inf" or a quoted "1.5" falls through to the failure
        // below.
        const auto& s = v.get_ref<const std::string&>();
        if (s == "inf")
            return std::numeric_limits<double>::infinity();
        if (s == "-inf")
            return -std::numeric_limits<double>::infinity();
        if (s == "nan")
            return std::numeric_limits<double>::quiet_NaN();
    }
    fail(std::string("'") + what + "' is not a number");
}
double numberOf(const json& o, const char* key) { return toNumber(member(o, key), key); }

bool boolOf(const json& o, const char* key)
{
    const json& v = member(o, key);
    if (!v.is_boolean())
        fail(std::string("'") + key + "' is not true or false");
    return v.get<bool>();
}

std::int64_t integerOf(const json& o, const char* key, std::int64_t lowest, std::int64_t highest)
{
    const json& v = member(o, key);
    // The test is on how the value is stored, not on its worth: 3 passes, while 3.0 is parsed as a
    // float and refused.
    if (!v.is_number_integer())
        fail(std::string("'") + key + "' is not an integer");
    // nlohmann parses non-negative integers as unsigned, and one above the signed range would turn
    // negative in a plain cast and might slip past the check. Anything above `highest` becomes
    // highest + 1 instead: with a highest of 10, a value of 2^63 becomes 11 and is refused below.
    std::int64_t i = v.is_number_unsigned() ? (v.get<std::uint64_t>() > std::uint64_t(highest) ? highest + 1
                                                                                                 : std::int64_t(v.get<std::uint64_t>()))
                                            : v.get<std::int64_t>();
    if (i < lowest || i > highest)
        fail(std::string("'") + key + "' is out of range");
    return i;
}

std::string textOf(const json& o, const char* key)
{
    const json& v = member(o, key);
    if (!v.is_string())
        fail(std::string("'") + key + "' is not text");
    return v.get<std::string>();
}

std::vector<double> numbers(const json& v, std::size_t count, const char* what)
{
    // The exact count is what lets the callers index the result without checks of their own.
    if (!v.is_array() || v.size() != count)
        fail(std::string("'") + what + "' is not a list of " + std::to_string(count) + " numbers");
    std::vector<double> out;
    // An element that is not a number is reported under the name of the whole list.
    for (const json& e : v)
        out.push_back(toNumber(e, what));
    return out;
}

Vec3 vec3Of(const json& o, const char* key)
{
    auto n = numbers(member(o, key), 3, key);
    return {n[0], n[1], n[2]};
}
// Takes the value itself rather than an object and a key, for vectors that are not members, such
// as the elements of a list.
Vec3 vec3Value(const json& v, const char* what)
{
    auto n = numbers(v, 3, what);
    return {n[0], n[1], n[2]};
}

namespace {

// The rotation of a transform's last four numbers, a quaternion: brought to unit length where it
// is off it by more than rounding (a quaternion of another length would scale what it turns, and
// what it wrote would read back otherwise), refused where it has no length to bring.
Quat rotationOf(const std::vector<double>& n, const char* key)
{
    // Dividing by the largest component before squaring keeps each square at most 1, so components
    // such as 1e200 don't overflow in the sum. For (0, 0, 0, 2) the largest is 2, w becomes 1, the
    // length is 1 * 2 = 2, and the result is (0, 0, 0, 1).
    const double largest = std::max({std::abs(n[3]), std::abs(n[4]), std::abs(n[5]), std::abs(n[6])});
    // Four zeros or an infinite largest component give no direction to normalise, and the
    // divisions below would yield NaN.
    if (!(largest > 0) || !std::isfinite(largest))
        fail(std::string("'") + key + "' has no rotation");
    const double x = n[3] / largest, y = n[4] / largest, z = n[5] / largest, w = n[6] / largest;
    const double length = std::sqrt(x * x + y * y + z * z + w * w) * largest;
    // Within the tolerance the numbers are kept exactly as read. Dividing by a length that is off
    // only by rounding would alter the last digits on each load.
    if (std::abs(length - 1) <= 1e-12)
        return Quat(n[3], n[4], n[5], n[6]);
    return Quat(n[3] / length, n[4] / length, n[5] / length, n[6] / length);
}

}  // namespace

AffineMatrix4x4 transformOf(const json& o, const char* key)
{
    auto n = numbers(member(o, key), 7, key);
    // Kept as a matrix, whose rotation is written back as the quaternion it gives: the quaternion
    // taken where that round (quaternion, matrix, quaternion) no longer changes it, so that what
    // is written reads back as the same matrix (each round may move a digit of rounding).
    Quat q = rotationOf(n, key);
    AffineMatrix4x4 m(q, Vec3(n[0], n[1], n[2]));
    // On a break, `m` already gives back `q`. If four rounds don't settle it, the matrix of the
    // last round is used without an error.
    for (int round = 0; round < 4; ++round) {
        const Quat back = m.getRotate();
        if (back == q)
            break;
        q = back;
        m.setRotate(q);
    }
    return m;
}
void setFrame(Frame* f, const json& o, const char* key)
{
    // A missing member or a wrong count throws here, before the frame is touched.
    auto n = numbers(member(o, key), 7, key);
    f->setLocalTranslate(Vec3(n[0], n[1], n[2]));
    f->setLocalRotate(rotationOf(n, key));
}
RangeReal rangeOf(const json& o, const char* key)
{
    auto n = numbers(member(o, key), 2, key);
    // Lower bound first, as range() writes it. An open side arrives as "-inf" or "inf" and is
    // turned into an infinity by numbers().
    return RangeReal(n[0], n[1]);
}

// ---------------------------------------------------------------- joint types

namespace {

// The kind of a name among the kinds from 0 to `last` that have one.
template <class Kind, class Row>
std::optional<Row> named(const std::string& name, Kind last, Row (*row)(Kind))
{
    // Relies on the kinds being numbered from 0 without gaps up to `last`. A kind added after
    // `last` is not found by name until the matching Last constant moves.
    for (int k = 0; k <= int(last); ++k) {
        Row r = row(Kind(k));
        // Kinds without a name carry a null pointer, and comparing a std::string with null is
        // undefined, so the pointer is tested first.
        if (r.name && name == r.name)
            return r;
    }
    return std::nullopt;
}

template <class Joint>
JointType jointRow(const char* name)
{
    // The lambda captures nothing, so it converts to the plain function pointer in JointType; the
    // joint class comes from the template argument.
    return {name, [](RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2, const std::vector<double>& slack) {
                const ref_ptr<Joint> joint = make_ref<Joint>(b1, f1, b2, f2);
                // Decided at compile time: only joint classes with getSlackDistances() read
                // `slack`, so the others accept an empty list. A slack joint needs four entries
                // even when it has two distances, because the angle is at index 3 in both forms
                // and index 2 is then skipped.
                if constexpr (requires { joint->getSlackDistances(); }) {
                    if constexpr (std::is_same_v<decltype(joint->getSlackDistances()), Vec3>)
                        joint->setSlackParameters(Vec3(slack[0], slack[1], slack[2]), slack[3]);
                    else
                        joint->setSlackParameters(Vec2(slack[0], slack[1]), slack[3]);
                }
                // The returned pointer is made while `joint` still holds the object, so the object
                // outlives this scope.
                return ref_ptr<Constraint>(joint.get());
            }};
}

}  // namespace

JointType jointType(ConstraintKind kind)
{
    // These names are stored in scene files: renaming one makes existing files with it unreadable.
    // There is no default case, so a compiler can warn about a kind that is not listed.
    switch (kind) {
    case ConstraintKind::Hinge:
        return jointRow<Hinge>("hinge");
    case ConstraintKind::Prismatic:
        return jointRow<Prismatic>("prismatic");
    case ConstraintKind::Cylindrical:
        return jointRow<CylindricalJoint>("cylindrical");
    case ConstraintKind::Lock:
        return jointRow<LockJoint>("lock");
    case ConstraintKind::SlackHinge:
        return jointRow<SlackHingeJoint>("slack_hinge");
    case ConstraintKind::SlackPrismatic:
        return jointRow<SlackPrismaticJoint>("slack_prismatic");
    case ConstraintKind::SlackCylindrical:
        return jointRow<SlackCylindricalJoint>("slack_cylindrical");
    case ConstraintKind::SlackLock:
        return jointRow<SlackLockJoint>("slack_lock");
    case ConstraintKind::PowerLineVelocity:
        // Both pointers are null, so check `name` before calling `make`. The lookup by name passes
        // over this row.
        return {nullptr, nullptr};
    }
    return {nullptr, nullptr};
}

std::optional<JointType> jointType(const std::string& name)
{
    // The template arguments are spelled out because jointType is overloaded; they select the
    // overload that takes a kind.
    return named<ConstraintKind, JointType>(name, LastConstraintKind, &jointType);
}

// ---------------------------------------------------------------- controller kinds

namespace {

// A row whose functions see the controller as its own class.
template <class Controller, void (*Write)(const Controller&, json&), void (*Read)(Controller&, const json&)>
ControllerType controllerRow(ControllerKind kind, const char* name)
{
    // The casts in these functions are unchecked, so a row may only be used on a controller of its
    // own kind. Write and Read are template arguments rather than parameters, which keeps the
    // lambdas free of captures and convertible to function pointers.
    return {kind, name,
            [](const ConstraintAngleBasedData& data) { return ref_ptr<ElementaryConstraint>(make_ref<Controller>(data).get()); },
            [](const ElementaryConstraint& e, json& j) { Write(static_cast<const Controller&>(e), j); },
            [](ElementaryConstraint& e, const json& j) { Read(static_cast<Controller&>(e), j); }};
}
void writeMotor(const TargetSpeedController& m, json& j)
{
    // The keys here and in readMotor() must agree. Reading goes through member(), so a key added
    // to both makes files without it fail to load.
    j["speed"] = number(m.getSpeed());
    j["locked_at_zero_speed"] = m.getLockedAtZeroSpeed();
}
void readMotor(TargetSpeedController& m, const json& j)
{
    m.setSpeed(numberOf(j, "speed"));
    m.setLockedAtZeroSpeed(boolOf(j, "locked_at_zero_speed"));
}
void writeRange(const RangeController& r, json& j) { j["range"] = range(r.getRange()); }
void readRange(RangeController& r, const json& j) { r.setRange(rangeOf(j, "range")); }
void writeLock(const LockController& l, json& j) { j["position"] = number(l.getPosition()); }
void readLock(LockController& l, const json& j) { l.setPosition(numberOf(j, "position")); }
void writeFriction(const FrictionController& f, json& j)
{
    // The range goes through number(), so infinite bounds survive the round trip as text.
    j["friction_coefficient"] = number(f.getFrictionCoefficient());
    j["minimum_static_range"] = range(f.getMinimumStaticFrictionForceRange());
}
void readFriction(FrictionController& f, const json& j)
{
    f.setFrictionCoefficient(numberOf(j, "friction_coefficient"));
    f.setMinimumStaticFrictionForceRange(rangeOf(j, "minimum_static_range"));
}

}  // namespace

ControllerType controllerType(ControllerKind kind)
{
    switch (kind) {
    case ControllerKind::TargetSpeed:
        return controllerRow<TargetSpeedController, writeMotor, readMotor>(kind, "motor");
    case ControllerKind::Range:
        return controllerRow<RangeController, writeRange, readRange>(kind, "range");
    case ControllerKind::Lock:
        return controllerRow<LockController, writeLock, readLock>(kind, "lock");
    case ControllerKind::Friction:
        return controllerRow<FrictionController, writeFriction, readFriction>(kind, "friction");
    case ControllerKind::None:
        break;
    }
    // Reached for None: the null name keeps it out of the lookup by name, and the null functions
    // must not be called.
    return {ControllerKind::None, nullptr, nullptr, nullptr, nullptr};
}

std::optional<ControllerType> controllerType(const std::string& name)
{
    return named<ControllerKind, ControllerType>(name, LastControllerKind, &controllerType);
}

// ---------------------------------------------------------------- friction model types

namespace {

// Pairs a kind with its name because named() needs a row with a `name` member and hands back the
// row, from which the kind is taken.
struct FrictionModelType {
    FrictionModelKind kind;
    const char* name;
};

FrictionModelType frictionModelType(FrictionModelKind kind)
{
    switch (kind) {
    case FrictionModelKind::Plain:
        return {kind, "plain"};
    case FrictionModelKind::Cone:
        return {kind, "cone"};
    case FrictionModelKind::OrientedCone:
        return {kind, "oriented_cone"};
    case FrictionModelKind::Box:
        return {kind, "box"};
    case FrictionModelKind::ScaleBox:
        return {kind, "scale_box"};
    case FrictionModelKind::OrientedScaleBox:
        return {kind, "oriented_scale_box"};
    }
    // Reached only by a value outside the listed kinds, whose null name named() skips.
    return {kind, nullptr};
}

}  // namespace

const char* frictionModelTypeName(FrictionModelKind kind) { return frictionModelType(kind).name; }

std::optional<FrictionModelKind> frictionModelKind(const std::string& name)
{
    auto type = named(name, LastFrictionModelKind, &frictionModelType);
    // Wrapping the kind in an optional gives both arms of the conditional a common type with
    // nullopt.
    return type ? std::optional(type->kind) : std::nullopt;
}

// ---------------------------------------------------------------- shape types

namespace {

// The row that named() searches for shapes. It holds only the pointer that shapeKindName()
// returns, not a copy of the text.
struct ShapeType {
    kynCollide::ShapeKind kind;
    const char* name;
};

// A shape's type is its class's name.
ShapeType shapeType(kynCollide::ShapeKind kind) { return {kind, kynCollide::shapeKindName(kind)}; }

}  // namespace

const char* shapeTypeName(kynCollide::ShapeKind kind) { return shapeType(kind).name; }

std::optional<kynCollide::ShapeKind> shapeKind(const std::string& name)
{
    // Searches the same rows that shapeTypeName() reads, so a written name leads back to its kind
    // as long as no two kinds share one; the lowest kind would win.
    auto type = named(name, kynCollide::LastShapeKind, &shapeType);
    return type ? std::optional(type->kind) : std::nullopt;
}

}  // namespace kynIO::json_io
