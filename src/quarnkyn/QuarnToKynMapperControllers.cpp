// Motors, ranges and springs: each becomes a controller of one degree of freedom of a joint. The
// first model object of a kind on a joint takes the joint's built-in controller of that kind;
// later ones get extra controllers, secondary constraints named after them, which the signal
// exchange finds by that name. Which joint and which of its free degrees of freedom a controller
// acts on comes from the joint-kind table (JointKinds.h): the first free degree of freedom of
// the controller's motion (rotational or linear) of the mate mapped last on its connectors. A
// controller whose connectors no joint with such a degree of freedom joins gets a joint of its
// own whose rows hold nothing.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <utility>

#include <spdlog/spdlog.h>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Deformation/DefaultDeformation.h"
#include "bundles/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "bundles/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Interactions/ForceMotor.h"
#include "bundles/Physics3D/Interactions/LinearRange.h"
#include "bundles/Physics3D/Interactions/LinearSpring.h"
#include "bundles/Physics3D/Interactions/LinearVelocityMotor.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Interactions/RangeInteraction1DOF.h"
#include "bundles/Physics3D/Interactions/RotationalRange.h"
#include "bundles/Physics3D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics3D/Interactions/SpringInteraction1DOF.h"
#include "bundles/Physics3D/Interactions/TorqueMotor.h"
#include "bundles/Physics3D/Interactions/TorsionSpring.h"
#include "bundles/Physics3D/Interactions/VelocityMotor.h"
#include "bundles/Physics3D/System.h"
#include "quarnkyn/JointKinds.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/Regularization.h"

