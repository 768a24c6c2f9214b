// The one-dimensional drive train on the power line: rotational bodies become units (shafts),
// gears, differentials and torque converters connectors between them, a combustion engine a unit
// that drives its shaft, a one-dimensional velocity motor a velocity constraint on a unit, and
// actuators couple shafts to the hinges and prismatics of the rigid bodies. Everything made is
// named after its model object: the signal exchange finds units, connectors and constraints by
// these names.
#include <algorithm>
#include <exception>

#include <spdlog/spdlog.h>

#include "bundles/DriveTrain/CombustionEngine.h"
#include "bundles/DriveTrain/Differential.h"
#include "bundles/DriveTrain/EmpiricalTorqueConverter.h"
#include "bundles/DriveTrain/Gear.h"
#include "bundles/DriveTrain/HingeActuator.h"
#include "bundles/DriveTrain/PrismaticActuator.h"
#include "bundles/DriveTrain/Shaft.h"
#include "bundles/DriveTrain/TorqueLimitedSlipDifferential.h"
#include "bundles/DriveTrain/VelocityRatioGeometryFactorPair.h"
#include "bundles/DriveTrain/VelocityRatioTorqueMultiplicationPair.h"
#include "bundles/Physics/Charges/Charge.h"
#include "bundles/Physics1D/Bodies/Inertia.h"
#include "bundles/Physics1D/Bodies/RotationalBody.h"
#include "bundles/Physics1D/Charges/MateConnector.h"
#include "bundles/Physics1D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Prismatic.h"
#include "bundles/Physics3D/System.h"
#include "quarn/lang/Annotation.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

using Connector1D = Quarn::Physics1D::Charges::MateConnector;
using Quarn::DriveTrain::Shaft;

// The inertia of an actuator's input shaft (or mass of its input rod) unless annotated.
constexpr double kDefaultActuatorInertia = 0.0001;
constexpr const char* kActuatorInertiaAnnotation = "kyn_actuator_internal_inertia";

// The connector at `index` of a list of connectors; null when the list is shorter.
template <class Charge>
std::shared_ptr<Connector1D> connectorAt(const std::vector<std::shared_ptr<Charge>>& charges, std::size_t index) {
    return index < charges.size() ? std::dynamic_pointer_cast<Connector1D>(charges[index]) : nullptr;
}

// The side of its shaft a connector stands for: the shaft's own input connector is its input
// side, any other its output side.
int shaftSide(const Shaft& shaft, const Connector1D& connector) {
    return shaft.input().get() == &connector ? kynPowerLine::INPUT : kynPowerLine::OUTPUT;
}

// The value of the actuator's internal-inertia annotation: exactly one, and a number a double
// holds; the default otherwise.
double actuatorInertia(const Quarn::Core::Object& actuator) {
    const auto annotations = actuator.findAnnotations(kActuatorInertiaAnnotation);
    if (annotations.size() != 1 || !annotations.front()->isNumber()) {
        return kDefaultActuatorInertia;
    }
    try {
        return annotations.front()->asReal();
    } catch (const std::exception&) {
        return kDefaultActuatorInertia;  // a number the lexeme cannot hold as a double (1e999)
    }
}

// A connector on a mapped DriveTrain shaft: the shaft, its side and its unit.
struct ShaftLink {
    std::shared_ptr<Shaft> shaft;
    int side = kynPowerLine::INPUT;
    kyn::ref_ptr<kynPowerLine::Unit> unit;
};

}  // namespace

kyn::ref_ptr<kynPowerLine::Unit> QuarnToKynMapper::unitOfConnector(
    const std::shared_ptr<Connector1D>& connector) const {
    const std::shared_ptr<Quarn::Core::Object> owner = connector ? connector->getOwner() : nullptr;
    const auto* unit = owner ? units.find(owner) : nullptr;
    return unit ? *unit : nullptr;
}

