/*
 * Keeps one of a suction cup's two joints enabled: before a step, pre() asks grips() and gives the
 * answer to the grip joint and its opposite to the rest joint.
 */
#include "quarnkyn/SuctionCupStateToggler.h"

namespace QuarnKyn {

SuctionCupStateToggler::SuctionCupStateToggler(kynModel::SuctionCup* suctionCup, kyn::Frame* firstFrame,
                                               kyn::Frame* secondFrame, kyn::Constraint* gripConstraint,
                                               kyn::Constraint* restConstraint, kynModel::VacuumSystem* vacuumSystem)
    : kynSDK::StepEventListener(PRE_STEP | POST_STEP),
      suctionCup_(suctionCup),
      firstFrame_(firstFrame),
      secondFrame_(secondFrame),
      gripConstraint_(gripConstraint),
      restConstraint_(restConstraint),
      vacuumSystem_(vacuumSystem) {
    // The base class is given both step events, and this narrows them to the pre-step one, the
    // only callback overridden here.
    setMask(PRE_STEP);
}

bool SuctionCupStateToggler::grips() const {
    const kynModel::VacuumSystem* vacuum = vacuumSystem_.get();
    const kynModel::SuctionCup* cup = suctionCup_.get();
    // A NaN leakage area is not below the threshold: not gripping.
    return vacuum != nullptr && vacuum->getEnablePump() && cup != nullptr &&
           cup->getCurrentLeakageArea() < GripLeakageArea;
}

void SuctionCupStateToggler::pre(const kyn::TimeStamp&) {
    // Read once, so that both joints are switched from the same answer and are not left both on or
    // both off.
    const bool gripping = grips();
    if (kyn::Constraint* grip = gripConstraint_.get()) {
        grip->setEnable(gripping);
    }
    if (kyn::Constraint* rest = restConstraint_.get()) {
        rest->setEnable(!gripping);
    }
}

}  // namespace QuarnKyn
