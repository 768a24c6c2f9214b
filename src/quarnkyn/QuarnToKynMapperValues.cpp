// Values a model can write that have no meaning in a simulation: a NaN anywhere, an infinity where
// no unbounded value is meant, a gain or a modulus that is not above zero, a stiffness, a damping
// or a dry friction coefficient that is negative or not finite, a rotation of zero length. Each is
// an error at the member as written, named by its path from the object mapped, and the value is
// not handed to the layer. A value a bundle derives from another member (a velocity motor's
// zero-speed spring takes the motor's `gain`) is an error at that member, as the user wrote it.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Physics/Charges/ElasticMaterial.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics/Interactions/Interaction1DOF.h"
#include "bundles/Physics/Interactions/SurfaceContact/Model.h"
#include "bundles/Physics1D/Interactions/VelocityMotor.h"
#include "bundles/Physics3D/Interactions/Cylindrical.h"
#include "bundles/Physics3D/Interactions/ForceMotor.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/LinearSpring.h"
#include "bundles/Physics3D/Interactions/Prismatic.h"
#include "bundles/Physics3D/Interactions/RangeInteraction1DOF.h"
#include "bundles/Physics3D/Interactions/TorqueMotor.h"
#include "bundles/Physics3D/Interactions/TorsionSpring.h"
#include "bundles/Physics3D/Interactions/VelocityMotor.h"
#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "quarn/core/ObjectPlace.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

// How deep the objects of a member are looked into: a per-axis container holds the models of its
// axes, one level below.
constexpr int kMemberDepth = 2;
// How many members a value is followed back through (each taking the next one's value by name):
// the bundles derive a value at most once; the bound guards against a chain without end.
constexpr int kMaxDerivations = 8;

template <class T>
bool is(const Quarn::Core::Object& object) {
    return dynamic_cast<const T*>(&object) != nullptr;
}

namespace Interactions3D = Quarn::Physics3D::Interactions;
using enum NumberRange;

