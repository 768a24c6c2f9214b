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
// sweeps of plain contacts (a call there costs a pile of boxes a few per cent of its step).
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

// A point of a cone that slides: the impulses (c1, c2) on the disc of radius `limit` that leave
// its velocity across the normal against them, the friction of the most dissipation. v1 and v2
// are its velocities along the two directions with its impulses (p1, p2) applied.
//
// The velocity is affine in the impulses, v' = v + K·(c − p), K the 2 × 2 matrix of the two rows'
// responses to each other's impulses (their own k on the diagonal). Each row alone steps by its
// own k and the disc then scales the pair: where k1 ≠ k2 or the rows answer each other (a point
// away from the body's centre, its lever turning the body about the normal), that impulse leans
// off the slide, the points of a face lean different ways and their friction partly cancels (a
// turned box slides too far and its line bends). The impulse that minimises
// ½·cᵀKc + cᵀ(v − K·p) on the disc is c = −(K + λI)⁻¹(v − K·p), λ ≥ 0 where c meets the rim;
// there v' = −λ·c, exactly against it. λ by Newton's rule on 1/|c(λ)| − 1/limit, which from
// below the root climbs to it without overshooting.
[[gnu::noinline]] inline void slideOnCone(const ContactRow& r, double limit, double v1, double v2, double& c1, double& c2)
{
    if (!(limit > 0)) {
        c1 = c2 = 0;
        return;
    }
    const Direction &t1 = r.t1, &t2 = r.t2;
    const double k11 = t1.k, k22 = t2.k;
    const double k12 = t1.response(t2);
    const double q1 = v1 - (k11 * r.p1 + k12 * r.p2), q2 = v2 - (k12 * r.p1 + k22 * r.p2);
    const double half = 0.5 * (k11 - k22);
    const double largest = 0.5 * (k11 + k22) + std::sqrt(half * half + k12 * k12);
    // |c(λ)| ≥ |q|/(largest + λ): at this λ, c is still outside the disc (or λ is 0).
    double lambda = std::max(0.0, std::hypot(q1, q2) / limit - largest);
    double x1 = 0, x2 = 0, size = 0;
    for (int i = 0; i < 40; ++i) {
        const double d11 = k11 + lambda, d22 = k22 + lambda, det = d11 * d22 - k12 * k12;
        x1 = -(d22 * q1 - k12 * q2) / det;
        x2 = -(d11 * q2 - k12 * q1) / det;
        size = std::hypot(x1, x2);
        if (size <= limit && lambda == 0) {
            // Within the disc with no bound: the point sticks.
            c1 = x1;
            c2 = x2;
            return;
        }
        const double y1 = (d22 * x1 - k12 * x2) / det, y2 = (d11 * x2 - k12 * x1) / det;
        const double phi = 1 / size - 1 / limit;
        const double slope = (x1 * y1 + x2 * y2) / (size * size * size);
        if (!(std::abs(phi) * limit > 1e-13) || !(slope > 0))
            break;
        lambda = std::max(0.0, lambda - phi / slope);
    }
    c1 = x1 * (limit / size);
    c2 = x2 * (limit / size);
}

// Inline: the sweeps of a resting face keep its bodies' velocities in registers through it.
template <class A, class B>
[[gnu::always_inline]] inline void solveFrictionRows(ContactRow& r, A& a, B& b)
{
    const double v1 = r.t1.velocity(a, b), v2 = r.t2.velocity(a, b);
    double c1 = r.p1 - v1 * r.t1.invK;
    double c2 = r.p2 - v2 * r.t2.invK;
    if (r.friction == Friction::Cone && r.movable) {
        // Within the cone the rows' own steps are kept (a sticking point goes on sticking); beyond
        // it, the slide's own friction.
        const double limit = r.mu1 * std::max(0.0, r.pn), square = c1 * c1 + c2 * c2;
        if (!(limit > 1e-150 && square <= limit * limit * (1 - 1e-12)) && std::sqrt(square) > limit)
            slideOnCone(r, limit, v1, v2, c1, c2);
    } else {
        boundFriction(r, r.pn, c1, c2);
    }
    r.t1.apply(a, b, c1 - r.p1);
    r.t2.apply(a, b, c2 - r.p2);
    r.p1 = c1;
    r.p2 = c2;
}

}  // namespace kynSDK::dynamics
