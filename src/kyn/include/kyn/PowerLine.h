#pragma once

#include <limits>
#include <utility>
#include <vector>

#include "kyn/Constraint.h"
#include "kyn/Object.h"
#include "kyn/Simulation.h"

// The power line: one-dimensional units (shafts, rods, engines) joined by connectors (gears,
// differentials, torque converters) and by actuators to the joints of the rigid bodies. A
// rotational unit turns with one angle, a translational unit moves along one line; both are
// solved together with the bodies and joints of the simulation that holds their power line.

namespace kynPowerLine {

class Connector;
class Unit;

// Where a connector or unit is joined: 0 its input side, 1 its output side. Sides only record the
// topology; a unit is one rigid shaft.
enum Side { INPUT = 0, OUTPUT = 1 };

// A named part of a power line.
class SubGraph : public kyn::Object {};

// Loads on one unit for the coming step: torques on a rotational unit, forces on a translational
// one. Loads added in one step add up; the step uses them and clears them.
class PhysicalDimension : public kyn::Referenced {
public:
    void addLoad(double load) { load_ += load; }
    double getLoad() const { return load_; }
    void clearLoad() { load_ = 0; }

private:
    double load_ = 0;
};
class RotationalDimension : public PhysicalDimension {};
class TranslationalDimension : public PhysicalDimension {};

// One unit of a power line. A plain unit has no degree of freedom of its own; rotational and
// translational units move.
class Unit : public SubGraph {
public:
    // Joins the connector at its next free side (input first); false for null or one held already.
    bool connect(Connector* connector);
    // A rigid 1:1 coupling: the other unit turns (or moves) exactly with this one.
    bool connect(Unit* other);
    const std::vector<kyn::ref_ptr<Connector>>& getConnectors() const { return connectors_; }

private:
    friend class Connector;
    std::vector<kyn::ref_ptr<Connector>> connectors_;
};

// A unit that turns: inertia (default 1), angle and angular velocity.
class RotationalUnit : public Unit {
public:
    RotationalUnit() : dimension_(new RotationalDimension) {}
    virtual void setInertia(double inertia) { inertia_ = inertia; }
    virtual double getInertia() const { return inertia_; }
    double getAngle() const { return angle_; }
    double getAngularVelocity() const { return velocity_; }
    void setAngle(double angle) { angle_ = angle; }
    void setAngularVelocity(double velocity) { velocity_ = velocity; }
    RotationalDimension* getRotationalDimension() const { return dimension_.get(); }

private:
    double inertia_ = 1;
    double angle_ = 0, velocity_ = 0;
    kyn::ref_ptr<RotationalDimension> dimension_;
};

// A unit that moves along a line: mass (default 1), position and velocity.
class TranslationalUnit : public Unit {
public:
    TranslationalUnit() : dimension_(new TranslationalDimension) {}
    virtual void setMass(double mass) { mass_ = mass; }
    virtual double getMass() const { return mass_; }
    double getPosition() const { return position_; }
    double getVelocity() const { return velocity_; }
    void setPosition(double position) { position_ = position; }
    void setVelocity(double velocity) { velocity_ = velocity; }
    TranslationalDimension* getTranslationalDimension() const { return dimension_.get(); }

private:
    double mass_ = 1;
    double position_ = 0, velocity_ = 0;
    kyn::ref_ptr<TranslationalDimension> dimension_;
};

// The rows of a connector; row 0 carries what the connector transmits.
class ConnectorConstraint : public kyn::ElementaryConstraint {
public:
    explicit ConnectorConstraint(int rows = 1) : kyn::ElementaryConstraint(rows) {}
    using kyn::ElementaryConstraint::getCurrentForce;
    // What the connector transmitted in the last step (for a gear the torque on its output).
    double getCurrentForce() const { return getCurrentForce(0); }
};

// Joins units. A unit holds its connectors; a connector only watches its units, so the two never
// keep each other alive.
class Connector : public SubGraph {
public:
    struct Link {
        kyn::observer_ptr<Unit> unit;
        int unitSide;
    };
    Connector() : constraint_(new ConnectorConstraint) {}
    // Joins the unit at the connector's side (0 or 1); false for null, another side, or a unit
    // held at that side already.
    bool connect(int connectorSide, int unitSide, Unit* unit);
    // Joins the unit at side 0 while that side is empty, else at side 1; a unit held already
    // changes nothing.
    bool connect(Unit* unit);
    // Units joined at a side, in the order of joining (those gone are skipped).
    std::vector<Unit*> getUnits(int side) const;
    // The unit's own side at which it is joined at the connector's side; -1 when it is not
    // joined there (or is gone).
    int getUnitSide(int side, const Unit* unit) const;
    ConnectorConstraint* getConstraint() const { return constraint_.get(); }

protected:
    explicit Connector(int rows) : constraint_(new ConnectorConstraint(rows)) {}

private:
    std::vector<Link> sides_[2];
    kyn::ref_ptr<ConnectorConstraint> constraint_;
};

// A power line is an assembly that also holds units and sub-graphs, in the order of adding;
// connectors among the sub-graphs are listed again by getConnectors.
class PowerLine : public kynSDK::Assembly {
public:
    using kynSDK::Assembly::add;
    // A unit or sub-graph held already changes nothing.
    bool add(Unit* unit);
    bool add(SubGraph* subGraph);
    // The unit of that name, else null; the empty name finds nothing.
    Unit* getUnit(const kyn::Name& name) const;
    const std::vector<kyn::ref_ptr<Unit>>& getUnits() const { return units_; }
    const std::vector<kyn::ref_ptr<SubGraph>>& getSubGraphs() const { return subGraphs_; }
    const std::vector<kyn::ref_ptr<Connector>>& getConnectors() const { return connectors_; }

private:
    std::vector<kyn::ref_ptr<Unit>> units_;
    std::vector<kyn::ref_ptr<SubGraph>> subGraphs_;
    std::vector<kyn::ref_ptr<Connector>> connectors_;
};

// Its input shaft is the free angle of a rotational one-DOF joint (a hinge): whatever couples to
// the shaft couples to the joint, so the shaft turns exactly with it, and torques on the shaft act
// on the joint's bodies, equal and opposite. While the joint is simulated the shaft's angle and
// speed are the joint's and its own inertia adds nothing. The joint is watched, not held; without
// a usable joint (null, gone, disabled, of the other kind, or its bodies not simulated) the shaft
// is a plain unit.
class RotationalActuator : public RotationalUnit {
public:
    explicit RotationalActuator(kyn::Constraint1DOF* joint) : joint_(joint) {}
    RotationalUnit* getInputShaft() { return this; }
    kyn::Constraint1DOF* getConstraint() const { return joint_.get(); }

private:
    kyn::observer_ptr<kyn::Constraint1DOF> joint_;
};

// Its input rod is the free translation of a prismatic joint, as for the rotational actuator.
class TranslationalActuator : public TranslationalUnit {
public:
    explicit TranslationalActuator(kyn::Constraint1DOF* joint) : joint_(joint) {}
    TranslationalUnit* getInputRod() { return this; }
    kyn::Constraint1DOF* getConstraint() const { return joint_.get(); }

private:
    kyn::observer_ptr<kyn::Constraint1DOF> joint_;
};

}  // namespace kynPowerLine

