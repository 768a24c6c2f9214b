// The friction of one contact point: its impulses brought within its friction model, and its two
// friction rows solved on their own. Shared by the sweeps of single faces and of contact groups;
// inline, as the sweeps keep their bodies' velocities in registers through it.
#pragma once

#include <algorithm>
#include <cmath>

#include "DynamicsWorld.h"

namespace kynSDK::dynamics {

// The friction impulses (c1, c2) brought inside the row's friction model, with the normal impulse
// `normal` where the model bounds them by the current one. Kept inline in the
// sweeps of plain contacts (a call there costs a pile of boxes 3% of its step).
[[gnu::always_inline]] inline void boundFriction(const ContactRow& r, double normal, double& c1, double& c2)
{
    double load = std::max(0.0, normal);
    switch (r.friction) {
    case Friction::Cone: {
        double limit = r.mu1 * load, square = c1 * c1 + c2 * c2;
        // Most impulses lie well inside the cone: the square root (slow) is left out for them.
        // The margin keeps the test exact: square < limit² for sure, so √square ≤ limit.
        if (limit > 1e-150 && square <= limit * limit * (1 - 1e-12))
            break;
        double size = std::sqrt(square);
        if (size > limit) {
            c1 *= limit / size;
            c2 *= limit / size;
        }
        break;
    }
    case Friction::OrientedCone: {
        // An ellipse with half axes μ1·load and μ2·load, scaled towards its centre.
        double e1 = r.mu1 * load, e2 = r.mu2 * load;
        c1 = e1 > 0 ? c1 : 0;
        c2 = e2 > 0 ? c2 : 0;
        double q1 = e1 > 0 ? c1 / e1 : 0, q2 = e2 > 0 ? c2 / e2 : 0;
        double size = std::sqrt(q1 * q1 + q2 * q2);
        if (size > 1) {
            c1 /= size;
            c2 /= size;
        }
        break;
    }
    case Friction::Box:
        c1 = std::clamp(c1, -r.mu1 * r.previousNormal, r.mu1 * r.previousNormal);
        c2 = std::clamp(c2, -r.mu2 * r.previousNormal, r.mu2 * r.previousNormal);
        break;
    case Friction::ScaleBox:
    case Friction::OrientedScaleBox:
        c1 = std::clamp(c1, -r.mu1 * load, r.mu1 * load);
        c2 = std::clamp(c2, -r.mu2 * load, r.mu2 * load);
        break;
    }
}

// Inline: the sweeps of a resting face keep its bodies' velocities in registers through it.
template <class A, class B>
[[gnu::always_inline]] inline void solveFrictionRows(ContactRow& r, A& a, B& b)
{
    double c1 = r.p1 - r.t1.velocity(a, b) * r.t1.invK;
    double c2 = r.p2 - r.t2.velocity(a, b) * r.t2.invK;
    boundFriction(r, r.pn, c1, c2);
    r.t1.apply(a, b, c1 - r.p1);
    r.t2.apply(a, b, c2 - r.p2);
    r.p1 = c1;
    r.p2 = c2;
}

}  // namespace kynSDK::dynamics
