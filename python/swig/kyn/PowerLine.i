// The power line: units, connectors, actuators on joints, and the drive-train parts.

namespace kynPowerLine {

enum Side { INPUT = 0, OUTPUT = 1 };

%nodefaultctor SubGraph;
class SubGraph : public kyn::Object {};

%nodefaultctor PhysicalDimension;
class PhysicalDimension : public kyn::Referenced {
public:
    void addLoad(double load);
    double getLoad() const;
    void clearLoad();
};
%nodefaultctor RotationalDimension;
class RotationalDimension : public kynPowerLine::PhysicalDimension {};
%nodefaultctor TranslationalDimension;
class TranslationalDimension : public kynPowerLine::PhysicalDimension {};

class Unit : public kynPowerLine::SubGraph {
public:
    Unit();
    bool connect(kynPowerLine::Connector* connector);
    bool connect(kynPowerLine::Unit* other);
    const std::vector<kyn::ref_ptr<kynPowerLine::Connector>>& getConnectors() const;
};

class RotationalUnit : public kynPowerLine::Unit {
public:
    RotationalUnit();
    virtual void setInertia(double inertia);
    virtual double getInertia() const;
    double getAngle() const;
    double getAngularVelocity() const;
    void setAngle(double angle);
    void setAngularVelocity(double velocity);
    kynPowerLine::RotationalDimension* getRotationalDimension() const;
};

class TranslationalUnit : public kynPowerLine::Unit {
public:
    TranslationalUnit();
    virtual void setMass(double mass);
    virtual double getMass() const;
    double getPosition() const;
    double getVelocity() const;
    void setPosition(double position);
    void setVelocity(double velocity);
    kynPowerLine::TranslationalDimension* getTranslationalDimension() const;
};

class ConnectorConstraint : public kyn::ElementaryConstraint {
public:
    explicit ConnectorConstraint(int rows = 1);
    double getCurrentForce() const;
};

class Connector : public kynPowerLine::SubGraph {
public:
    Connector();
    bool connect(int connectorSide, int unitSide, kynPowerLine::Unit* unit);
    bool connect(kynPowerLine::Unit* unit);
    std::vector<kynPowerLine::Unit*> getUnits(int side) const;
    kynPowerLine::ConnectorConstraint* getConstraint() const;
};

class PowerLine : public kynSDK::Assembly {
public:
    using kynSDK::Assembly::add;
    PowerLine();
    bool add(kynPowerLine::Unit* unit);
    bool add(kynPowerLine::SubGraph* subGraph);
    kynPowerLine::Unit* getUnit(const kyn::Name& name) const;
    const std::vector<kyn::ref_ptr<kynPowerLine::Unit>>& getUnits() const;
    const std::vector<kyn::ref_ptr<kynPowerLine::SubGraph>>& getSubGraphs() const;
    const std::vector<kyn::ref_ptr<kynPowerLine::Connector>>& getConnectors() const;
};

class RotationalActuator : public kynPowerLine::RotationalUnit {
public:
    explicit RotationalActuator(kyn::Constraint1DOF* joint);
    kynPowerLine::RotationalUnit* getInputShaft();
    kyn::Constraint1DOF* getConstraint() const;
};

class TranslationalActuator : public kynPowerLine::TranslationalUnit {
public:
    explicit TranslationalActuator(kyn::Constraint1DOF* joint);
    kynPowerLine::TranslationalUnit* getInputRod();
    kyn::Constraint1DOF* getConstraint() const;
};

}  // namespace kynPowerLine

namespace kynDriveTrain {

class Shaft : public kynPowerLine::RotationalUnit {
public:
    Shaft();
};

class Gear : public kynPowerLine::Connector {
public:
    explicit Gear(double ratio = 1);
    void setGearRatio(double ratio);
    double getGearRatio() const;
};

class SlipGear : public kynDriveTrain::Gear {
public:
    explicit SlipGear(double ratio = 1);
    void setViscousCompliance(double c);
    double getViscousCompliance() const;
};

class HolonomicGear : public kynDriveTrain::SlipGear {
public:
    explicit HolonomicGear(double ratio = 1);
    void setViscousDamping(double damping);
    double getViscousDamping() const;
};

class Differential : public kynDriveTrain::Gear {
public:
    Differential();
    void setLock(bool lock);
    bool getLock() const;
    void setLimitedSlipTorque(double torque);
    double getLimitedSlipTorque() const;
};

class TorqueConverter : public kynPowerLine::Connector {
public:
    TorqueConverter();
    void clearEfficiencyTable();
    void clearGeometryFactorTable();
    void insertEfficiencyLookupValue(double velocityRatio, double multiplier);
    void insertGeometryFactorLookupValue(double velocityRatio, double factor);
    double getEfficiency(double velocityRatio) const;
    double getGeometryFactor(double velocityRatio) const;
    double getPumpTorque() const;
    double getTurbineTorque() const;
};

struct CombustionEngineParameters {
    double displacementVolume;
    double maxTorque;
    double maxTorqueRPM;
    double maxPower;
    double maxPowerRPM;
    double idleRPM;
    double crankShaftInertia;
};

class CombustionEngine : public kynPowerLine::RotationalUnit {
public:
    explicit CombustionEngine(const kynDriveTrain::CombustionEngineParameters& parameters = {});
    const kynDriveTrain::CombustionEngineParameters& getParameters() const;
    void setEnable(bool enable);
    bool getEnable() const;
    void setThrottle(double throttle);
    double getThrottle() const;
    double getMaxTorqueAt(double angularVelocity) const;
    double getOutputTorque() const;
};

class VelocityConstraint : public kyn::Constraint {
public:
    explicit VelocityConstraint(kynPowerLine::RotationalUnit* unit);
    kynPowerLine::RotationalUnit* getUnit() const;
    void setTargetVelocity(double velocity);
    double getTargetVelocity() const;
    double getCurrentTorque() const;
};

}  // namespace kynDriveTrain
