// Values a model can write that have no meaning in a simulation: a stiffness, a damping or a dry
// friction coefficient that is negative or not finite, a rotation of zero length. Each is an
// error at the member as written, named by its path from the object mapped, and the value is not
// handed to the layer.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

// How deep the objects of a member are looked into: a per-axis container holds the models of its
// axes, one level below.
constexpr int kMemberDepth = 2;

// A number below an object that is refused: the object holding it, its name there, and its path
// from the object the search started at.
struct RefusedNumber {
    const Quarn::Core::Object* holder = nullptr;
    std::string member;
    std::string path;
};

bool negativeOrNotFinite(const Quarn::Core::Any& value) {
    if (!value.isReal() && !value.isInt()) {
        return false;
    }
    const double number = value.asReal();
    return !(number >= 0 && std::isfinite(number));
}

// The first number named one of `names` that is negative or not finite: the object's own numbers
// in member order first (a container's default before the axes that take it), then those of the
// objects it holds, at most `depth` objects deep.
RefusedNumber firstRefused(const Quarn::Core::Object& object, const std::string& path,
                           std::initializer_list<std::string_view> names, int depth) {
    std::vector<std::pair<std::string, Quarn::Core::Any>> entries;
    object.extractEntriesTo(entries);
    for (const auto& [name, value] : entries) {
        if (std::ranges::find(names, name) != names.end() && negativeOrNotFinite(value)) {
            return {&object, name, path + "." + name};
        }
    }
    if (depth <= 1) {
        return {};
    }
    for (const auto& [name, value] : entries) {
        if (value.isObject() && value.asObject()) {
            if (auto found = firstRefused(*value.asObject(), path + "." + name, names, depth - 1); found.holder) {
                return found;
            }
        }
    }
    return {};
}

}  // namespace

const Quarn::Math::Quat* zeroLengthRotation(const Quarn::Math::AffineTransform& transform) {
    const auto rotation = transform.rotation();
    if (!rotation) {
        return nullptr;
    }
    const kyn::Quat q(rotation->x(), rotation->y(), rotation->z(), rotation->w());
    return q.length() == 0 ? rotation.get() : nullptr;
}

bool QuarnToKynMapper::refusedNonNegative(unsigned long code, const Quarn::Core::Object& object, const char* member,
                                          std::initializer_list<std::string_view> names) {
    const Quarn::Core::Any value = object.getDynamic(member);
    if (!value.isObject() || !value.asObject()) {
        return false;
    }
    const RefusedNumber found = firstRefused(*value.asObject(), member, names, kMemberDepth);
    if (found.holder == nullptr) {
        return false;
    }
    reportAt(code, *found.holder, {found.member}, found.path);
    return true;
}

bool QuarnToKynMapper::refusedStiffnessOrDamping(const Quarn::Core::Object& object, const char* deformation,
                                                 const char* damping) {
    const bool stiffness =
        refusedNonNegative(RefusedStiffnessOrDamping, object, deformation, {"default_stiffness", "stiffness"});
    return refusedNonNegative(RefusedStiffnessOrDamping, object, damping, {"default_damping", "damping"}) || stiffness;
}

bool QuarnToKynMapper::refusedFrictionCoefficient(const Quarn::Core::Object& object, const char* friction) {
    return refusedNonNegative(RefusedFrictionCoefficient, object, friction, {"coefficient", "secondary_coefficient"});
}

bool QuarnToKynMapper::refusedRotation(const std::shared_ptr<Quarn::Math::AffineTransform>& transform,
                                       const std::string& path) {
    const Quarn::Math::Quat* zero = transform ? zeroLengthRotation(*transform) : nullptr;
    if (zero == nullptr) {
        return false;
    }
    reportAt(ZeroLengthRotation, *zero, {"w", "x", "y", "z"}, path + ".rotation");
    return true;
}

}  // namespace QuarnKyn
