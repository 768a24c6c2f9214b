// Springs of joints (lock controllers' rows): how each acts over the step by its stiffness
// against the step, and what it carries to the next step.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ListUtil.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// How springs (lock controllers' rows) act over the step, by ω·h (ω² the stiffness 1/c times
// the row's inverse mass through the joints). The implicit row, c·F = −(g + (h + τ)·v) for the
// extension g at the start and the velocity v over the step, takes the spring's position where
// the step ends: that is a damper h/c besides its own τ/c, which takes about ½(ωh)² of the
// spring's energy a step. So a spring acts
// - explicitly, with the force of its extension at the start of the step as in semi-implicit
//   Euler, while ω·h is at most this: it keeps its swing (high by about (ωh)²/8), its period
//   short by about (ωh)²/24, within 1 % here;
// - stiffer, by a Newmark rule with γ = ½: over the step it pushes with
//   h·((½ − β)·F + β·F_end) in this step's motion and leaves h·(β·F + (½ − β)·F_end) to the next
//   step's (F and F_end its forces where the step starts and where it ends), which keeps an
//   undamped linear spring's swing exactly, let go at rest never wider than it was let go;
//   β = 1/12 while (ωh)² is at most newmarkFourth, its period right to about (ωh)⁴/480; stiffer,
//   β = 1/4, the trapezoidal rule, stable at any step, which swings a spring the step cannot
//   resolve at 2·atan(ωh/2)/h instead of ω;
// - as the implicit row while its damper is at least critical (τ·ω ≥ 2): nothing swings (a
//   lock's stiff row among them).
constexpr double resolvedSpring = 0.48;
constexpr double newmarkFourth = 1.5;

// Springs with β below 1/4 are stable together while the fastest motion they make has
// (1 − 4β)·(ωh)² below 4 (explicit ones: ωh below 2). That is at most the sum of the springs' own
// (1 − 4β)·(ωh)² (the trace of their stiffness times their inverse masses through the joints, a
// positive semi-definite product; contacts and other rows only make the inverse masses
// smaller), so the springs on bodies that exact joint rows or the springs themselves join keep
// that sum at most this squared; where it would be more, the stiffest of them take β = 1/4, which
// adds nothing to it. One spring's ω alone can be far below the fastest: many soft springs side
// by side on one body swing it far faster than any one of them.
constexpr double coupledSprings = 1;

// An explicit spring: its damper τ/c stays implicit (the row meets c·F = −(g + τ·v), v at the
// end of the step), the spring part uses the extension g at the start. Without damping the row's
// impulse is fixed at −h·g/c within its force range. The warm start applied to the bodies is
// brought to the new impulse. A part carried from the last step (a spring that acted by a
// Newmark rule) counts in the step's impulse.
void actExplicitly(World& w, const SteppedSpring& spring)
{
    const double h = w.h;
    JointRow& r = *spring.row;
    // A damper far weaker than its spring (σ beyond 1e12 times the inverse mass) is left out.
    if (r.relaxation * spring.k * h > 1e-12 * r.compliance) {
        r.sigma = r.compliance / (h * r.relaxation);
        r.target = -r.error / r.relaxation - r.sigma * r.carried;
        r.mass = 1 / (spring.k + r.sigma);
        r.lower -= r.carried;
        r.upper -= r.carried;
        return;  // the sweeps bring the warm start within the force range
    }
    const double p = std::clamp(-h * r.error / r.compliance, r.lower, r.upper) - r.carried;
    r.lower = r.upper = p;
    r.dir.apply(w.solverBodies[r.a], w.solverBodies[r.b], p - r.p);  // as warmStartJoints
    r.p = p;
}

