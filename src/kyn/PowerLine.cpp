/*
 * Builds the graph of units and connectors that makes up a power line, and computes the torques of
 * its converters and engines. Links are stored on the connector by side, and the unit keeps a list
 * of its connectors, so the graph can be walked from either end. Torques come from lookup tables
 * or a piecewise curve, and unusable numbers yield zero torque. The solver reads these links and
 * torques at each step.
 */
#include "kyn/PowerLine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ListUtil.h"

namespace kynPowerLine {

using kyn::detail::addOnce;

bool PowerLine::add(Unit* unit) { return kyn::detail::addHeld(*this, units_, unit); }

bool PowerLine::add(SubGraph* subGraph)
{
    // Units are routed to their own list and never reach subGraphs_. A connector is entered twice,
    // in subGraphs_ and in connectors_, and the latter is reached only after addOnce has ruled out
    // a duplicate.
    if (auto* unit = dynamic_cast<Unit*>(subGraph))
        return add(unit);
    if (!addOnce(subGraphs_, subGraph))
        return false;
    if (auto* connector = dynamic_cast<Connector*>(subGraph))
        connectors_.push_back(connector);
    kyn::detail::touchParts(*this);
    return true;
}

Unit* PowerLine::getUnit(const kyn::Name& name) const { return kyn::detail::findByName(units_, name); }

bool Unit::connect(Connector* connector) { return connector && connector->connect(this); }

bool Unit::connect(Unit* other)
{
    if (!other || other == this)
        return false;
    // The new gear has ratio 1. Its input side takes this unit's output and its output side takes
    // the other unit's input, so the call has a direction: a->connect(b) puts a on the input.
    kyn::ref_ptr<kynDriveTrain::HolonomicGear> coupling = kyn::make_ref<kynDriveTrain::HolonomicGear>(1);
    return coupling->connect(INPUT, OUTPUT, this) && coupling->connect(OUTPUT, INPUT, other);
}

// Refuses a null unit, an unknown connector side and a unit already on that side. The same unit
// may still be linked on the opposite side, which is why the unit's own list is filled through
// addOnce.
bool Connector::connect(int connectorSide, int unitSide, Unit* unit)
{
    if (!unit || (connectorSide != INPUT && connectorSide != OUTPUT))
        return false;
    auto& links = sides_[connectorSide];
    if (std::any_of(links.begin(), links.end(), [unit](const Link& l) { return l.unit.get() == unit; }))
        return false;
    links.push_back({unit, unitSide});
    addOnce(unit->connectors_, this);
    kyn::detail::touchParts(*this);
    kyn::detail::touchParts(*unit);
    return true;
}

// Unlike the overload with sides, this one refuses a unit found on either side. The first unit
// goes to the input and later ones to the output, so three calls on a differential give one input
// and two outputs. An input whose units have all been destroyed counts as free again.
bool Connector::connect(Unit* unit)
{
    for (const auto& side : sides_)
        for (const Link& l : side)
            if (l.unit.get() == unit)
                return false;
    bool inputFree = std::none_of(sides_[INPUT].begin(), sides_[INPUT].end(), [](const Link& l) { return l.unit.valid(); });
    return connect(inputFree ? INPUT : OUTPUT, INPUT, unit);
}

std::vector<Unit*> Connector::getUnits(int side) const
{
    std::vector<Unit*> units;
    // Links to destroyed units are skipped, so a position in the result need not match the
    // position in the link list.
    if (side == INPUT || side == OUTPUT)
        for (const Link& l : sides_[side])
            if (Unit* u = l.unit.get())
                units.push_back(u);
    return units;
}

int Connector::getUnitSide(int side, const Unit* unit) const
{
    if (unit && (side == INPUT || side == OUTPUT))
        for (const Link& l : sides_[side])
            if (l.unit.get() == unit)
                return l.unitSide;
    return -1;
}

}  // namespace kynPowerLine