namespace QuarnKyn {
namespace {

using namespace Quarn::Physics3D::Interactions;

// The widest range drawn: beyond it (or for a span that is not finite) a range gets no drawing.
constexpr double kLargestDrawnSpan = 64 * std::numbers::pi;

// The compliance of an effort motor's controller: stiff, so that its force range is what drives.
constexpr double kEffortMotorCompliance = 1e-16;

// The built-in controller of the model's kind among a joint's built-ins of one degree of freedom.
kyn::TargetSpeedController* builtIn(const VelocityMotor&, const BuiltIns& builtIns) { return builtIns.motor; }
kyn::TargetSpeedController* builtIn(const TorqueMotor&, const BuiltIns& builtIns) { return builtIns.motor; }
kyn::TargetSpeedController* builtIn(const ForceMotor&, const BuiltIns& builtIns) { return builtIns.motor; }
kyn::RangeController* builtIn(const RangeInteraction1DOF&, const BuiltIns& builtIns) { return builtIns.range; }
kyn::LockController* builtIn(const SpringInteraction1DOF&, const BuiltIns& builtIns) { return builtIns.lock; }

void configureEffort(kyn::TargetSpeedController& controller, double effort,
                     const Quarn::Physics::Interactions::Interaction1DOF& motor, const kyn::Name& name) {
    controller.setCompliance(kEffortMotorCompliance);
    // Always on: what the model's `enabled` says does not switch an effort motor off.
    controller.setEnable(true);
    controller.setSpeed(0);
    const double held = QuarnToKynMapper::heldEffort(effort, motor);
    controller.setForceRange(held, held, 0);
    controller.setName(name);
}

}  // namespace

double QuarnToKynMapper::heldEffort(double effort, const Quarn::Physics::Interactions::Interaction1DOF& motor) {
    if (effort > motor.max_effort()) {
        effort = motor.max_effort();
    }
    if (motor.min_effort() > effort) {
        effort = motor.min_effort();
    }
    return effort;
}

void QuarnToKynMapper::enableVelocityMotorInteraction(kyn::TargetSpeedController& controller,
                                                      const VelocityMotor& motor) const {
    // The gain is above zero (refusedNumbers); one so small that its inverse overflows is as
    // compliant as a number can say.
    controller.setCompliance(std::min(1 / motor.gain(), DBL_MAX));
    controller.setEnable(motor.enabled());
    controller.setSpeed(motor.desired_speed());
    if (motor.zero_speed_as_spring()) {
        controller.setLockedAtZeroSpeed(true);
        setRelaxationTime(controller, 0, motor.zero_speed_spring_damping(), motor.zero_speed_spring_deformation());
    }
    controller.setForceRange(motor.min_effort(), motor.max_effort(), 0);
    controller.setName(mapName(motor.getName()));
}

void QuarnToKynMapper::enableEffortMotorInteraction(kyn::TargetSpeedController& controller,
                                                    const TorqueMotor& motor) const {
    configureEffort(controller, motor.default_torque(), motor, mapName(motor.getName()));
}

void QuarnToKynMapper::enableEffortMotorInteraction(kyn::TargetSpeedController& controller,
                                                    const ForceMotor& motor) const {
    configureEffort(controller, motor.default_force(), motor, mapName(motor.getName()));
}

void QuarnToKynMapper::enableRangeInteraction(kyn::RangeController& controller, const RangeInteraction1DOF& range) const {
    controller.setEnable(range.enabled());
    setRelaxationTime(controller, 0, range.damping(), range.deformation());
    setCompliance(controller, 0, range.deformation());
    if (range.start() > range.end()) {
        controller.setRange(range.end(), range.start());
    } else {
        controller.setRange(range.start(), range.end());
    }
    controller.setForceRange(range.min_effort(), range.max_effort(), 0);
    controller.setName(mapName(range.getName()));
}

namespace {

template <class Spring>
void configureSpring(kyn::LockController& controller, const Spring& spring, double position, const kyn::Name& name) {
    controller.setEnable(spring.enabled());
    setRelaxationTime(controller, 0, spring.damping(), spring.deformation());
    setCompliance(controller, 0, spring.deformation());
    controller.setForceRange(spring.min_effort(), spring.max_effort(), 0);
    controller.setPosition(position);
    controller.setName(name);
}

}  // namespace

void QuarnToKynMapper::enableSpringInteraction(kyn::LockController& controller, const TorsionSpring& spring) const {
    configureSpring(controller, spring, spring.angle(), mapName(spring.getName()));
}

void QuarnToKynMapper::enableSpringInteraction(kyn::LockController& controller, const LinearSpring& spring) const {
    configureSpring(controller, spring, spring.position(), mapName(spring.getName()));
}

void QuarnToKynMapper::debugRenderRange(kynCollide::Geometry* geometry, double from, double to) {
    if (debugTncPath.empty() || geometry == nullptr || geometry->getRigidBody() == nullptr) {
        return;
    }
    double lo = std::min(from, to);
    const double hi = std::max(from, to);
    // Half turns are drawn one by one: an endless or a huge span would never end or draw without
    // bound.
    if (!std::isfinite(hi - lo) || hi - lo > kLargestDrawnSpan) {
        SPDLOG_WARN("No range drawn from {} to {} rad: the span must be finite and at most 64 pi", from, to);
        return;
    }
    const auto draw = [&](double start, double end) {
        if (const auto shape = generateConvexSpiralCake(start, end)) {
            geometry->add(shape.get());
        }
    };
    while (hi - lo > std::numbers::pi) {
        draw(lo, lo + std::numbers::pi);
        lo += std::numbers::pi;
    }
    draw(lo, hi);
}

void QuarnToKynMapper::debugRenderRangeAtConnector(const RangeInteraction1DOF& range) {
    using Quarn::Physics3D::Charges::MateConnector;
    const auto charges = range.charges();
    const auto connector = charges.empty() ? nullptr : std::dynamic_pointer_cast<MateConnector>(charges[0]);
    if (!connector) {
        return;
    }
    const std::shared_ptr<Quarn::Core::Object> owner = connector->getOwner();
    const auto* body = owner ? rigidBodies.find(owner) : nullptr;
    if (body == nullptr) {
        if (const auto redirected =
                std::dynamic_pointer_cast<Quarn::Physics3D::Charges::RedirectedMateConnector>(connector)) {
            const auto parent = redirected->redirected_parent();
            body = parent ? rigidBodies.find(parent) : nullptr;
        }
    }
    if (body == nullptr) {
        return;
    }
    const auto zero = Quarn::Math::Vec3::fromXYZ(0, 0, 0);
    const auto placement = Quarn::Math::AffineTransform::fromAxes(
        connector->main_axis() ? connector->main_axis() : zero, connector->normal() ? connector->normal() : zero,
        connector->position() ? connector->position() : zero);
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>();
    geometry->setName(kyn::Name(""));
    geometry->setEnableCollisions(false);
    geometry->setSensor(true, false);
    (*body)->add(geometry, false);
    geometry->getFrame()->setLocalMatrix(mapTransform(*placement));
    simulation->add(geometry.get());
    debugRenderRange(geometry.get(), range.start(), range.end());
}

QuarnToKynMapper::FreeDofOnJoint QuarnToKynMapper::freeDofOnJoint(
    const std::shared_ptr<Quarn::Physics3D::Interactions::Mate>& mate, bool rotational) const {
    const JointKind* kind = mate ? jointKindOf(*mate) : nullptr;
    if (kind == nullptr) {
        return {};
    }
    const auto dof = std::ranges::find_if(kind->free, [&](const FreeDof& free) { return free.rotational == rotational; });
    const auto* joint = dof == kind->free.end() ? nullptr : constraints.find(mate);
    if (joint == nullptr) {
        return {};
    }
    return {joint->get(), static_cast<std::size_t>(dof - kind->free.begin())};
}

template <class Model>
void QuarnToKynMapper::appendController(kyn::Constraint& joint, kyn::Angle::Type angleType, const Model& model) {
    using Controller = std::remove_pointer_t<decltype(builtIn(model, BuiltIns{}))>;
    auto* pair = joint.getAttachmentPair();
    const kyn::ref_ptr<kyn::Angle> angle = pair ? findAngleOfType(*pair, angleType) : nullptr;
    if (!angle) {
        SPDLOG_ERROR("Missing kyn::Angle for {}", model.getName());
        return;
    }
    kyn::ref_ptr<Controller> controller = kyn::make_ref<Controller>(kyn::ConstraintAngleBasedData(pair, angle.get()));
    joint.addSecondaryConstraint(mapName(model.getName()), controller.get());
    configure(*controller, model);
}

template <class Model>
void QuarnToKynMapper::mapOnJoint(const std::shared_ptr<Model>& model, const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                                  kyn::Angle::Type angleType, const std::string& key,
                                  const Quarn::Physics3D::System& system) {
    const bool rotational = angleType == kyn::Angle::ROTATIONAL;
    if (const auto [joint, dof] = freeDofOnJoint(findMateWithSameCharges(model), rotational); joint != nullptr) {
        // The joint's built-in controller of the model's kind: configured by the first model
        // object, an extra controller beside it for every later one.
        auto* controller = builtIn(*model, builtInsOf(*joint, dof));
        if (controller == nullptr) {
            return;
        }
        if (elementaryConstraints.contains(controller)) {
            appendController(*joint, angleType, *model);
        } else {
            configure(*controller, *model);
            elementaryConstraints.insert(controller);
        }
        return;
    }
    // No joint to act on: one of the controller's own, a hinge or a prismatic, whose rows carry
    // no force.
    const kyn::ref_ptr<kyn::Constraint> joint =
        rotational ? kyn::ref_ptr<kyn::Constraint>(mapInteraction<kyn::Hinge>(model, key, system).get())
                   : kyn::ref_ptr<kyn::Constraint>(mapInteraction<kyn::Prismatic>(model, key, system).get());
    joint->setForceRange(kyn::RangeReal(0, 0));
    joint->setName(mapName(model->getName()));
    if (auto* controller = builtIn(*model, builtInsOf(*joint, 0))) {
        configure(*controller, *model);
    }
    assembly->add(joint.get());
}

template <class Model>
void QuarnToKynMapper::mapController(const std::shared_ptr<Model>& model, const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                                     kyn::Angle::Type angleType, const std::string& key,
                                     const Quarn::Physics3D::System& system) {
    // A stiffness or damping that is refused (the spring a velocity motor holds at zero speed
    // with, when it does), or any other number of the object, maps nothing of it. A member
    // refused as a stiffness (a gain the spring takes) is not refused once more.
    if constexpr (std::is_base_of_v<RangeInteraction1DOF, Model> || std::is_base_of_v<SpringInteraction1DOF, Model>) {
        if (refusedStiffnessOrDamping(*model, "deformation", "damping")) {
            return;
        }
    } else if constexpr (std::is_base_of_v<VelocityMotor, Model>) {
        if (model->zero_speed_as_spring() &&
            refusedStiffnessOrDamping(*model, "zero_speed_spring_deformation", "zero_speed_spring_damping")) {
            return;
        }
    }
    if (refusedNumbers(*model)) {
        return;
    }
    mapOnJoint(model, assembly, angleType, key, system);
    if constexpr (std::is_base_of_v<RangeInteraction1DOF, Model>) {
        if (!debugTncPath.empty() && angleType == kyn::Angle::ROTATIONAL) {
            debugRenderRangeAtConnector(*model);
        }
    }
}

void QuarnToKynMapper::mapControllers(const Quarn::Physics3D::System& system,
                                      const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    const auto each = [&]<class Model>(kyn::Angle::Type type) {
        for (const auto& [name, model] : system.getEntries<Model>()) {
            mapController(model, assembly, type, name, system);
        }
    };
    each.operator()<RotationalVelocityMotor>(kyn::Angle::ROTATIONAL);
    each.operator()<TorqueMotor>(kyn::Angle::ROTATIONAL);
    for (const auto& [name, motor] : system.getEntries<Quarn::Physics1D::Interactions::RotationalVelocityMotor>()) {
        if (const auto constraint = map1DRotationalVelocityMotor(motor)) {
            assembly->add(constraint.get());
        }
    }
    each.operator()<LinearVelocityMotor>(kyn::Angle::TRANSLATIONAL);
    each.operator()<ForceMotor>(kyn::Angle::TRANSLATIONAL);
    each.operator()<RotationalRange>(kyn::Angle::ROTATIONAL);
    each.operator()<LinearRange>(kyn::Angle::TRANSLATIONAL);
    each.operator()<TorsionSpring>(kyn::Angle::ROTATIONAL);
    each.operator()<LinearSpring>(kyn::Angle::TRANSLATIONAL);
}

}  // namespace QuarnKyn