kyn::ref_ptr<kynPowerLine::RotationalUnit> QuarnToKynMapper::mapRotationalBody(
    const std::shared_ptr<Quarn::Physics1D::Bodies::RotationalBody>& body) {
    kyn::ref_ptr<kynPowerLine::RotationalUnit> unit;
    if (std::dynamic_pointer_cast<Shaft>(body)) {
        unit = new kynDriveTrain::Shaft;
    } else {
        unit = new kynPowerLine::RotationalUnit;
    }
    unit->setName(mapName(body->getName()));
    if (const auto inertia = body->inertia()) {
        unit->setInertia(inertia->inertia());
    }
    return unit;
}

kyn::ref_ptr<kynDriveTrain::HolonomicGear> QuarnToKynMapper::mapGear(
    const std::shared_ptr<Quarn::DriveTrain::Gear>& gear, const std::string& key,
    const Quarn::Physics3D::System& system) {
    kyn::ref_ptr<kynDriveTrain::HolonomicGear> made = kyn::make_ref<kynDriveTrain::HolonomicGear>();
    made->setGearRatio(gear->ratio());
    made->setViscousDamping(gear->damping() / gear->stiffness());
    made->setViscousCompliance(1.0 / gear->stiffness());
    const auto charges = gear->charges();
    std::vector<kyn::ref_ptr<kynPowerLine::Unit>> joined;
    for (std::size_t i = 0; i < 2; ++i) {
        if (auto unit = unitOfConnector(connectorAt(charges, i))) {
            joined.push_back(unit);
        }
    }
    if (joined.empty()) {
        reportErrorFromKey(key, MissingBodyConnector, system);
    }
    // Units first, so that the first connector's unit is at the gear's input side.
    for (const auto& unit : joined) {
        unit->connect(made.get());
    }
    for (const auto& unit : joined) {
        made->connect(unit.get());
    }
    made->setName(mapName(gear->getName()));
    return made;
}

namespace {

// The shaft links of the first `count` connectors; empty when any of them is not on a DriveTrain
// shaft that has a unit.
template <class Lookup>
std::vector<ShaftLink> shaftLinks(const std::vector<std::shared_ptr<Connector1D>>& charges, std::size_t count,
                                  Lookup unitOf) {
    std::vector<ShaftLink> links;
    for (std::size_t i = 0; i < count; ++i) {
        const auto connector = connectorAt(charges, i);
        const auto shaft = connector ? std::dynamic_pointer_cast<Shaft>(connector->getOwner()) : nullptr;
        auto unit = shaft ? unitOf(connector) : nullptr;
        if (!unit) {
            return {};
        }
        links.push_back({shaft, shaftSide(*shaft, *connector), unit});
    }
    return links;
}

}  // namespace

kyn::ref_ptr<kynDriveTrain::Differential> QuarnToKynMapper::mapDifferential(
    const std::shared_ptr<Quarn::DriveTrain::Differential>& differential, const std::string& key,
    const Quarn::Physics3D::System& system) {
    kyn::ref_ptr<kynDriveTrain::Differential> made = kyn::make_ref<kynDriveTrain::Differential>();
    if (const auto limited = std::dynamic_pointer_cast<Quarn::DriveTrain::TorqueLimitedSlipDifferential>(
            differential)) {
        made->setLock(true);
        made->setLimitedSlipTorque(limited->breakaway_torque());
    }
    made->setGearRatio(differential->gear_ratio());
    const auto links = shaftLinks(differential->charges(), 3, [this](const auto& c) { return unitOfConnector(c); });
    if (links.empty()) {
        reportErrorFromKey(key, MissingBodyConnector, system);
    } else {
        // The drive shaft at the input side, both axles at the output side.
        made->connect(kynPowerLine::INPUT, links[0].side, links[0].unit.get());
        made->connect(kynPowerLine::OUTPUT, links[1].side, links[1].unit.get());
        made->connect(kynPowerLine::OUTPUT, links[2].side, links[2].unit.get());
    }
    made->setName(mapName(differential->getName()));
    return made;
}

