#pragma once

// The solver's own pieces shared by the rigid-body dynamics and the power line: solver bodies,
// rows between two bodies, and coupling rows that join up to three bodies or units.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "kyn/Constraint.h"
#include "kyn/Math.h"

namespace kyn::solver {

// Values the solver keeps for objects from step to step (a held position, say), forgotten once
// their object is gone: an object made later at the same address finds nothing.
template <class T>
class KeptValues {
public:
    // The value kept for the object, or null.
    const double* find(const T* object)
    {
        auto it = kept_.find(object);
        if (it == kept_.end())
            return nullptr;
        if (!it->second.object) {
            kept_.erase(it);
            return nullptr;
        }
        return &it->second.value;
    }
    void keep(T* object, double value) { kept_[object] = Kept{object, value}; }
    bool forget(const T* object) { return kept_.erase(object) > 0; }
    std::size_t size() const { return kept_.size(); }
    void clear() { kept_.clear(); }
    // Drops the values of objects that are gone.
    void forgetGone() { std::erase_if(kept_, [](const auto& entry) { return !entry.second.object; }); }

private:
    struct Kept {
        kyn::observer_ptr<T> object;
        double value = 0;
    };
    std::unordered_map<const T*, Kept> kept_;
};

struct SolverBody {
    Vec3 v, w;    // velocities being solved
    double invMass = 0;
    Matrix3x3 invInertia = Matrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0);  // world, column vectors
    Vec3 v0, w0;  // velocities at the start of the step
    Vec3 cm;
    Vec3 cmOffset;  // in the body frame
    // Moves of the step that carry no momentum: contacts pushed apart beyond their spring's
    // deflection (see correctContactDepth).
    Vec3 vp, wp;

    // Whether anything moves the body: a mass or an inertia to move it with.
    bool moves() const
    {
        if (invMass > 0)
            return true;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (invInertia(i, j) != 0)
                    return true;
        return false;
    }
};

// A vector's x and y side by side in one register, and its z: the contact sweeps' velocities and
// their changes in about half the instructions, each lane rounded as the plain operation rounds.
using Pair = double __attribute__((vector_size(16)));
struct Lanes {
    Pair xy;
    double z;
};
inline Lanes lanesOf(const Vec3& v) { return {Pair{v.x(), v.y()}, v.z()}; }
inline Vec3 vecOf(const Lanes& l) { return {l.xy[0], l.xy[1], l.z}; }
inline Lanes operator-(const Lanes& a, const Lanes& b) { return {a.xy - b.xy, a.z - b.z}; }
// d.dot(v), added as Vec3::dot adds: (x + y) + z.
inline double dot(const Vec3& d, const Lanes& v)
{
    const Pair p = lanesOf(d).xy * v.xy;
    return p[0] + p[1] + d.z() * v.z;
}
inline double dot(const Vec3& d, const Vec3& v) { return d.dot(v); }
// v += d·s and v −= d·s, as Vec3's operators do them.
inline void addScaled(Lanes& v, const Vec3& d, double s)
{
    v.xy += lanesOf(d).xy * Pair{s, s};
    v.z += d.z() * s;
}
inline void subtractScaled(Lanes& v, const Vec3& d, double s)
{
    v.xy -= lanesOf(d).xy * Pair{s, s};
    v.z -= d.z() * s;
}
inline void addScaled(Vec3& v, const Vec3& d, double s) { v += d * s; }
inline void subtractScaled(Vec3& v, const Vec3& d, double s) { v -= d * s; }

// A body's velocities as lanes, for the sweeps that keep them in registers.
struct LaneBody {
    Lanes v, w;
};

// A body that no row moves (no mass, no inertia: the ground) and that is at rest, +0 in every
// component: an impulse applied to it changes its velocities by ±0, and +0 − (±0) is +0, so a
// sweep reads its velocities as zero and writes nothing to it (see sweepNormalBlock in Solve.cpp).
struct StillBody {
    Lanes v{}, w{};
};

// The solve counts its work by formula (a deterministic measure of its cost, the same on any
// machine): a row's velocity between its two bodies, an impulse applied to them and an entry of a
// matrix made from two rows count this much each (about a dozen products), a multiply-add of a
// dense solve one.
constexpr std::uint64_t rowWork = 12;

// One constraint direction between two solver bodies at a contact point.
struct Direction {
    Vec3 d, angA, angB;
    Vec3 moveA, moveB, turnA, turnB;  // velocity changes per unit impulse
    double k = 0, invK = 0;