// A spring by the Newmark rule of its β: this step's part of the impulse is
// p = −(h/c)·(½·g + β·h·v) − h·(τ'/c)·v, so the row meets v + σ·p = −g/(2·(β·h + τ')) with
// σ = c/(h·(β·h + τ')), and leaves p + (h·τ'/c − (½ − 2β)·h²/c)·v to the next step; its force
// range bounds each part by half. The rule moves the bodies as if they were heavier by β·(ωh)²
// of their mass, so a damper b would take the swing down at b/(2m) over that: the damper τ'/c
// acts with 1 + β·(ω_d·h)² times τ/c (ω_d the damped frequency), and the swing goes down at
// b/(2m), its damper's rate.
void actByNewmark(World& w, const SteppedSpring& spring)
{
    const double h = w.h, tau = spring.row->relaxation, beta = spring.beta;
    JointRow& r = *spring.row;
    const double damped2 = spring.turn2 * (1 - tau * tau * spring.turn2 / (4 * h * h));  // (ω_d·h)²
    const double relaxation = tau * (1 + beta * damped2);
    r.carries = true;
    r.carryRate = h * (relaxation - (0.5 - 2 * beta) * h) / r.compliance;
    r.sigma = r.compliance / (h * (beta * h + relaxation));
    r.target = -r.error / (2 * (beta * h + relaxation));
    r.mass = 1 / (spring.k + r.sigma);
    r.lower *= 0.5;
    r.upper *= 0.5;
    // The warm start, the last step's force, holds both parts.
    const double p = std::clamp(0.5 * r.p, r.lower, r.upper);
    r.dir.apply(w.solverBodies[r.a], w.solverBodies[r.b], p - r.p);  // as warmStartJoints
    r.p = p;
    if (r.before == 1)
        return;
    // What the last step would have left to this one. A spring that acted without carrying moved
    // the bodies with its whole force over each step, and the rule takes half of it as carried.
    // A spring that starts acting takes the bodies' velocities as those at the start of the step
    // (let go at rest, it swings no wider than it was let go), and the load along it as held over
    // the half step before: the part of the applied forces (gravity, forces) that pushes along
    // it over half a step (through the joints where they answer it), so that a body set at rest
    // where the spring holds its weight stays there instead of swinging about that place.
    if (r.before == 2) {
        r.carried = -0.5 * h * r.error / r.compliance;
    } else {
        const auto pushed = [&](int body) { return w.applied[std::size_t(body)][0] * (h / w.solverBodies[std::size_t(body)].invMass); };
        double along = 0;  // the row's velocity change from the applied forces over the step
        if (r.throughJoints) {
            for (const JointAnswer::Moved& m : w.jointAnswers[std::size_t(r.answer)].moved)
                if (w.kinds[std::size_t(m.body)].dynamic())
                    along += pushed(m.body).dot(m.v);
        } else {
            const auto& a = w.applied[std::size_t(r.a)];
            const auto& b = w.applied[std::size_t(r.b)];
            along = r.dir.velocity(Velocities{a[0] * h, a[1] * h}, Velocities{b[0] * h, b[1] * h});
        }
        r.carried = -0.5 * along / spring.k;
    }
    r.carried = std::clamp(r.carried, r.lower, r.upper);
    r.dir.apply(w.solverBodies[r.a], w.solverBodies[r.b], r.carried);
}

}  // namespace