kyn::ref_ptr<kynDriveTrain::TorqueConverter> QuarnToKynMapper::mapTorqueConverter(
    const std::shared_ptr<Quarn::DriveTrain::EmpiricalTorqueConverter>& converter, const std::string& key,
    const Quarn::Physics3D::System& system) {
    kyn::ref_ptr<kynDriveTrain::TorqueConverter> made = kyn::make_ref<kynDriveTrain::TorqueConverter>();
    made->clearEfficiencyTable();
    made->clearGeometryFactorTable();
    for (const auto& pair : converter->velocity_ratio_geometry_factor_list()) {
        if (pair) {
            made->insertGeometryFactorLookupValue(pair->velocity_ratio(), pair->geometry_factor());
        }
    }
    for (const auto& pair : converter->velocity_ratio_torque_multiplier_list()) {
        if (pair) {
            made->insertEfficiencyLookupValue(pair->velocity_ratio(), pair->multiplier());
        }
    }
    const auto links = shaftLinks(converter->charges(), 2, [this](const auto& c) { return unitOfConnector(c); });
    if (links.empty()) {
        reportErrorFromKey(key, MissingBodyConnector, system);
    } else {
        made->connect(kynPowerLine::INPUT, links[0].side, links[0].unit.get());
        made->connect(kynPowerLine::OUTPUT, links[1].side, links[1].unit.get());
    }
    made->setName(mapName(converter->getName()));
    return made;
}

kyn::ref_ptr<kynDriveTrain::CombustionEngine> QuarnToKynMapper::mapCombustionEngine(
    const std::shared_ptr<Quarn::DriveTrain::CombustionEngine>& engine, const std::string& key,
    const Quarn::Physics3D::System& system) {
    const kynDriveTrain::CombustionEngineParameters parameters{
        engine->displacement_volume(), engine->max_torque(), engine->max_torque_RPM(),      engine->max_power(),
        engine->max_power_RPM(),       engine->idle_RPM(),   engine->crank_shaft_inertia(),
    };
    kyn::ref_ptr<kynDriveTrain::CombustionEngine> made = kyn::make_ref<kynDriveTrain::CombustionEngine>(parameters);
    made->setEnable(true);
    made->setThrottle(engine->initial_throttle());
    // The engine's own gear: held by its links with the engine and the shaft, in no power line.
    kyn::ref_ptr<kynDriveTrain::Gear> gear = kyn::make_ref<kynDriveTrain::Gear>(1.0);
    gear->connect(kynPowerLine::INPUT, kynPowerLine::OUTPUT, made.get());
    const auto charges = engine->charges();
    const auto links = shaftLinks(std::vector<std::shared_ptr<Connector1D>>{connectorAt(charges, 0)}, 1,
                                  [this](const auto& c) { return unitOfConnector(c); });
    if (links.empty()) {
        reportErrorFromKey(key, MissingBodyConnector, system);
    } else {
        // Always the shaft's input side, whichever of its connectors the engine names.
        gear->connect(kynPowerLine::OUTPUT, kynPowerLine::INPUT, links[0].unit.get());
    }
    made->setName(mapName(engine->getName()));
    return made;
}

kyn::ref_ptr<kynDriveTrain::VelocityConstraint> QuarnToKynMapper::map1DRotationalVelocityMotor(
    const std::shared_ptr<Quarn::Physics1D::Interactions::RotationalVelocityMotor>& motor) {
    const auto unit = unitOfConnector(connectorAt(motor->charges(), 0));
    auto* rotational = dynamic_cast<kynPowerLine::RotationalUnit*>(unit.get());
    if (refusedNumbers(*motor) || rotational == nullptr) {
        return nullptr;
    }
    kyn::ref_ptr<kynDriveTrain::VelocityConstraint> made = kyn::make_ref<kynDriveTrain::VelocityConstraint>(rotational);
    made->setForceRange(kyn::RangeReal(std::min(motor->min_effort(), motor->max_effort()),
                                       std::max(motor->min_effort(), motor->max_effort())));
    made->setName(mapName(motor->getName()));
    made->setTargetVelocity(motor->desired_speed());
    return made;
}