namespace kynDriveTrain {

// A rotational unit that is a shaft of a drive train.
class Shaft : public kynPowerLine::RotationalUnit {};

// ω_input = ratio · ω_output in the same sense; the output receives ratio times the torque on
// the input. A plain gear couples speeds rigidly.
class Gear : public kynPowerLine::Connector {
public:
    explicit Gear(double ratio = 1) : ratio_(ratio) {}
    void setGearRatio(double ratio) { ratio_ = ratio; }
    double getGearRatio() const { return ratio_; }

protected:
    Gear(double ratio, int rows) : kynPowerLine::Connector(rows), ratio_(ratio) {}

private:
    double ratio_;
};

// A gear that slips: with viscous compliance c the speeds part by c times the torque.
class SlipGear : public Gear {
public:
    using Gear::Gear;
    void setViscousCompliance(double c) { compliance_ = c; }
    double getViscousCompliance() const { return compliance_; }

private:
    double compliance_ = 1e-10;
};

// A gear that keeps the angles in ratio (from where they stand when it first steps): the viscous
// compliance is the inverse stiffness of that coupling and the viscous damping its relaxation
// time, so 1/stiffness and damping/stiffness make a spring-damper gear.
class HolonomicGear : public SlipGear {
public:
    using SlipGear::SlipGear;
    void setViscousDamping(double damping) { damping_ = damping; }
    double getViscousDamping() const { return damping_; }

private:
    double damping_ = 2.0 / 60;
};

// Input at side 0, two outputs at side 1: ω_in = ratio · (ω1 + ω2)/2 with equal output torques.
// Locked, it also holds ω1 = ω2 up to the limited-slip torque (unbounded while unset).
class Differential : public Gear {
public:
    Differential() : Gear(1, 2) {}
    void setLock(bool lock) { lock_ = lock; }
    bool getLock() const { return lock_; }
    void setLimitedSlipTorque(double torque) { slipTorque_ = torque; }
    double getLimitedSlipTorque() const { return slipTorque_; }

private:
    bool lock_ = false;
    double slipTorque_ = std::numeric_limits<double>::infinity();
};

// A hydrodynamic coupling from side 0 (pump) to side 1 (turbine). With ν = ω_out/ω_in the pump
// torque is geometryFactor(ν)·ω_in·|ω_in| against the input, and the turbine torque
// efficiency(ν)·pump torque on the output. Tables are interpolated linearly and clamped at
// their ends; an empty table gives no torque.
class TorqueConverter : public kynPowerLine::Connector {
public:
    TorqueConverter();
    void clearEfficiencyTable() { efficiency_.clear(); }
    void clearGeometryFactorTable() { geometry_.clear(); }
    // Values are kept sorted by velocity ratio; a ratio given again replaces its value.
    void insertEfficiencyLookupValue(double velocityRatio, double multiplier);
    void insertGeometryFactorLookupValue(double velocityRatio, double factor);
    const std::vector<std::pair<double, double>>& getEfficiencyTable() const { return efficiency_; }
    const std::vector<std::pair<double, double>>& getGeometryFactorTable() const { return geometry_; }
    // Table lookups; 0 for an empty table.
    double getEfficiency(double velocityRatio) const;
    double getGeometryFactor(double velocityRatio) const;
    // Of the last step.
    double getPumpTorque() const { return pump_; }
    double getTurbineTorque() const { return turbine_; }
    // Pump and turbine torques for the given speeds, recorded as the last step's.
    void computeTorques(double inputSpeed, double outputSpeed);

private:
    std::vector<std::pair<double, double>> efficiency_, geometry_;
    double pump_ = 0, turbine_ = 0;
};

// Speeds in revolutions per minute as the model gives them.
struct CombustionEngineParameters {
    double displacementVolume = 0;
    double maxTorque = 0;
    double maxTorqueRPM = 0;
    double maxPower = 0;
    double maxPowerRPM = 0;
    double idleRPM = 0;
    double crankShaftInertia = 1;
};

// A rotational unit of the crank shaft's inertia that drives itself with throttle × torque(rpm).
// The full-throttle torque rises linearly from 0 at rest to the maximum torque at its speed; from
// there the power runs linearly up to the maximum power at its speed, and beyond it the torque
// falls linearly to 0 at the cut-off, 1.25 × the maximum-power speed. So the power peaks at the
// maximum-power speed whenever the maximum power is at least the power at the maximum torque.
// The torque is 0 at and below rest and above the cut-off; unusable parameters (negative, not
// finite, speeds out of order) give none. A new engine turns at its idle speed.
class CombustionEngine : public kynPowerLine::RotationalUnit {
public:
    explicit CombustionEngine(const CombustionEngineParameters& parameters = {});
    const CombustionEngineParameters& getParameters() const { return parameters_; }
    void setEnable(bool enable) { enable_ = enable; }
    bool getEnable() const { return enable_; }
    // Kept as given; the torque uses it clamped to [0, 1] (NaN as 0).
    void setThrottle(double throttle) { throttle_ = throttle; }
    double getThrottle() const { return throttle_; }
    // Full-throttle torque at an angular velocity in rad/s.
    double getMaxTorqueAt(double angularVelocity) const;
    // The torque the engine gives at its current speed and throttle, 0 when disabled.
    double getOutputTorque() const;

private:
    CombustionEngineParameters parameters_;
    bool enable_ = true;
    double throttle_ = 0;
};

// Drives a rotational unit towards the target velocity with a torque within the force range.
// It is a constraint of an assembly, found by name like the joints.
class VelocityConstraint : public kyn::Constraint {
public:
    explicit VelocityConstraint(kynPowerLine::RotationalUnit* unit);
    kyn::ConstraintKind getKind() const override { return kyn::ConstraintKind::PowerLineVelocity; }
    kynPowerLine::RotationalUnit* getUnit() const { return unit_.get(); }
    void setTargetVelocity(double velocity) { target_ = velocity; }
    double getTargetVelocity() const { return target_; }
    // The torque on the unit in the last step.
    double getCurrentTorque() const { return getElementaryConstraint(0)->getCurrentForce(0); }

private:
    kyn::ref_ptr<kynPowerLine::RotationalUnit> unit_;
    double target_ = 0;
};

}  // namespace kynDriveTrain