// Each spring first applies the part of its last step's impulse that it left to this one; then
// each acts by its rule (see above).
void keepSpringEnergy(World& w)
{
    const double h = w.h;
    if (w.springHalves.size() > 0) {
        std::size_t found = 0;
        for (JointRow& r : w.jointRows)
            if (r.spring)
                if (const double* carried = w.springHalves.find(r.controller)) {
                    ++found;
                    r.before = std::isnan(*carried) ? 2 : 1;
                    if (r.before == 2)
                        continue;
                    r.carried = *carried;
                    r.dir.apply(w.solverBodies[r.a], w.solverBodies[r.b], r.carried);
                }
        // The springs that act again overwrite their entries (nothing allocated); those of
        // springs that do not act go.
        if (found != w.springHalves.size())
            w.springHalves.clear();
    }
    std::vector<SteppedSpring>& springs = w.springs.list;
    springs.clear();
    int bounded = 0;  // springs that may take a β below 1/4
    for (JointRow& r : w.jointRows) {
        if (!r.spring || !(r.compliance > 0))
            continue;
        const double k = r.throughJoints ? 1 / w.jointAnswers[std::size_t(r.answer)].mass : r.dir.k;
        const double turn2 = k * h * h / r.compliance;
        springs.push_back({&r, turn2, k});
        bounded += turn2 <= newmarkFourth;
    }
    if (springs.empty())
        return;
    const auto swings = [&](const SteppedSpring& s) { return s.row->relaxation * s.row->relaxation * s.turn2 < 4 * h * h; };
    // Each spring's share of the bound: in a group of bodies that can move (not the world, not
    // a body no row moves) joined by exact rows or by springs that may take a share, the
    // softest springs take the smallest β whose share still fits.
    std::vector<double>& sum = w.springs.sum;
    const auto moves = [&](int i) { return w.kinds[std::size_t(i)].dynamic(); };
    kyn::detail::DisjointSets groups{w.springs.parent};
    const auto group = [&](const SteppedSpring& s) {
        return bounded > 1 ? groups.find(moves(s.row->a) ? s.row->a : s.row->b) : 0;
    };
    if (bounded > 1) {
        groups.reset(w.solverBodies.size());
        const auto join = [&](int a, int b) {
            if (moves(a) && moves(b))
                groups.join(a, b);
        };
        for (int i = 0; i < w.direct.size(); ++i)
            if (w.direct.exact(i))
                join(w.direct.bodyA(i), w.direct.bodyB(i));
        for (const SteppedSpring& s : springs)
            if (s.turn2 <= newmarkFourth)
                join(s.row->a, s.row->b);
        // Springs alike (a chain's links) keep their order from step to step: their (ωh)² is
        // compared to single precision, so that the rounding of each step's effective masses does
        // not trade their rules from step to step.
        std::stable_sort(springs.begin(), springs.end(), [](const SteppedSpring& x, const SteppedSpring& y) {
            return float(x.turn2) < float(y.turn2);
        });
    }
    sum.assign(bounded > 1 ? w.solverBodies.size() : 1, 0.0);
    const double bound = coupledSprings * coupledSprings;
    for (SteppedSpring& s : springs) {
        double& total = sum[std::size_t(group(s))];
        if (s.turn2 <= resolvedSpring * resolvedSpring && total + s.turn2 <= bound) {
            total += s.turn2;
            s.beta = 0;
        } else if (!swings(s)) {
            s.beta = -1;
        } else if (s.turn2 <= newmarkFourth && total + 2 * s.turn2 / 3 <= bound) {
            total += 2 * s.turn2 / 3;
            s.beta = 1.0 / 12;
        } else {
            s.beta = 0.25;
        }
    }
    for (const SteppedSpring& s : springs)
        if (s.beta == 0)
            actExplicitly(w, s);
        else if (s.beta > 0)
            actByNewmark(w, s);
}

// The springs that carry keep the part of their impulse they leave to the next step, within
// their force range; the other springs of some compliance note that they acted without (NaN),
// the rigid ones nothing.
void carrySpringHalves(World& w)
{
    for (const JointRow& r : w.jointRows)
        if (r.carries) {
            const SolverBody &a = w.solverBodies[r.a], &b = w.solverBodies[r.b];
            w.springHalves.keep(r.controller, std::clamp(r.p + r.carryRate * r.dir.velocity(a, b), r.lower, r.upper));
        } else if (r.spring && r.compliance > 0) {
            w.springHalves.keep(r.controller, std::numeric_limits<double>::quiet_NaN());
        } else if (r.spring && r.before != 0) {
            w.springHalves.forget(r.controller);
        }
}

}  // namespace kynSDK::dynamics