void QuarnToKynMapper::mapDriveTrainUnits(const Quarn::Physics3D::System& system) {
    for (const auto& [name, gear] : system.getEntries<Quarn::DriveTrain::Gear>()) {
        powerLine->add(static_cast<kynPowerLine::SubGraph*>(mapGear(gear, name, system).get()));
    }
    for (const auto& [name, differential] : system.getEntries<Quarn::DriveTrain::Differential>()) {
        powerLine->add(static_cast<kynPowerLine::SubGraph*>(mapDifferential(differential, name, system).get()));
    }
    for (const auto& [name, converter] : system.getEntries<Quarn::DriveTrain::EmpiricalTorqueConverter>()) {
        powerLine->add(static_cast<kynPowerLine::SubGraph*>(mapTorqueConverter(converter, name, system).get()));
    }
    for (const auto& [name, engine] : system.getEntries<Quarn::DriveTrain::CombustionEngine>()) {
        powerLine->add(static_cast<kynPowerLine::Unit*>(mapCombustionEngine(engine, name, system).get()));
    }
}

void QuarnToKynMapper::mapActuators() {
    for (const auto& [model, unused] : actuators) {
        const auto* actuator = dynamic_cast<const Quarn::DriveTrain::Actuator*>(model.get());
        if (actuator == nullptr) {
            continue;
        }
        // A hinge actuator drives the layer hinge of its mate (a slack hinge too), a prismatic
        // actuator the layer prismatic: the power-line unit needs that layer class.
        const auto* hingeActuator = dynamic_cast<const Quarn::DriveTrain::HingeActuator*>(actuator);
        const auto* prismaticActuator = dynamic_cast<const Quarn::DriveTrain::PrismaticActuator*>(actuator);
        std::shared_ptr<Quarn::Core::Object> mate;
        if (hingeActuator != nullptr) {
            mate = hingeActuator->mate_3d();
        } else if (prismaticActuator != nullptr) {
            mate = prismaticActuator->mate_3d();
        }
        const auto* joint = mate ? constraints.find(mate) : nullptr;
        if (joint == nullptr || !*joint) {
            SPDLOG_ERROR("Missing interaction for actuator: {}", actuator->getName());
            continue;
        }
        kyn::ref_ptr<kynPowerLine::Unit> made;
        const double inertia = actuatorInertia(*actuator);
        if (hingeActuator != nullptr) {
            if (auto* hinge = dynamic_cast<kyn::Hinge*>(joint->get())) {
                const auto rotational = kyn::make_ref<kynPowerLine::RotationalActuator>(hinge);
                rotational->getInputShaft()->setInertia(inertia);
                made = rotational;
            }
        } else if (auto* prismatic = dynamic_cast<kyn::Prismatic*>(joint->get())) {
            const auto translational = kyn::make_ref<kynPowerLine::TranslationalActuator>(prismatic);
            translational->getInputRod()->setMass(inertia);
            made = translational;
        }
        if (!made) {
            SPDLOG_ERROR("Actuator {} needs a hinge or prismatic joint of its kind: nothing made", actuator->getName());
            continue;
        }
        made->setName(mapName(actuator->getName()));
        powerLine->add(made.get());
        // Not given: none, or the bundle's default connector, which the actuator itself holds.
        const auto connector = actuator->connector_1d();
        const std::shared_ptr<Quarn::Core::Object> owner = connector ? connector->getOwner() : nullptr;
        if (!connector || owner.get() == actuator) {
            continue;
        }
        if (!owner) {
            SPDLOG_ERROR("Connector {} of actuator {} belongs to no body: nothing drives the actuator",
                         connector->getName(), actuator->getName());
            continue;
        }
        const auto unit = unitOfConnector(connector);
        if (!unit) {
            SPDLOG_ERROR("Missing interaction for actuator: {}", owner->getName());
            continue;
        }
        unit->connect(made.get());
    }
}

}  // namespace QuarnKyn