namespace kynDriveTrain {

namespace {

// Keeps the table ascending in x with distinct keys, which lookup relies on for its search and its
// division; an equal x overwrites the old value. Callers keep NaN out because it would break the
// ordering.
void insertSorted(std::vector<std::pair<double, double>>& table, double x, double y)
{
    auto at = std::lower_bound(table.begin(), table.end(), x, [](const auto& e, double v) { return e.first < v; });
    if (at != table.end() && at->first == x)
        at->second = y;
    else
        table.insert(at, {x, y});
}

// Linear interpolation, clamped at the ends; 0 for an empty table or a NaN argument.
double lookup(const std::vector<std::pair<double, double>>& table, double x)
{
    if (table.empty() || std::isnan(x))
        return 0;
    if (x <= table.front().first)
        return table.front().second;
    if (x >= table.back().first)
        return table.back().second;
    // Here x lies strictly between the first and last keys, so hi has a predecessor and the
    // divisor is not zero. With entries (0, 2) and (1, 1), x = 0.25 gives 1.75.
    auto hi = std::lower_bound(table.begin(), table.end(), x, [](const auto& e, double v) { return e.first < v; });
    auto lo = hi - 1;
    double t = (x - lo->first) / (hi->first - lo->first);
    return lo->second + t * (hi->second - lo->second);
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

TorqueConverter::TorqueConverter() = default;

void TorqueConverter::insertEfficiencyLookupValue(double velocityRatio, double multiplier)
{
    if (!std::isnan(velocityRatio))
        insertSorted(efficiency_, velocityRatio, multiplier);
}

void TorqueConverter::insertGeometryFactorLookupValue(double velocityRatio, double factor)
{
    if (!std::isnan(velocityRatio))
        insertSorted(geometry_, velocityRatio, factor);
}

double TorqueConverter::getEfficiency(double velocityRatio) const { return lookup(efficiency_, velocityRatio); }
double TorqueConverter::getGeometryFactor(double velocityRatio) const { return lookup(geometry_, velocityRatio); }

void TorqueConverter::computeTorques(double inputSpeed, double outputSpeed)
{
    // A standing input takes ratio 0 instead of dividing by zero, and its pump torque is then 0 as
    // well.
    double ratio = inputSpeed != 0 ? outputSpeed / inputSpeed : 0.0;
    // Multiplying by the absolute speed keeps the sign of a quadratic term: factor 0.5 at speed
    // -10 gives -50, and a multiplier of 2 makes the turbine torque -100.
    pump_ = finiteOrZero(getGeometryFactor(ratio) * inputSpeed * std::abs(inputSpeed));
    turbine_ = finiteOrZero(getEfficiency(ratio) * pump_);
}

CombustionEngine::CombustionEngine(const CombustionEngineParameters& parameters) : parameters_(parameters)
{
    setInertia(parameters.crankShaftInertia);
    // A new engine runs at its idle speed: the torque curve is 0 at rest.
    const double idle = parameters.idleRPM * 2 * std::numbers::pi / 60;
    if (std::isfinite(idle) && idle > 0)
        setAngularVelocity(idle);
}

// The curve rises linearly to the maximum torque, follows a linear power ramp up to maxPowerRPM,
// then falls linearly to 0 at 1.25 times that speed; neighbouring pieces meet at the same value.
// With 200 at 2000 rpm, 1000 rpm gives 100. With maxPowerRPM 4000 the cut-off is 5000, and 4500
// rpm gives half the torque of 4000.
double CombustionEngine::getMaxTorqueAt(double angularVelocity) const
{
    const auto& p = parameters_;
    const double perRpm = 2 * std::numbers::pi / 60;
    const double rpm = angularVelocity / perRpm;
    auto usable = [](double v) { return std::isfinite(v) && v >= 0; };
    // The negated comparisons also reject NaN, and the strict ordering of the two speeds keeps the
    // divisions below away from zero.
    if (!usable(p.maxTorque) || !usable(p.maxPower) || !(p.maxTorqueRPM > 0) || !(p.maxPowerRPM > p.maxTorqueRPM) ||
        !std::isfinite(p.maxPowerRPM) || !(rpm > 0))
        return 0;
    const double omega = rpm * perRpm;
    const double cutOff = 1.25 * p.maxPowerRPM;
    if (rpm <= p.maxTorqueRPM)
        return p.maxTorque * rpm / p.maxTorqueRPM;
    if (rpm <= p.maxPowerRPM) {
        // The power runs linearly from its value at the maximum torque up to the maximum power.
        const double powerAtTorque = p.maxTorque * p.maxTorqueRPM * perRpm;
        const double t = (rpm - p.maxTorqueRPM) / (p.maxPowerRPM - p.maxTorqueRPM);
        return (powerAtTorque + t * (p.maxPower - powerAtTorque)) / omega;
    }
    if (rpm < cutOff)
        return p.maxPower / (p.maxPowerRPM * perRpm) * (cutOff - rpm) / (cutOff - p.maxPowerRPM);
    return 0;
}

double CombustionEngine::getOutputTorque() const
{
    if (!enable_)
        return 0;
    // A NaN throttle counts as closed.
    double throttle = std::isnan(throttle_) ? 0.0 : std::clamp(throttle_, 0.0, 1.0);
    return throttle * getMaxTorqueAt(getAngularVelocity());
}

VelocityConstraint::VelocityConstraint(kynPowerLine::RotationalUnit* unit)
    : kyn::Constraint(nullptr, nullptr, nullptr, nullptr), unit_(unit)
{
    // The base gets no bodies or attachments because the constraint acts on unit_; the solver
    // takes row 0 of this element and builds the coupling itself.
    addElementary({{true, 2}});
}

}  // namespace kynDriveTrain