constexpr NumericMember kNumericMembers[] = {
    // Where the snap solver starts a joint.
    {"Physics3D.Interactions.Hinge", &is<Interactions3D::Hinge>, "initial_angle", Finite, RefusedNonFiniteNumber},
    {"Physics3D.Interactions.Cylindrical", &is<Interactions3D::Cylindrical>, "initial_angle", Finite,
     RefusedNonFiniteNumber},
    {"Physics3D.Interactions.Cylindrical", &is<Interactions3D::Cylindrical>, "initial_position", Finite,
     RefusedNonFiniteNumber},
    {"Physics3D.Interactions.Prismatic", &is<Interactions3D::Prismatic>, "initial_position", Finite,
     RefusedNonFiniteNumber},
    // Motors, ranges and springs.
    {"Physics.Interactions.Interaction1DOF", &is<Quarn::Physics::Interactions::Interaction1DOF>, "min_effort",
     LowerBound, RefusedLowerBound},
    {"Physics.Interactions.Interaction1DOF", &is<Quarn::Physics::Interactions::Interaction1DOF>, "max_effort",
     UpperBound, RefusedUpperBound},
    // The gain is the inverse of the motor's compliance: zero or below would drive at full effort.
    {"Physics3D.Interactions.VelocityMotor", &is<Interactions3D::VelocityMotor>, "gain", AboveZero,
     RefusedNotAboveZero},
    {"Physics3D.Interactions.VelocityMotor", &is<Interactions3D::VelocityMotor>, "desired_speed", Finite,
     RefusedNonFiniteNumber},
    {"Physics1D.Interactions.VelocityMotor", &is<Quarn::Physics1D::Interactions::VelocityMotor>, "desired_speed",
     Finite, RefusedNonFiniteNumber},
    {"Physics3D.Interactions.TorqueMotor", &is<Interactions3D::TorqueMotor>, "default_torque", Finite,
     RefusedNonFiniteNumber},
    {"Physics3D.Interactions.ForceMotor", &is<Interactions3D::ForceMotor>, "default_force", Finite,
     RefusedNonFiniteNumber},
    {"Physics3D.Interactions.RangeInteraction1DOF", &is<Interactions3D::RangeInteraction1DOF>, "start", NotNaN,
     RefusedNaN},
    {"Physics3D.Interactions.RangeInteraction1DOF", &is<Interactions3D::RangeInteraction1DOF>, "end", NotNaN,
     RefusedNaN},
    {"Physics3D.Interactions.TorsionSpring", &is<Interactions3D::TorsionSpring>, "angle", Finite,
     RefusedNonFiniteNumber},
    {"Physics3D.Interactions.LinearSpring", &is<Interactions3D::LinearSpring>, "position", Finite,
     RefusedNonFiniteNumber},
    // Materials and contacts: a modulus or a normal stiffness is the inverse of a compliance.
    {"Physics.Charges.Material", &is<Quarn::Physics::Charges::Material>, "density", NotNegative, RefusedDensity},
    {"Physics.Charges.ElasticMaterial", &is<Quarn::Physics::Charges::ElasticMaterial>, "youngs_modulus", AboveZero,
     RefusedNotAboveZero},
    {"Physics.Interactions.SurfaceContact.Model", &is<Quarn::Physics::Interactions::SurfaceContact::Model>,
     "normal_deformation.stiffness", AboveZero, RefusedNotAboveZero},
    {"Physics.Interactions.SurfaceContact.Model", &is<Quarn::Physics::Interactions::SurfaceContact::Model>,
     "normal_restitution", ZeroToOne, RefusedRestitution},
    {"Physics.Interactions.SurfaceContact.Model", &is<Quarn::Physics::Interactions::SurfaceContact::Model>,
     "tangential_restitution", Finite, RefusedNonFiniteNumber},
    {"Physics.Interactions.SurfaceContact.Model", &is<Quarn::Physics::Interactions::SurfaceContact::Model>,
     "adhesion.force", Finite, RefusedNonFiniteNumber},
    {"Physics.Interactions.SurfaceContact.Model", &is<Quarn::Physics::Interactions::SurfaceContact::Model>,
     "slack.distance", Finite, RefusedNonFiniteNumber},
};

// The object holding the number at the dotted path below `object`, and the number's name there;
// no holder where a segment names no object or the last no number.
std::pair<const Quarn::Core::Object*, std::string> numberAt(const Quarn::Core::Object& object,
                                                             std::string_view path) {
    const Quarn::Core::Object* holder = &object;
    for (std::size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
        const Quarn::Core::Any value = holder->getDynamic(std::string(path.substr(0, dot)));
        if (!value.isObject() || !value.asObject()) {
            return {};
        }
        holder = value.asObject().get();
        path.remove_prefix(dot + 1);
    }
    const Quarn::Core::Any value = holder->getDynamic(std::string(path));
    return value.isReal() || value.isInt() ? std::pair{holder, std::string(path)} : std::pair{nullptr, std::string()};
}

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

// The model whose body holds the assignment, through the blocks it is nested in.
const Quarn::ModelDeclaration* modelHolding(const Quarn::VarAssignment& assignment) {
    const Quarn::VarAssignment* outer = &assignment;
    for (int depth = 0; depth < 4096 && outer->getOwningDeclaration(); ++depth) {
        outer = outer->getOwningDeclaration().get();
    }
    return outer->getOwningModel().get();
}

// A model of the user's text: one outside any namespace (bundle models live in their bundle's).
bool inUserText(const Quarn::ModelDeclaration& model) {
    return model.getNameWithNamespace(".") == model.getName();
}

bool isOfModel(const Quarn::Core::Object& object, const Quarn::ModelDeclaration& model) {
    const auto type = object.getType();
    if (!type) {
        return false;
    }
    for (const Quarn::ModelDeclaration* link : type->baseChain()) {
        if (link == &model) {
            return true;
        }
    }
    return false;
}

