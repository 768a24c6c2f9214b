#pragma once

#include "kyn/kyn.h"

namespace QuarnKyn {

// Switches a six-degree-of-freedom suction cup between its two joints before every step: while
// the gripper's pump runs and the cup's leakage area is below 1e-5 the cup grips (the grip joint
// on, the rest joint off), otherwise it rests (the reverse). Nothing is kept but the objects to
// read and switch, all observed only: an object that is gone is never used, a cup or vacuum
// system that is gone counts as not gripping, and a joint that is gone is left alone while the
// other is still switched.
class SuctionCupStateToggler : public kynSDK::StepEventListener {
public:
    // Below this leakage area (m²) the cup grips.
    static constexpr double GripLeakageArea = 1e-5;

    SuctionCupStateToggler(kynModel::SuctionCup* suctionCup, kyn::Frame* firstFrame, kyn::Frame* secondFrame,
                           kyn::Constraint* gripConstraint, kyn::Constraint* restConstraint,
                           kynModel::VacuumSystem* vacuumSystem);

    void pre(const kyn::TimeStamp& time) override;
    // Whether the cup grips now, from the pump and the leakage area of the last step.
    bool grips() const;

private:
    kyn::observer_ptr<kynModel::SuctionCup> suctionCup_;
    kyn::observer_ptr<kyn::Frame> firstFrame_;
    kyn::observer_ptr<kyn::Frame> secondFrame_;
    kyn::observer_ptr<kyn::Constraint> gripConstraint_;
    kyn::observer_ptr<kyn::Constraint> restConstraint_;
    kyn::observer_ptr<kynModel::VacuumSystem> vacuumSystem_;
};

}  // namespace QuarnKyn