    void setup(const Vec3& dir, const SolverBody& a, const SolverBody& b, const Vec3& ra, const Vec3& rb)
    {
        d = dir;
        angA = ra.cross(d);
        angB = rb.cross(d);
        moveA = d * a.invMass;
        moveB = d * b.invMass;
        turnA = a.invInertia.mulColumn(angA);
        turnB = b.invInertia.mulColumn(angB);
        k = a.invMass + b.invMass + angA.dot(turnA) + angB.dot(turnB);
        invK = k > 0 ? 1 / k : 0;
    }
    // A and B are SolverBody or anything else with velocities v and w (the contact sweeps keep a
    // manifold's two bodies' velocities in locals).
    template <class A, class B>
    double velocity(const A& a, const B& b) const
    {
        return dot(d, a.v - b.v) + dot(angA, a.w) - dot(angB, b.w);
    }
    double startVelocity(const SolverBody& a, const SolverBody& b) const
    {
        return d.dot(a.v0 - b.v0) + angA.dot(a.w0) - angB.dot(b.w0);
    }
    // A rotation row about the world axis u.
    void setupAngular(const Vec3& u, const SolverBody& a, const SolverBody& b)
    {
        d = Vec3();
        angA = angB = u;
        moveA = moveB = Vec3();
        turnA = a.invInertia.mulColumn(u);
        turnB = b.invInertia.mulColumn(u);
        k = u.dot(turnA) + u.dot(turnB);
        invK = k > 0 ? 1 / k : 0;
    }
    template <class Body>
    void apply(Body& a, Body& b, double p) const
    {
        addScaled(a.v, moveA, p);
        addScaled(a.w, turnA, p);
        subtractScaled(b.v, moveB, p);
        subtractScaled(b.w, turnB, p);
    }
    template <class Body>
    void apply(Body& a, const StillBody&, double p) const
    {
        addScaled(a.v, moveA, p);
        addScaled(a.w, turnA, p);
    }
    template <class Body>
    void apply(const StillBody&, Body& b, double p) const
    {
        subtractScaled(b.v, moveB, p);
        subtractScaled(b.w, turnB, p);
    }
    // The velocity change along this row per unit impulse along c: an entry of the matrix of rows.
    double response(const Direction& c) const { return d.dot(c.moveA + c.moveB) + angA.dot(c.turnA) + angB.dot(c.turnB); }
    // The same for a rotation row, whose linear parts are zero.
    double angularVelocity(const SolverBody& a, const SolverBody& b) const { return angA.dot(a.w) - angB.dot(b.w); }
    void applyAngular(SolverBody& a, SolverBody& b, double p) const
    {
        a.w += turnA * p;
        b.w -= turnB * p;
    }
};

// How a row meets its goal: a position error sprung by compliance and damping, a velocity
// driven through the compliance, or a gap that the row may close but not pull across.
enum class Goal { Position, Velocity, Gap };

// Sound row parameters for one step: how a row of compliance c and relaxation time tau meets its
// goal. free is set when the row carries no force (an infinite compliance); the replaced values
// are flagged so that the caller can warn.
struct RowTerms {
    bool free = false;
    bool badCompliance = false, badDamping = false;
    double sigma = 0, target = 0;
    double compliance = 0, relaxation = 0;  // as used, unusable values replaced
};

inline RowTerms rowTerms(Goal goal, double value, double c, double tau, double h)
{
    RowTerms t;
    if (std::isinf(c) && c > 0) {
        t.free = true;
        return t;
    }
    if (!(c >= 0) || !std::isfinite(c)) {
        t.badCompliance = true;
        c = 0;
    }
    if (!(tau >= 0) || !std::isfinite(tau)) {
        t.badDamping = true;
        tau = 2 * h;
    }
    t.compliance = c;
    t.relaxation = tau;
    switch (goal) {
    case Goal::Position:
        // Implicit spring 1/c with damper tau/c: c·F = −(g + (h + tau)·v).
        t.sigma = c / (h * (h + tau));
        t.target = -value / (h + tau);
        break;
    case Goal::Velocity:
        t.sigma = c / h;
        t.target = value;
        break;
    case Goal::Gap:
        t.sigma = 0;
        t.target = -value / h;
        break;
    }
    return t;
}

// A row over up to six solver bodies: each part contributes lin·v + ang·w to the row velocity.
// Units of a power line are solver bodies too (a rotational unit turns about X, a translational
// one moves along X), so couplings between units and joints are rows like any other.
struct Coupling {
    struct Part {
        int body = -1;
        Vec3 lin, ang;
        Vec3 move, turn;  // velocity changes per unit impulse
    };
    std::array<Part, 6> parts;
    int count = 0;
    double target = 0, sigma = 0, lower = 0, upper = 0, mass = 0, p = 0;
    double k = 0;
    kyn::ElementaryConstraint::Row* source = nullptr;
    double scale = 1;  // the reported force is scale·p/h

    void add(int body, const Vec3& lin, const Vec3& ang)
    {
        if (body >= 0 && count < int(parts.size()))
            parts[count++] = Part{body, lin, ang, {}, {}};
    }
    // Adds the parts of another row, scaled.
    void add(const Coupling& other, double factor)
    {
        for (int i = 0; i < other.count; ++i)
            add(other.parts[i].body, other.parts[i].lin * factor, other.parts[i].ang * factor);
    }
    // Velocity changes per unit impulse and the row's effective inverse mass.
    template <class Bodies>
    void setup(const Bodies& bodies)
    {
        k = 0;
        for (int i = 0; i < count; ++i) {
            Part& part = parts[i];
            const SolverBody& s = bodies[part.body];
            part.move = part.lin * s.invMass;
            part.turn = s.invInertia.mulColumn(part.ang);
            k += part.lin.dot(part.move) + part.ang.dot(part.turn);
        }
    }
    template <class Bodies>
    double velocity(const Bodies& bodies) const
    {
        double v = 0;
        for (int i = 0; i < count; ++i)
            v += parts[i].lin.dot(bodies[parts[i].body].v) + parts[i].ang.dot(bodies[parts[i].body].w);
        return v;
    }
    template <class Bodies>
    void apply(Bodies& bodies, double impulse) const
    {
        for (int i = 0; i < count; ++i) {
            bodies[parts[i].body].v += parts[i].move * impulse;
            bodies[parts[i].body].w += parts[i].turn * impulse;
        }
    }
    template <class Bodies>
    void iterate(Bodies& bodies)
    {
        double next = std::max(lower, std::min(upper, p + (target - velocity(bodies) - sigma * p) * mass));
        apply(bodies, next - p);
        p = next;
    }
};

}  // namespace kyn::solver