// The member's path from `mapped`, or its name alone when its holder is not `mapped` nor below it.
std::string pathFrom(const Quarn::Core::Object& mapped, const Quarn::Core::Object& holder,
                     const std::string& member) {
    if (&holder == &mapped) {
        return member;
    }
    const std::string prefix = mapped.getName() + ".";
    const std::string name = holder.getName();
    return name.starts_with(prefix) ? name.substr(prefix.size()) + "." + member : member;
}

}  // namespace

WrittenMember memberWritten(const Quarn::Core::Object& mapped, WrittenMember member) {
    for (int step = 0; step < kMaxDerivations && member.holder; ++step) {
        const Quarn::VarAssignment* assignment = Quarn::Core::assignmentOf(*member.holder, member.member);
        const Quarn::ModelDeclaration* model = assignment ? modelHolding(*assignment) : nullptr;
        if (!model || inUserText(*model) || !assignment->getValue() || !assignment->getValue()->isConstant()) {
            break;
        }
        const auto name = assignment->getValue()->asConstant();
        if (name->getToken().type != Quarn::TokenType::Identifier) {
            break;
        }
        // A bare name is a member of the model that holds the assignment (or of a base of it), as
        // analysis bound it; a document-level value of that name is no member, and ends the search.
        const auto bound = name->getBoundNode();
        const auto declaration = bound && bound->isVarAssignment() ? bound->asVarAssignment() : nullptr;
        const Quarn::ModelDeclaration* declaring = declaration ? declaration->getOwningModel().get() : model;
        if (bound && !declaring) {
            break;
        }
        std::shared_ptr<Quarn::Core::Object> keep;
        const Quarn::Core::Object* source = member.holder;
        while (source && !isOfModel(*source, *declaring)) {
            keep = source->getOwner();
            source = keep.get();
        }
        const std::string sourceMember(name->getToken().lexeme.view());
        if (!source) {
            break;
        }
        const Quarn::Core::Any value = source->getDynamic(sourceMember);
        if (!value.isReal() && !value.isInt()) {
            break;
        }
        member = {source, sourceMember, pathFrom(mapped, *source, sourceMember)};
    }
    return member;
}

bool inRange(NumberRange range, double value) {
    switch (range) {
    case NumberRange::Finite:
        return std::isfinite(value);
    case NumberRange::AboveZero:
        return value > 0 && std::isfinite(value);
    case NumberRange::NotNegative:
        return value >= 0 && std::isfinite(value);
    case NumberRange::ZeroToOne:
        return value >= 0 && value <= 1;
    case NumberRange::NotNaN:
        return !std::isnan(value);
    case NumberRange::LowerBound:
        return !std::isnan(value) && value != std::numeric_limits<double>::infinity();
    case NumberRange::UpperBound:
        return !std::isnan(value) && value != -std::numeric_limits<double>::infinity();
    }
    return false;
}

std::span<const NumericMember> numericMembers() {
    return kNumericMembers;
}

bool QuarnToKynMapper::refusedNumbers(const Quarn::Core::Object& object) {
    if (const auto checked = numbersChecked.find(&object); checked != numbersChecked.end()) {
        return checked->second;
    }
    bool refused = false;
    for (const NumericMember& row : kNumericMembers) {
        if (!row.isOwner(object)) {
            continue;
        }
        const auto [holder, member] = numberAt(object, row.path);
        if (holder == nullptr || inRange(row.range, holder->getDynamic(member).asReal())) {
            continue;
        }
        const WrittenMember written = memberWritten(object, {holder, member, row.path});
        reportAt(row.code, *written.holder, {written.member}, written.path);
        refused = true;
    }
    numbersChecked.emplace(&object, refused);
    return refused;
}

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
    const WrittenMember written = memberWritten(object, {found.holder, found.member, found.path});
    reportAt(code, *written.holder, {written.member}, written.path);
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
