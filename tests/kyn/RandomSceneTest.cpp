// Random scenes that no one chose, each made from one integer seed, run at h = 1/60 and 1/1000 and
// judged by what must hold in every scene a rigid model runs:
// - nan: no pose or velocity becomes NaN or infinite;
// - depth: no point of a dynamic body more than 1 mm inside a static body at any step (depthIn);
// - energy: the scene's flight energy (see flightEnergy: mgz + ½m·u², u the velocity at the body's
//   position, half a step's gravity from the velocity a free body reports, the velocity itself
//   for a body that reports the end of the step, Simulation::reportsEndVelocity) never above its
//   start by more than a millionth of Σ m·g·(1 m) and 1 nJ;
// - creep: a box resting on a slope with tan θ < μ, its weight well inside its face, moves less
//   than 1 mm in the 5 s after settling (0.5 s);
// - stand: a column of boxes (each offset by up to a tenth of its width from the one below, the
//   weight above every face inside it by a twentieth of the width) and a body resting on a flat
//   floor stay within 5 mm and 0.5° of where they settled (0.5 s, and a dropped column's fall);
// - cost: a scene of several densities steps within three times the work of its twin of one
//   density (Simulation::getStepWork, the solve's work counted by formula, the same on every
//   machine), and one point's rows swept 30 times a step.
// The scenes: boxes, spheres, cylinders and capsules of 2 cm to 1 m and 50 to 8000 kg/m³ (masses
// within 1:300 of each other) dropped, thrown at up to 10 m/s, spinning at up to 20 rad/s or set
// down touching, some over the body before them; columns of up to eight boxes set down or
// dropped; pairs on a hinge, locked, or on a disabled hinge; on one slab, flush tiles, tiles whose
// tops differ by up to 1 mm, or a slope of up to 25°; with the default contacts or a written
// contact model of dry friction μ and restitution e, set up as the model mapping sets them up.
// Only the floors are static. Each scene prints as one line (Scene::description).
//
// The solve fails many of these today: RandomScenesBaseline.txt lists today's failures, the work
// list to bring down to zero. More failures of a kind of scene, a property and a step than it
// lists fail the test; every failing scene is printed with its seed, figures and description
// either way, and fewer or other failures print the lines to put in the file instead.
//
// RANDOM_SCENES=FIRST:COUNT runs the seeds FIRST to FIRST + COUNT − 1 instead, printing the
// failures and their counts without judging them (scripts/random-scenes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kyn/FrameAt.h"
#include "kyn/GroundScene.h"
#include "kyn/SweepShapes.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynSDK::Simulation;

namespace random_scene_test {
namespace {

using kyn_test::addStaticPart;
using kyn_test::flightEnergy;
using kyn_test::frameAt;
using kyn_test::lowest;
using kyn_test::makeShape;
using kyn_test::record;
using kyn_test::sanitizerBuild;
using kyn_test::Shape;
using kyn_test::steps;
using kyn_test::turnBetween;

const double g = kyn_test::standardGravity;
const double pi = std::numbers::pi;
const double degree = pi / 180;

// ---------------------------------------------------------------------------------------------
// Random numbers: splitmix64, and doubles made from its bits by hand, so that a seed makes the
// same scene with every standard library.

struct Random {
    explicit Random(std::uint64_t seed) : state(seed * 0x2545f4914f6cdd1dull + 0x1234567ull) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    double logUniform(double low, double high) { return low * std::pow(high / low, unit()); }
    // A point of the square of half side a about the origin, in the XY plane.
    Vec3 square(double a)
    {
        const double x = uniform(-a, a), y = uniform(-a, a);
        return Vec3(x, y, 0);
    }
    int below(int n) { return int(next() % std::uint64_t(n)); }
    bool chance(double p) { return unit() < p; }
    Vec3 direction()
    {
        const double z = uniform(-1, 1), phi = uniform(0, 2 * pi), r = std::sqrt(1 - z * z);
        return Vec3(r * std::cos(phi), r * std::sin(phi), z);
    }
    // A rotation uniform over all rotations (Shoemake's).
    Quat rotation()
    {
        const double u = unit(), a = uniform(0, 2 * pi), b = uniform(0, 2 * pi);
        return Quat(std::sqrt(1 - u) * std::sin(a), std::sqrt(1 - u) * std::cos(a), std::sqrt(u) * std::sin(b),
                    std::sqrt(u) * std::cos(b));
    }
    std::uint64_t state;
};

// ---------------------------------------------------------------------------------------------
// Scenes.

enum class Kind { Loose, Column, Resting, Jointed };
const char* const kindNames[] = {"loose", "column", "resting", "jointed"};
enum class FloorKind { Slab, Tiles, Steps, Slope };
const char* const floorNames[] = {"slab", "tiles", "steps", "slope"};
enum class JointKind { Hinge, Lock, DisabledHinge };
const char* const jointNames[] = {"hinge", "lock", "disabled hinge"};

enum Property { Nan, Depth, Energy, Creep, Stand, Cost, propertyCount };
const char* const propertyNames[] = {"nan", "depth", "energy", "creep", "stand", "cost"};

struct Part {  // a static box of the floor
    Vec3 half, position;
    Quat rotation;
};

struct Body {
    Shape shape;
    Vec3 size;  // as makeShape takes it
    double density;
    Vec3 position, velocity, spin;
    Quat rotation;
    bool creeps = false;  // a box resting on a slope it must hold to
    bool stands = false;  // must stay where it settled
};

struct Scene {
    Kind kind = Kind::Loose;
    FloorKind floor = FloorKind::Slab;
    std::vector<Part> parts;
    std::vector<Body> bodies;
    bool written = false;  // a written contact model, else the default contacts
    double mu = 0.5, e = 0;
    bool joined = false;
    JointKind joint = JointKind::Hinge;
    Vec3 anchorA, anchorB;  // the joint's point in the first and the second body
    Quat jointAxis;         // turns Z, the hinge's axis, into the bodies' common frame
    double seconds = 2;
    double settle = -1;  // when the bodies checked for creep and standing have settled (s)
    std::string description;
};

double volume(Shape shape, const Vec3& s)
{
    switch (shape) {
    case Shape::Box:
        return 8 * s.x() * s.y() * s.z();
    case Shape::Sphere:
        return 4.0 / 3 * pi * std::pow(s.x(), 3);
    case Shape::Cylinder:
        return pi * s.x() * s.x() * s.y();
    case Shape::Capsule:
        return pi * s.x() * s.x() * s.y() + 4.0 / 3 * pi * std::pow(s.x(), 3);
    }
    return 0;
}

double boundingRadius(Shape shape, const Vec3& s)
{
    switch (shape) {
    case Shape::Box:
        return s.length();
    case Shape::Sphere:
        return s.x();
    case Shape::Cylinder:
        return std::hypot(s.x(), s.y() / 2);
    case Shape::Capsule:
        return s.x() + s.y() / 2;
    }
    return 0;
}

std::string shapeText(const Body& b)
{
    switch (b.shape) {
    case Shape::Box:
        return fmt::format("box {:.3g}x{:.3g}x{:.3g}", 2 * b.size.x(), 2 * b.size.y(), 2 * b.size.z());
    case Shape::Sphere:
        return fmt::format("sphere r{:.3g}", b.size.x());
    case Shape::Cylinder:
        return fmt::format("cylinder r{:.3g} h{:.3g}", b.size.x(), b.size.y());
    case Shape::Capsule:
        return fmt::format("capsule r{:.3g} h{:.3g}", b.size.x(), b.size.y());
    }
    return "";
}

std::string vecText(const Vec3& v) { return fmt::format("({:.3g},{:.3g},{:.3g})", v.x(), v.y(), v.z()); }

// A rotation that turns Z into the unit vector a.
Quat turnZTo(const Vec3& a)
{
    const Vec3 z = Vec3::Z_AXIS();
    const Vec3 axis = z.cross(a);
    if (axis.length() < 1e-9)
        return a.z() > 0 ? Quat() : Quat(pi, Vec3::X_AXIS());
    return Quat(std::atan2(axis.length(), z.dot(a)), axis.normal());
}

// A random shape of 2 cm to 1 m (or `largest`): a box when `box`.
Body randomShape(Random& r, double largest = 1, bool box = false)
{
    Body b{};
    b.shape = Shape(r.below(4));
    if (box)
        b.shape = Shape::Box;
    const double low = 0.02, high = largest;
    switch (b.shape) {
    case Shape::Box: {
        const double x = r.logUniform(low, high), y = r.logUniform(low, high), z = r.logUniform(low, high);
        b.size = Vec3(x, y, z) * 0.5;
        break;
    }
    case Shape::Sphere:
        b.size = Vec3(r.logUniform(low, high) / 2, 0, 0);
        break;
    case Shape::Cylinder:
    case Shape::Capsule: {
        const double diameter = r.logUniform(low, high), height = r.logUniform(low, high);
        b.size = Vec3(diameter / 2, height, 0);
        break;
    }
    }
    return b;
}

// Densities for bodies of the given volumes, each 50 to 8000 kg/m³ and every mass within 1:300 of
// every other; empty when the volumes allow none.
std::vector<double> randomDensities(Random& r, const std::vector<double>& volumes)
{
    const double ratio = 300;
    double lowMass = 0, highMass = 1e300;  // the masses each body can reach
    for (const double v : volumes) {
        lowMass = std::max(lowMass, 50 * v / ratio);
        highMass = std::min(highMass, 8000 * v * ratio);
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A window of masses 1:300 wide, then each mass in it and in what its volume allows.
        const double bottom = r.logUniform(std::max(1e-9, lowMass), std::max(lowMass * 1.0001, highMass / ratio));
        std::vector<double> densities;
        for (const double v : volumes) {
            const double lo = std::max(bottom, 50 * v), hi = std::min(bottom * ratio, 8000 * v);
            if (!(lo < hi))
                break;
            densities.push_back(r.logUniform(lo, hi) / v);
        }
        if (densities.size() == volumes.size())
            return densities;
    }
    return {};
}

// The floor: its static parts, and the height of its top under a disc of radius `reach` about
// (x, y) in the floor's frame.
struct Floor {
    std::vector<Part> parts;  // in the floor's frame
    double tile = 0;
    int tiles = 0;
    std::vector<double> tops;
    Quat frame;  // the floor's frame in the world (a slope's)
    double slope = 0;
    double top(double x, double y, double reach) const
    {
        if (tiles == 0)
            return 0;
        double high = -1;
        for (int i = 0; i < tiles; ++i)
            for (int j = 0; j < tiles; ++j) {
                const double x0 = (i - tiles / 2.0) * tile, y0 = (j - tiles / 2.0) * tile;
                if (x + reach > x0 && x - reach < x0 + tile && y + reach > y0 && y - reach < y0 + tile)
                    high = std::max(high, tops[std::size_t(i * tiles + j)]);
            }
        return high < 0 ? 0 : high;
    }
};

Floor randomFloor(Random& r, FloorKind kind, std::string& text)
{
    Floor f;
    const double thickness = r.logUniform(0.02, 0.5);
    switch (kind) {
    case FloorKind::Slab:
    case FloorKind::Slope:
        f.parts.push_back(Part{Vec3(6, 6, thickness / 2), Vec3(0, 0, -thickness / 2), Quat()});
        if (kind == FloorKind::Slope) {
            f.slope = r.uniform(1, 25) * degree;
            f.frame = Quat(f.slope, Vec3::Y_AXIS()) * Quat(r.uniform(0, 2 * pi), Vec3::Z_AXIS());
            text = fmt::format("slope {:.1f} deg, slab {:.3g} m thick", f.slope / degree, thickness);
        } else {
            text = fmt::format("slab {:.3g} m thick", thickness);
        }
        break;
    case FloorKind::Tiles:
    case FloorKind::Steps: {
        f.tile = r.uniform(0.3, 1.5);
        f.tiles = int(std::ceil(5 / f.tile));
        double high = 0;
        for (int i = 0; i < f.tiles; ++i)
            for (int j = 0; j < f.tiles; ++j) {
                const double top = kind == FloorKind::Steps ? r.uniform(0, 0.001) : 0;
                high = std::max(high, top);
                f.tops.push_back(top);
                f.parts.push_back(Part{Vec3(f.tile / 2, f.tile / 2, thickness / 2),
                                       Vec3((i - f.tiles / 2.0 + 0.5) * f.tile, (j - f.tiles / 2.0 + 0.5) * f.tile,
                                            top - thickness / 2),
                                       Quat()});
            }
        text = fmt::format("{} {}x{} tiles of {:.3g} m, {:.3g} m thick", kind == FloorKind::Steps ? "stepped" : "flush",
                           f.tiles, f.tiles, f.tile, thickness);
        if (kind == FloorKind::Steps)
            text += fmt::format(", tops within {:.2f} mm", high * 1e3);
        break;
    }
    }
    return f;
}

// Sets a body's pose (in the floor's frame) to rest on the floor in a pose a rigid body keeps:
// a box on a face, a sphere, a cylinder on its end or its side, a capsule on its side.
// On a slope (down along the floor's X) a body that rolls lies across it, its axis along Y, and
// rolls straight down, clear of the bodies beside it.
void setDown(Random& r, Body& b, const Floor& f, double x, double y)
{
    const Quat yaw(r.uniform(0, 2 * pi), Vec3::Z_AXIS());
    b.rotation = yaw;
    if (b.shape == Shape::Cylinder && r.chance(0.5))
        b.rotation = Quat(pi / 2, Vec3::X_AXIS()) * yaw;  // standing on its end
    else if ((b.shape == Shape::Cylinder || b.shape == Shape::Capsule) && f.slope > 0)
        b.rotation = Quat();  // lying across the slope
    const double reach = boundingRadius(b.shape, b.size);
    b.position = Vec3(x, y, 0);
    b.position = Vec3(x, y, f.top(x, y, reach) - lowest(b.shape, b.size, b.position, b.rotation));
}

// A body dropped, thrown, spinning or set down touching, its pose in the floor's frame.
std::string setMotion(Random& r, Body& b, const Floor& f, double x, double y, bool mayRest)
{
    const int how = r.below(mayRest ? 4 : 3);
    const double reach = boundingRadius(b.shape, b.size);
    if (how == 3) {
        setDown(r, b, f, x, y);
        return "resting";
    }
    b.rotation = r.rotation();
    const double height = how == 0 ? r.logUniform(0.005, 1) : r.uniform(0, 0.5);
    b.position = Vec3(x, y, 0);
    b.position = Vec3(x, y, f.top(x, y, reach) + height - lowest(b.shape, b.size, b.position, b.rotation));
    if (how == 0)
        return fmt::format("dropped {:.3g} m", height);
    if (how == 1) {
        // Mostly down and sideways, now and then a little up.
        Vec3 d = r.direction();
        if (d.z() > 0.3)
            d = Vec3(d.x(), d.y(), -d.z());
        b.velocity = d * r.uniform(0, 10);
        return fmt::format("thrown {} m/s from {:.3g} m", vecText(b.velocity), height);
    }
    const Vec3 spinAxis = r.direction();
    b.spin = spinAxis * r.uniform(0, 20);
    const Vec3 drift = r.direction();
    b.velocity = drift * r.uniform(0, 1);
    return fmt::format("spinning {} rad/s from {:.3g} m", vecText(b.spin), height);
}

// Whether a box resting on the slope keeps its face on it: the vertical through its centre meets
// the slope well inside its face.
bool keepsItsFace(const Body& b, double slope)
{
    const Vec3 down = Vec3(1, 0, 0) * (b.size.z() * std::tan(slope));  // along the face, downhill
    const Vec3 local = down * b.rotation.inverse();
    return std::abs(local.x()) < 0.8 * b.size.x() && std::abs(local.y()) < 0.8 * b.size.y();
}

// One to three bodies: loose ones dropped, thrown, spinning or set down, some over the body
// before them; or resting ones set down, which must stand on a flat floor and hold on a slope.
void looseOrResting(Random& r, Scene& s, const Floor& f, std::vector<std::string>& texts)
{
    const bool flat = s.floor == FloorKind::Slab || s.floor == FloorKind::Tiles;
    const int n = 1 + r.below(3);
    std::vector<double> volumes;
    for (int k = 0; k < n; ++k) {
        // On a slope, mostly boxes, which must hold there.
        s.bodies.push_back(randomShape(r, 1, s.kind == Kind::Resting && s.floor == FloorKind::Slope && r.chance(0.5)));
        volumes.push_back(volume(s.bodies.back().shape, s.bodies.back().size));
    }
    std::vector<double> densities = randomDensities(r, volumes);
    while (densities.empty()) {  // one body of each volume always fits; shrink to fewer
        s.bodies.pop_back();
        volumes.pop_back();
        densities = randomDensities(r, volumes);
    }
    double y = -1.5;
    for (std::size_t k = 0; k < s.bodies.size(); ++k) {
        Body& b = s.bodies[k];
        b.density = densities[k];
        const double reach = boundingRadius(b.shape, b.size);
        y += reach;
        const double x = r.uniform(-0.3, 0.3);
        std::string how;
        if (s.kind == Kind::Resting) {
            setDown(r, b, f, x, y);
            how = "resting";
            b.stands = flat;
            b.creeps = s.floor == FloorKind::Slope && b.shape == Shape::Box && std::tan(f.slope) < s.mu - 1e-3 &&
                       keepsItsFace(b, f.slope);
        } else {
            how = setMotion(r, b, f, x, y, true);
            // A third of the later ones over the body before them, to fall or be thrown onto it.
            if (k > 0 && r.chance(0.35)) {
                const Body& under = s.bodies[k - 1];
                const double gap = r.logUniform(0.005, 0.5);
                const Vec3 over(under.position.x() + r.uniform(-0.5, 0.5) * boundingRadius(under.shape, under.size),
                                under.position.y(), 0);
                b.position = over + Vec3(0, 0, under.position.z() + boundingRadius(under.shape, under.size) + gap -
                                                    lowest(b.shape, b.size, over, b.rotation));
                how += fmt::format(", {:.3g} m over the body before it", gap);
            }
        }
        y += reach + 0.2;
        texts.push_back(fmt::format("{} rho {:.4g} {}{}", shapeText(b), b.density, how,
                                    b.creeps ? " (must hold)" : ""));
    }
    s.seconds = s.kind == Kind::Resting ? (s.floor == FloorKind::Slope ? 5.5 : 2.5) : 2;
    if (s.kind == Kind::Resting)
        s.settle = 0.5;
}

// A column of two to eight boxes of one width, set down or dropped, which must stand.
void column(Random& r, Scene& s, const Floor& f, std::vector<std::string>& texts)
{
    const bool flat = s.floor == FloorKind::Slab || s.floor == FloorKind::Tiles;
    const int n = 2 + r.below(7);
    const double width = r.logUniform(0.05, 1);
    std::vector<double> heights, volumes;
    for (int k = 0; k < n; ++k) {
        heights.push_back(width * r.uniform(0.2, 1.2));
        volumes.push_back(width * width * heights.back());
    }
    const std::vector<double> densities = randomDensities(r, volumes);  // equal widths always fit
    // Offsets from the box below of up to a tenth of the width, drawn again until the weight
    // above every face lies inside it by a twentieth of the width.
    std::vector<Vec3> at(static_cast<std::size_t>(n));
    bool holds = false;
    for (int attempt = 0; attempt < 50 && !holds; ++attempt) {
        Vec3 offset = r.square(0.3);
        for (int k = 0; k < n; ++k) {
            at[std::size_t(k)] = offset;
            offset = offset + r.square(0.1 * width);
        }
        holds = true;
        for (int k = 1; k < n && holds; ++k) {
            Vec3 centre;
            double mass = 0;
            for (int j = k; j < n; ++j) {
                centre = centre + at[std::size_t(j)] * (volumes[std::size_t(j)] * densities[std::size_t(j)]);
                mass += volumes[std::size_t(j)] * densities[std::size_t(j)];
            }
            centre = centre * (1 / mass);
            const Vec3 lo(std::max(at[std::size_t(k - 1)].x(), at[std::size_t(k)].x()) - width / 2,
                          std::max(at[std::size_t(k - 1)].y(), at[std::size_t(k)].y()) - width / 2, 0);
            const Vec3 hi(std::min(at[std::size_t(k - 1)].x(), at[std::size_t(k)].x()) + width / 2,
                          std::min(at[std::size_t(k - 1)].y(), at[std::size_t(k)].y()) + width / 2, 0);
            holds = centre.x() > lo.x() + width / 20 && centre.x() < hi.x() - width / 20 &&
                    centre.y() > lo.y() + width / 20 && centre.y() < hi.y() - width / 20;
        }
    }
    const bool dropped = r.chance(0.4);
    const double reach = width;
    double z = f.top(at[0].x(), at[0].y(), reach);
    double fall = 0;
    for (int k = 0; k < n; ++k) {
        const double gap = dropped ? r.uniform(0, std::min(0.05, width / 2)) : 0;
        fall += gap;
        Body b{};
        b.shape = Shape::Box;
        b.size = Vec3(width / 2, width / 2, heights[std::size_t(k)] / 2);
        b.density = densities[std::size_t(k)];
        b.position = Vec3(at[std::size_t(k)].x(), at[std::size_t(k)].y(), z + gap + heights[std::size_t(k)] / 2);
        z += gap + heights[std::size_t(k)];
        b.stands = holds && flat && (!dropped || s.e < 0.3);
        s.bodies.push_back(b);
    }
    std::string list;
    for (int k = 0; k < n; ++k)
        list += fmt::format("{}{:.3g}/{:.4g}", k ? ", " : "", heights[std::size_t(k)], densities[std::size_t(k)]);
    texts.push_back(fmt::format("column of {} boxes {:.3g} m wide {} (height/rho from the bottom: {}), at {}{}", n, width,
                                dropped ? fmt::format("dropped, gaps {:.3g} m in all", fall) : "set down", list,
                                vecText(at[0]), holds ? "" : " (its weight not inside every face: need not stand)"));
    s.settle = 0.5 + std::sqrt(2 * fall / g) * (1 + s.e) / (1 - std::min(s.e, 0.9));
    s.seconds = s.settle + 1.5;
}

// Two bodies side by side on a hinge, locked, or on a disabled hinge, moving as one.
void jointedPair(Random& r, Scene& s, const Floor& f, std::vector<std::string>& texts)
{
    s.joined = true;
    s.joint = JointKind(r.below(3));
    Body a = randomShape(r, 0.6), b = randomShape(r, 0.6);
    std::vector<double> densities = randomDensities(r, {volume(a.shape, a.size), volume(b.shape, b.size)});
    while (densities.empty()) {  // the second drawn again until their masses can lie within 1:300
        b = randomShape(r, 0.6);
        densities = randomDensities(r, {volume(a.shape, a.size), volume(b.shape, b.size)});
    }
    a.density = densities[0];
    b.density = densities[1];
    // Side by side along X of their common frame, 1 cm apart, joined at the middle of the gap.
    const double ra = boundingRadius(a.shape, a.size), rb = boundingRadius(b.shape, b.size);
    s.anchorA = Vec3(ra + 0.005, 0, 0);
    s.anchorB = Vec3(-rb - 0.005, 0, 0);
    s.jointAxis = turnZTo(r.direction());
    const double x = r.uniform(-0.3, 0.3);
    // The pair moves as one body of the joint's frame: put the first at the place, the second beside.
    std::string how = setMotion(r, a, f, x, 0, true);
    if (how == "resting") {
        a.rotation = Quat(r.uniform(0, 2 * pi), Vec3::Z_AXIS());
        a.position = Vec3(x, 0, 0);
    }
    b.rotation = a.rotation;
    b.spin = a.spin;
    b.position = a.position + (s.anchorA - s.anchorB) * a.rotation;
    b.velocity = a.velocity + a.spin.cross((s.anchorA - s.anchorB) * a.rotation);
    // Both above the floor, the lower one touching it when resting, else as far as thrown.
    const double reach = ra + rb + 0.01;
    const double low = std::min(lowest(a.shape, a.size, a.position, a.rotation), lowest(b.shape, b.size, b.position, b.rotation));
    const double top = f.top(a.position.x(), a.position.y(), 2 * reach);
    const double lift = how == "resting" ? top - low : std::max(0.0, top - low);
    a.position = a.position + Vec3(0, 0, lift);
    b.position = b.position + Vec3(0, 0, lift);
    s.bodies = {a, b};
    texts.push_back(fmt::format("{} rho {:.4g} and {} rho {:.4g} on a {} about {}, {}", shapeText(a), a.density, shapeText(b),
                                b.density, jointNames[int(s.joint)], vecText(Vec3::Z_AXIS() * s.jointAxis), how));
    s.seconds = 2;
}

Scene generate(int seed)
{
    Random r{std::uint64_t(seed)};
    Scene s;
    const int kindRoll = r.below(20);
    s.kind = kindRoll < 7 ? Kind::Loose : kindRoll < 12 ? Kind::Column : kindRoll < 17 ? Kind::Resting : Kind::Jointed;
    // Columns stand on flat floors; two resting scenes in five lie on a slope.
    const int floorRoll = r.below(s.kind == Kind::Resting ? 5 : 4);
    s.floor = floorRoll >= 3 ? (s.kind == Kind::Column ? FloorKind::Slab : FloorKind::Slope) : FloorKind(floorRoll);
    std::string floorText;
    const Floor f = randomFloor(r, s.floor, floorText);
    s.written = r.chance(0.5);
    if (s.written) {
        s.mu = r.unit();
        s.e = r.unit();
    }
    std::vector<std::string> texts;
    switch (s.kind) {
    case Kind::Loose:
    case Kind::Resting:
        looseOrResting(r, s, f, texts);
        break;
    case Kind::Column:
        column(r, s, f, texts);
        break;
    case Kind::Jointed:
        jointedPair(r, s, f, texts);
        break;
    }
    // Into the world: the floor's frame turned onto the slope.
    for (const Part& p : f.parts)
        s.parts.push_back(Part{p.half, p.position * f.frame, p.rotation * f.frame});
    for (Body& b : s.bodies) {
        b.position = b.position * f.frame;
        b.rotation = b.rotation * f.frame;
        b.velocity = b.velocity * f.frame;
        b.spin = b.spin * f.frame;
    }
    std::string bodies;
    for (const std::string& t : texts)
        bodies += (bodies.empty() ? "" : "; ") + t;
    s.description = fmt::format("{}: {} on {}; {}", kindNames[int(s.kind)], bodies, floorText,
                                s.written ? fmt::format("contact model mu {:.3g} e {:.3g}", s.mu, s.e) : "default contacts");
    return s;
}

// ---------------------------------------------------------------------------------------------
// How deep a dynamic shape lies inside a static box.

// Signed distances to a shape in its own frame: negative inside.
double boxDistance(const Vec3& p, const Vec3& half)
{
    const Vec3 q(std::abs(p.x()) - half.x(), std::abs(p.y()) - half.y(), std::abs(p.z()) - half.z());
    const Vec3 out(std::max(q.x(), 0.0), std::max(q.y(), 0.0), std::max(q.z(), 0.0));
    return out.length() + std::min(std::max({q.x(), q.y(), q.z()}), 0.0);
}

double shapeDistance(Shape shape, const Vec3& s, const Vec3& p)
{
    switch (shape) {
    case Shape::Box:
        return boxDistance(p, s);
    case Shape::Sphere:
        return p.length() - s.x();
    case Shape::Capsule: {
        const double y = std::clamp(p.y(), -s.y() / 2, s.y() / 2);
        return (p - Vec3(0, y, 0)).length() - s.x();
    }
    case Shape::Cylinder: {
        const double dr = std::hypot(p.x(), p.z()) - s.x(), dy = std::abs(p.y()) - s.y() / 2;
        return std::min(std::max(dr, dy), 0.0) + std::hypot(std::max(dr, 0.0), std::max(dy, 0.0));
    }
    }
    return 0;
}

// The point of a shape furthest along d (its own frame).
Vec3 support(Shape shape, const Vec3& s, const Vec3& d)
{
    const auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
    switch (shape) {
    case Shape::Box:
        return Vec3(sign(d.x()) * s.x(), sign(d.y()) * s.y(), sign(d.z()) * s.z());
    case Shape::Sphere:
        return d.normal() * s.x();
    case Shape::Capsule:
        return Vec3(0, sign(d.y()) * s.y() / 2, 0) + d.normal() * s.x();
    case Shape::Cylinder: {
        const double radial = std::hypot(d.x(), d.z());
        const Vec3 rim = radial > 1e-12 ? Vec3(d.x(), 0, d.z()) * (s.x() / radial) : Vec3();
        return rim + Vec3(0, sign(d.y()) * s.y() / 2, 0);
    }
    }
    return Vec3();
}

// The least of a convex function along the segment from a to b (golden-section search).
template <class F>
double leastAlong(const Vec3& a, const Vec3& b, F&& f)
{
    const double k = (std::sqrt(5.0) - 1) / 2;
    double lo = 0, hi = 1, x1 = hi - k, x2 = lo + k;
    double f1 = f(a + (b - a) * x1), f2 = f(a + (b - a) * x2);
    for (int i = 0; i < 32; ++i) {
        if (f1 < f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - k * (hi - lo);
            f1 = f(a + (b - a) * x1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + k * (hi - lo);
            f2 = f(a + (b - a) * x2);
        }
    }
    return std::min({f1, f2, f(a), f(b)});
}

// The twelve edges of a box of half extents h, as corner index pairs over corners (±x, ±y, ±z).
Vec3 corner(const Vec3& h, int k) { return Vec3((k & 1 ? 1 : -1) * h.x(), (k & 2 ? 1 : -1) * h.y(), (k & 4 ? 1 : -1) * h.z()); }
const int boxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// How far the deepest point of a dynamic shape lies inside a static box (0 when apart): the
// deepest of the shape's points furthest past each face of the box, its edges (a capsule's
// segment with its radius, a cylinder's rims), and the box's edges into the shape. Both in the
// box's frame: the shape's centre at c, turned by q.
double depthIn(const Part& part, Shape shape, const Vec3& size, const Vec3& position, const Quat& rotation)
{
    const Quat toPart = part.rotation.inverse();
    const Vec3 c = (position - part.position) * toPart;
    const Quat q = rotation * toPart;
    if (boxDistance(c, part.half) > boundingRadius(shape, size) + 0.001)
        return 0;
    const Quat fromPart = q.inverse();
    const auto inPart = [&](const Vec3& local) { return local * q + c; };
    const auto partDistance = [&](const Vec3& p) { return boxDistance(p, part.half); };
    double depth = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (const double sign : {-1.0, 1.0}) {
            Vec3 n;
            n[axis] = sign;
            depth = std::max(depth, -partDistance(inPart(support(shape, size, (n * -1) * fromPart))));
        }
    switch (shape) {
    case Shape::Box:
        for (const auto& e : boxEdges) {
            const Vec3 a = inPart(corner(size, e[0])), b = inPart(corner(size, e[1]));
            // Distances change by no more than the way along: an edge whose ends lie further out
            // than half its length stays out.
            if (std::min(partDistance(a), partDistance(b)) < (b - a).length() / 2)
                depth = std::max(depth, -leastAlong(a, b, partDistance));
        }
        break;
    case Shape::Sphere:
        depth = std::max(depth, size.x() - partDistance(c));
        break;
    case Shape::Capsule:
        depth = std::max(depth, size.x() - leastAlong(inPart(Vec3(0, -size.y() / 2, 0)), inPart(Vec3(0, size.y() / 2, 0)),
                                                      partDistance));
        break;
    case Shape::Cylinder:
        for (int k = 0; k < 32; ++k) {
            const double a = 2 * pi * k / 32;
            for (const double y : {-size.y() / 2, size.y() / 2})
                depth = std::max(depth, -partDistance(inPart(Vec3(size.x() * std::cos(a), y, size.x() * std::sin(a)))));
        }
        break;
    }
    // The box's edges that pass within the shape's bounding sphere.
    const auto shapeDistanceAt = [&](const Vec3& p) { return shapeDistance(shape, size, (p - c) * fromPart); };
    const double reach = boundingRadius(shape, size);
    for (const auto& e : boxEdges) {
        const Vec3 a = corner(part.half, e[0]), b = corner(part.half, e[1]);
        const double t = std::clamp((c - a).dot(b - a) / (b - a).length2(), 0.0, 1.0);
        if ((a + (b - a) * t - c).length() < reach)
            depth = std::max(depth, -leastAlong(a, b, shapeDistanceAt));
    }
    return depth;
}

// The depth measure itself, on poses whose deepest point is known: each shape sunk a few
// millimetres into a slab's top, turned so that its deepest point is a corner, a rim or a cap; a
// box's edge into a wide box lying on it, which no point of the wide box reaches; and apart.
TEST(KynRandomSceneChecks, DepthFindsTheDeepestPoint)
{
    const Part slab{Vec3(1, 1, 0.5), Vec3(0, 0, -0.5), Quat()};
    const Quat turned = Quat(0.3, Vec3::X_AXIS()) * Quat(0.7, Vec3::Y_AXIS()) * Quat(0.2, Vec3::Z_AXIS());
    struct Case {
        Shape shape;
        Vec3 size;
        Quat rotation;
        double sunk;
    };
    const Case cases[] = {
        {Shape::Sphere, Vec3(0.1, 0, 0), Quat(), 0.003},
        {Shape::Box, Vec3(0.1, 0.2, 0.3), turned, 0.0015},
        {Shape::Box, Vec3(0.1, 0.2, 0.3), Quat(), 0.002},
        {Shape::Capsule, Vec3(0.05, 0.4, 0), Quat(0.5, Vec3::X_AXIS()), 0.002},
        {Shape::Cylinder, Vec3(0.1, 0.3, 0), Quat(0.35, Vec3::X_AXIS()), 0.004},
        {Shape::Cylinder, Vec3(0.1, 0.3, 0), Quat(pi / 2, Vec3::X_AXIS()), 0.001},
        {Shape::Cylinder, Vec3(0.1, 0.3, 0), turned, 0.0025},
        {Shape::Sphere, Vec3(0.1, 0, 0), Quat(), -0.01},
    };
    for (const Case& c : cases) {
        const Vec3 at(0.2, -0.1, -c.sunk - lowest(c.shape, c.size, Vec3(), c.rotation));
        EXPECT_NEAR(depthIn(slab, c.shape, c.size, at, c.rotation), std::max(c.sunk, 0.0), 1e-6)
            << int(c.shape) << " sunk " << c.sunk;
    }
    // A small static box on its edge, the edge 3 mm into the underside of a wide box.
    const Part edge{Vec3(0.1, 0.1, 0.1), Vec3(), Quat(pi / 4, Vec3::X_AXIS())};
    EXPECT_NEAR(depthIn(edge, Shape::Box, Vec3(1, 1, 0.1), Vec3(0.05, 0, 0.1 * std::sqrt(2.0) + 0.1 - 0.003), Quat()),
                0.003, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Running a scene.

struct World {
    ref_ptr<Simulation> sim;
    std::vector<ref_ptr<RigidBody>> bodies;
};

// The scene's simulation, its contacts as the model mapping makes them: a material for each
// density (the floor keeps the default one); a written model's contact material for each pair of
// them, of a pointwise elastic contact's stiffness (1e10), dry cone friction solved directly, no
// tangential restitution. Every density `density` when positive (the one-density twin).
World build(const Scene& s, double h, double density = 0)
{
    World w;
    w.sim = new Simulation;
    w.sim->setTimeStep(h);
    for (const Part& p : s.parts)
        addStaticPart(*w.sim, new kynCollide::Box(p.half), p.position, p.rotation);
    kynSDK::MaterialManager& manager = *w.sim->getMaterialManager();
    std::map<double, ref_ptr<Material>> byDensity;
    std::vector<Material*> materials{manager.getDefaultMaterial()};
    for (const Body& b : s.bodies) {
        const double d = density > 0 ? density : b.density;
        ref_ptr<Material>& material = byDensity[d];
        if (!material) {
            material = new Material(Name(fmt::format("material{}", byDensity.size())));
            material->getBulkMaterial()->setDensity(d);
            manager.add(material.get());
            materials.push_back(material.get());
        }
        auto* geometry = new kynCollide::Geometry(makeShape(b.shape, b.size));
        geometry->setMaterial(material.get());
        ref_ptr<RigidBody> body = new RigidBody;
        body->add(geometry);
        body->setRotation(b.rotation);
        body->setPosition(b.position);
        body->setVelocity(b.velocity);
        body->setAngularVelocity(b.spin);
        w.sim->add(body);
        w.bodies.push_back(body);
    }
    if (s.written)
        for (std::size_t i = 0; i < materials.size(); ++i)
            for (std::size_t j = i; j < materials.size(); ++j) {
                kyn_test::setElasticModel(*manager.getOrCreateContactMaterial(materials[i], materials[j]), s.mu, s.e);
            }
    if (s.joined) {
        RigidBody* a = w.bodies[0].get();
        RigidBody* b = w.bodies[1].get();
        // The model mapping's joints: the second connector's body first, no contacts between them.
        ref_ptr<Constraint> joint;
        if (s.joint == JointKind::Lock)
            joint = new LockJoint(b, frameAt(s.anchorB, s.jointAxis), a, frameAt(s.anchorA, s.jointAxis));
        else
            joint = new Hinge(b, frameAt(s.anchorB, s.jointAxis), a, frameAt(s.anchorA, s.jointAxis));
        joint->setEnable(s.joint != JointKind::DisabledHinge);
        joint->setEnableContacts(false);
        w.sim->add(joint.get());
    }
    return w;
}

// What a run measured: each property's figure, and whether it failed.
struct Outcome {
    std::array<double, propertyCount> figure{};
    std::array<double, propertyCount> second{};  // stand: the turn (°); cost: the twin's work a step
    std::array<bool, propertyCount> failed{};
    std::array<bool, propertyCount> checked{};
    bool centreInside = false;  // a body's centre was inside a static body
    double fastest = 0;         // the highest speed of a body's centre (m/s)
    double work = 0;            // the work its steps' solves counted (Simulation::getStepWork)
};

// Steps a scene's world to its end; returns the work its steps' solves counted.
double workOf(const Scene& s, double h, double density)
{
    World w = build(s, h, density);
    double work = 0;
    for (int i = 0, n = steps(s.seconds, h); i < n; ++i) {
        w.sim->stepForward();
        work += double(w.sim->getStepWork());
    }
    return work;
}

std::string stepName(double h) { return h > 0.01 ? "1/60" : "1/1000"; }

// The work a scene of several densities may do beyond three times its twin's, a step: one contact
// point's three rows, a velocity and an impulse each, in each of the 30 sweeps of a step.
const double costAllowance = 30 * 3 * 2 * 12;

Outcome run(const Scene& s, double h)
{
    Outcome out;
    out.checked[Nan] = out.checked[Depth] = out.checked[Energy] = true;
    for (const Body& b : s.bodies) {
        out.checked[Creep] = out.checked[Creep] || b.creeps;
        out.checked[Stand] = out.checked[Stand] || b.stands;
    }
    World w = build(s, h);
    double weight = 0;
    for (const auto& b : w.bodies)
        weight += b->getEffectiveMassProperties().mass * g;
    // Each body by how it reported its velocity in the last step (see flightEnergy): a jointed
    // pair in flight reports the end of the step, and from the step its first contact acts on it,
    // the velocity it moved with, half a step's gravity off; the measure takes that half back, so
    // it reads the pair's motion the same across the change and the landing step's own gain
    // shows whole. The start is a free body's: the first step moves from the velocity given.
    const auto energy = [&] {
        double sum = 0;
        for (const auto& b : w.bodies)
            sum += flightEnergy(*b, h, w.sim->reportsEndVelocity(*b));
        return sum;
    };
    const double start = energy();
    const int n = steps(s.seconds, h);
    const int settleStep = s.settle >= 0 ? steps(s.settle, h) : n + 1;
    std::vector<Vec3> settledAt(s.bodies.size());
    std::vector<Quat> settledTurn(s.bodies.size());
    double gained = 0, depth = 0, moved = 0, turned = 0, crept = 0;
    // With RANDOM_SCENES_TRACE set (not empty), the first step each body goes more than 1 mm into the floor
    // is printed: its motion before the step, its depth then and now, the bodies beside it.
    static const bool trace = [] {
        const char* given = std::getenv("RANDOM_SCENES_TRACE");
        return given != nullptr && *given != 0;
    }();
    std::vector<double> lastDepth(s.bodies.size(), 0);
    std::vector<bool> traced(s.bodies.size(), false);
    std::vector<Vec3> velocityBefore(s.bodies.size()), spinBefore(s.bodies.size());
    for (int i = 1; i <= n; ++i) {
        for (std::size_t k = 0; k < s.bodies.size(); ++k) {
            velocityBefore[k] = w.bodies[k]->getVelocity();
            spinBefore[k] = w.bodies[k]->getAngularVelocity();
        }
        w.sim->stepForward();
        out.work += double(w.sim->getStepWork());
        bool finite = true;
        for (std::size_t k = 0; k < s.bodies.size(); ++k) {
            const RigidBody& b = *w.bodies[k];
            finite = finite && b.getPosition().isFinite() && b.getVelocity().isFinite() &&
                     b.getAngularVelocity().isFinite() && std::isfinite(b.getRotation().w()) &&
                     std::isfinite(b.getRotation().x()) && std::isfinite(b.getRotation().y()) &&
                     std::isfinite(b.getRotation().z());
        }
        if (!finite) {
            out.failed[Nan] = true;
            out.figure[Nan] = i * h;
            return out;
        }
        for (std::size_t k = 0; k < s.bodies.size(); ++k) {
            const Body& spec = s.bodies[k];
            const RigidBody& b = *w.bodies[k];
            double bodyDepth = 0;
            for (const Part& p : s.parts) {
                const double d = depthIn(p, spec.shape, spec.size, b.getPosition(), b.getRotation());
                depth = std::max(depth, d);
                bodyDepth = std::max(bodyDepth, d);
                out.centreInside = out.centreInside ||
                                   boxDistance((b.getPosition() - p.position) * p.rotation.inverse(), p.half) < 0;
            }
            if (trace && bodyDepth > 0.001 && !traced[k]) {
                traced[k] = true;
                std::string beside;
                for (std::size_t j = 0; j < s.bodies.size(); ++j)
                    if (j != k && (w.bodies[j]->getPosition() - b.getPosition()).length() <
                                      1.05 * (boundingRadius(s.bodies[j].shape, s.bodies[j].size) +
                                              boundingRadius(spec.shape, spec.size)))
                        beside += fmt::format(" {} ({:.3g} times its mass)", j,
                                              w.bodies[j]->getEffectiveMassProperties().mass /
                                                  b.getEffectiveMassProperties().mass);
                std::cout << fmt::format("trace: step {} body {} {}: before it v {} ({:.3g} m/s) w {:.3g} rad/s; "
                                         "depth {:.3g} mm, then {:.3g} mm; v after {:.3g} m/s; beside it:{}\n",
                                         i, k, shapeText(spec), vecText(velocityBefore[k]), velocityBefore[k].length(),
                                         spinBefore[k].length(), lastDepth[k] * 1000, bodyDepth * 1000,
                                         b.getVelocity().length(), beside.empty() ? " none" : beside);
            }
            lastDepth[k] = bodyDepth;
            out.fastest = std::max(out.fastest, b.getVelocity().length());
            if (i == settleStep) {
                settledAt[k] = b.getPosition();
                settledTurn[k] = b.getRotation();
            }
            if (i > settleStep) {
                const double away = (b.getPosition() - settledAt[k]).length();
                if (spec.stands) {
                    moved = std::max(moved, away);
                    turned = std::max(turned, turnBetween(settledTurn[k], b.getRotation()));
                }
                if (spec.creeps && i <= settleStep + steps(5, h))
                    crept = std::max(crept, away);
            }
        }
        gained = std::max(gained, energy() - start);
    }
    out.figure[Depth] = depth;
    out.failed[Depth] = depth > 0.001;
    out.figure[Energy] = gained;
    out.failed[Energy] = gained > 1e-6 * weight + 1e-9;
    out.figure[Creep] = crept;
    out.failed[Creep] = crept >= 0.001;
    out.figure[Stand] = moved;
    out.second[Stand] = turned / degree;
    out.failed[Stand] = moved >= 0.005 || turned >= 0.5 * degree;
    // Several densities: the work of the solve against the twin's of one density, with a step's
    // sweeps of one point's rows to spare (a scene whose solve is next to nothing is no cost).
    std::map<double, int> densities;
    for (const Body& b : s.bodies)
        densities[b.density]++;
    if (densities.size() > 1) {
        out.checked[Cost] = true;
        const double twin = workOf(s, h, 1000), allowance = costAllowance * n;
        out.figure[Cost] = out.work / std::max(twin, 1.0);
        out.second[Cost] = twin / n;
        out.failed[Cost] = out.work > 3 * twin + allowance;
    }
    return out;
}

std::string figureText(Property p, const Outcome& o)
{
    switch (p) {
    case Nan:
        return fmt::format("nan at {:.4g} s", o.figure[Nan]);
    case Depth:
        return fmt::format("depth {:.3g} mm{}", o.figure[Depth] * 1e3, o.centreInside ? ", a centre inside" : "");
    case Energy:
        return fmt::format("energy +{:.3g} J, fastest {:.3g} m/s", o.figure[Energy], o.fastest);
    case Creep:
        return fmt::format("creep {:.3g} mm", o.figure[Creep] * 1e3);
    case Stand:
        return fmt::format("stand {:.3g} mm {:.3g} deg", o.figure[Stand] * 1e3, o.second[Stand]);
    case Cost:
        return fmt::format("cost x{:.3g} of its twin's work ({:.3g} a step)", o.figure[Cost], o.second[Cost]);
    case propertyCount:
        break;
    }
    return "";
}

// The checks every seed table below makes of its scene at a step: no point over 1 mm into the
// floor and no gain of energy.
void expectOutOfTheFloorWithoutGain(const Scene& scene, int seed, double h)
{
    const Outcome out = run(scene, h);
    EXPECT_FALSE(out.failed[Depth]) << "seed " << seed << " at " << stepName(h) << ": " << figureText(Depth, out);
    EXPECT_FALSE(out.failed[Energy]) << "seed " << seed << " at " << stepName(h) << ": " << figureText(Energy, out);
}

// Pairs on joints landing on the floor, from the sweep's own seeds: the joints' drift passes turned
// them into it, and a landing's sink was not held at the end of its step for a body on joints
// (each went 1 to 2.5 mm deep); or, once down, the pull that keeps the link swinging or rolling on
// its hinge drew the body carrying it into the floor a little more each step, which the overlap's
// move took out only in part (1 to 4.4 mm deep); or a light body hinged under a heavy one was
// stopped on the floor after the passes and drawn back into it by the passes that followed (29 mm
// deep, its centre inside), or stopped through the joints along the directions of the start of
// the step, which the passes then undid in part (1.5 to 5.8 mm deep). Locked and hinged, dropped, thrown and spinning,
// onto a slab, flush or stepped tiles and a slope, at each step: no point over 1 mm into the
// floor and no gain of energy.
TEST(KynRandomSceneChecks, PairsOnJointsLandWithoutSinking)
{
    struct Case {
        int seed;
        double h;
    };
    const Case cases[] = {
        {1113, 1.0 / 60},   // sphere and box locked, dropped onto a slope
        {1368, 1.0 / 60},   // capsule and cylinder locked, thrown onto stepped tiles
        {1723, 1.0 / 60},   // two capsules locked, dropped onto flush tiles
        {356, 1.0 / 60},    // sphere and box locked, thrown onto flush tiles
        {1836, 1.0 / 60},   // capsule and sphere on a hinge, spinning onto flush tiles
        {975, 1.0 / 60},    // sphere and box on a hinge, spinning onto a slab
        {746, 1.0 / 60},    // sphere and box on a hinge, dropped onto stepped tiles
        {98, 1.0 / 60},     // light sphere and box locked, thrown onto a slab
        {1488, 1.0 / 1000}, // box and cylinder on a hinge, dropped onto a slope
        {1642, 1.0 / 1000}, // sphere and capsule on a hinge, spinning onto a slope
        {64, 1.0 / 60},     // capsule and sphere on a hinge, rolling down a slope
        {917, 1.0 / 60},    // cylinder and sphere on a hinge, dropped onto stepped tiles
        {1887, 1.0 / 60},   // sphere and capsule on a hinge, spinning onto stepped tiles
        {869, 1.0 / 60},    // box and sphere on a hinge, spinning onto stepped tiles
        {459, 1.0 / 60},    // box and capsule on a hinge, thrown onto a slope
        {206, 1.0 / 60},    // light capsule hinged under a cylinder 16 times its mass, landing at 3.4 m/s
        {319, 1.0 / 60},    // heavy cylinder and light box on a hinge dropped onto stepped tiles
        {1697, 1.0 / 60},   // small capsule and sphere on a hinge thrown onto a slope
    };
    for (const Case& c : cases) {
        const Scene scene = generate(c.seed);
        ASSERT_EQ(scene.kind, Kind::Jointed) << c.seed;
        expectOutOfTheFloorWithoutGain(scene, c.seed, c.h);
    }
}

// Bodies the step's solved motion takes into the still ground where no row of the step stood:
// an impact turns a thin disc, rod or slab so that a feature far from the floor comes down into
// it, a thin body goes past the middle of a thin tile (nearest its far side, or its centre
// inside), or the overlap's move turns a corner into the floor. Each went 1.1 to 25.7 mm deep.
// Loose bodies and columns, dropped, thrown and spinning onto a slab and tiles, at 1/60 s: no
// point over 1 mm into the floor and no gain of energy.
TEST(KynRandomSceneChecks, FeaturesTheStepBringsDownStayOut)
{
    const int seeds[] = {
        24,    // thin capsule thrown beside a light slab and a spinning bar
        1371,  // disc thrown onto flush tiles 2.4 cm thick
        1333,  // small dense box dropped, a disc thrown beside it
        890,   // dense disc thrown onto stepped tiles
        1589,  // wide disc dropped, a flat capsule spinning onto it
        367,   // dense plate resting, two cylinders thrown onto stepped tiles
        1677,  // thin bar dropped beside two small spheres onto flush tiles
        407,   // column of seven boxes dropped onto a thin slab
    };
    for (const int seed : seeds) {
        expectOutOfTheFloorWithoutGain(generate(seed), seed, 1.0 / 60);
    }
}

// Bodies whose deepest point at the step's end lies on none of the features the end pose
// measures (a box's corners, the lowest rim or cap point of each end): a rod's side crossing the
// edge of a tile, a box's edge across the edge of one a step higher; and bodies whose feature ends
// below a tile's top near its edge, outside the tile as Bullet rounds its edges (a sphere rolling
// over the corner of four tiles, a box's corner beside a tile's side). They went 1.1 to 10.3 mm
// into the floor with no row of the step on that point. No point over 1 mm into the floor and no
// gain of energy.
TEST(KynRandomSceneChecks, DeepestPointsTheStepBringsDownStayOut)
{
    const struct {
        int seed;
        double h;
    } cases[] = {
        {254, 1.0 / 60},    // dense rod thrown onto stepped tiles
        {655, 1.0 / 60},    // small dense cylinder spinning onto flush tiles
        {769, 1.0 / 60},    // thin capsule hinged to a wide light one, dropped onto flush tiles
        {816, 1.0 / 60},    // thin dense rod thrown along flush tiles at 7 m/s
        {1156, 1.0 / 60},   // rod and flat capsule thrown beside a resting ball on flush tiles
        {1235, 1.0 / 60},   // two boxes and a long capsule thrown onto flush tiles
        {1683, 1.0 / 60},   // wide disc spinning, a capsule and a ball thrown onto a slab
        {1860, 1.0 / 60},   // ball hinged to a dense disc, spinning onto stepped tiles
        {1925, 1.0 / 60},   // thin rod thrown beside a spinning plate and a resting ball on stepped tiles
        {1627, 1.0 / 60},   // thin dense plate thrown at 6.6 m/s onto stepped tiles
        {1124, 1.0 / 60},   // long box thrown down onto flush tiles
        {1312, 1.0 / 60},   // two small capsules set down on flush tiles
        {1317, 1.0 / 60},   // long bar dropped, a disc thrown beside it on stepped tiles
        {650, 1.0 / 1000},  // small sphere thrown over the corner of four flush tiles
        {1280, 1.0 / 1000}, // ball set down, a spinning plate dropped over it on flush tiles
        {1540, 1.0 / 1000}, // large light sphere thrown onto stepped tiles
    };
    for (const auto& c : cases) {
        expectOutOfTheFloorWithoutGain(generate(c.seed), c.seed, c.h);
    }
}

// One body's rebounds from its own speed, where rows that touch and stop (a pivot) take a part
// of its impulses: taking back a share of all of them would leave the pivot approaching, so none
// was taken back, and a box rocking over tiles a step apart at e 0.97 gained 0.078 J; a part
// taken back from a capsule rebounding off a seam left its row over the next tile closing at 1.25
// m/s, 1.21 mm into it. No gain of energy and no point over 1 mm into the floor.
TEST(KynRandomSceneChecks, OneBodysReboundsGiveNoMoreThanTheirImpactTook)
{
    const struct {
        int seed;
        double h;
    } cases[] = {
        {335, 1.0 / 60},   // box set down across stepped tiles, e 0.97
        {1675, 1.0 / 60},  // disc, box and capsule set down on stepped tiles, e 0.83
        {86, 1.0 / 1000},  // thin capsule spinning down beside a ball and a bar on stepped tiles, e 0.82
    };
    for (const auto& c : cases) {
        expectOutOfTheFloorWithoutGain(generate(c.seed), c.seed, c.h);
    }
}

// Discs and cylinders landing with restitution, whose rebound's energy is taken back in part:
// the taken-back rebound turns the body from the motion its end pose was measured on, and a rim
// point far from its rows came down 2 to 7.75 mm into the floor in one step (a wide disc rocking
// nearly flat at 0.5 m/s, its lowest rim point 42 deg round from where its rows stood). At 1/60 s:
// no point over 1 mm into the floor and no gain of energy.
TEST(KynRandomSceneChecks, ReboundsTakenBackLeaveNoRimInTheFloor)
{
    const int seeds[] = {
        1872,  // wide thin disc falling off a box, rocking nearly flat on a thin slab, e 0.29
        1047,  // wide disc dropped beside a thrown ball, e 0.67
        1354,  // disc dropped onto a spinning cylinder, e 0.01
        215,   // disc spinning onto a capsule beside a box, e 0.45
        1005,  // disc spinning onto a 6 deg slope, e 0.05
        78,    // disc thrown onto flush tiles, e 0.93
        986,   // wide disc and a small cylinder spinning, e 0.34
        1108,  // cylinder and capsule on a disabled hinge dropped onto tiles, e 0.63
    };
    for (const int seed : seeds) {
        expectOutOfTheFloorWithoutGain(generate(seed), seed, 1.0 / 60);
    }
}

// Rods, capsules and cylinders turning fast as they land (thrown, spun, or spun up about their
// own axis by an impact): the point of the body that the step's turn brings lowest may start far
// from the floor (a thin capsule's cap point on the far side of its cap, a rim point near the top
// of the rim), and moves past the floor along its arc, not along the line its row sees. Its row
// held the gap where the point starts, which the turn closed and went on past (1.0 to 65.8 mm into
// the floor at 1/60 s). At 1/60 s: no point over 1 mm into the floor and no gain of energy.
TEST(KynRandomSceneChecks, FastTurnsEndOutOfTheFloor)
{
    const int seeds[] = {
        617,   // thin capsule thrown down beside a resting cylinder, spun up about its axis, e 0.65
        1857,  // thin capsule spinning onto stepped tiles beside a ball, e 0.65
        1273,  // bar and cylinder on a disabled hinge thrown onto flush tiles, e 0.44
        1272,  // small heavy capsule spinning beside a capsule and a thrown ball
        1450,  // long thin cylinder spinning onto flush tiles beside a slab and a capsule
        1227,  // cylinder thrown beside a wide thin disc and a resting capsule, e 0.26
        223,   // small capsule thrown beside a box and a capsule, e 0.79
        320,   // long cylinder thrown onto stepped tiles beside a ball and a box
        1715,  // light capsule thrown, e 0.57
        1159,  // two thin boxes on a hinge thrown onto flush tiles, e 0.92
    };
    for (const int seed : seeds) {
        expectOutOfTheFloorWithoutGain(generate(seed), seed, 1.0 / 60);
    }
}

// Thin rods, capsules and cylinders spinning fast about their own axis (spun up by an impact, or
// rolling fast) while they turn over: the one rotation of the velocity over the step, several
// radians about a line a degree or two off the axis, swung the axis round a narrow cone and back,
// so the rod did not turn over as its rows saw it turn, and its end went on down through the
// rows that lifted it (seed 86: a capsule spun up to 350 rad/s, 90.6 mm into the floor), or the
// end pose and the overlap's aim measured a turn the integrator did not make (6.5 to 90.6 mm).
// At 1/60 s: no point over 1 mm into the floor and no gain of energy.
TEST(KynRandomSceneChecks, SpinningRodsTurnOverAsTheirRowsSee)
{
    const int seeds[] = {
        86,    // thin capsule spun up about its axis by a ball, onto stepped tiles, e 0.82
        801,   // light thin cylinder thrown beside a small disc, e 0.91
        1981,  // thin cylinder thrown at 7 m/s onto flush tiles, rolling fast
        241,   // small cylinder thrown at 7.6 m/s beside a resting one
        73,    // long thin cylinder thrown onto a slope beside a box and a ball
        816,   // long thin dense cylinder thrown onto flush tiles
        137,   // ball and thin cylinder on a disabled hinge thrown onto a slab
    };
    for (const int seed : seeds) {
        expectOutOfTheFloorWithoutGain(generate(seed), seed, 1.0 / 60);
    }
}

// Bodies set down on a slope, a round body among them rolling down it and off the slab's lower
// end. At 1/1000 s a cylinder's rows stayed at the edge as it rolled past, and its rim's lowest
// point, beyond the edge, was lifted out of their plane in the air, step after step as it fell
// (0.24 to 38 mJ gained, 11 to 36 m/s fastest). At 1/60 s the last row, on the slab's edge and
// apart by a fraction of a millimetre, is a plane through the edge, which the body passing over
// the edge clears by about its move squared over twice its radius (8 mm for a sphere r 0.18 m at
// 3.3 m/s), and that row pushed it up to hold it at its gap (5.7 mJ to 0.24 J gained in that one
// step). No gain of energy and no point over 1 mm into the floor.
TEST(KynRandomSceneChecks, RoundBodiesRollingOffTheSlabFallFreely)
{
    const struct {
        int seed;
        double h;
    } cases[] = {
        {413, 1.0 / 1000},   // disc r 0.22 m beside two boxes that hold, 5.6 deg
        {505, 1.0 / 1000},   // disc r 0.16 m beside a ball and a small capsule, 10.4 deg
        {58, 1.0 / 1000},    // long cylinder r 0.14 m beside two boxes that hold, 4.5 deg
        {1075, 1.0 / 1000},  // wide thin disc beside a ball and a thin bar, 19.6 deg
        {1560, 1.0 / 1000},  // disc r 0.2 m beside a box, 11.2 deg
        {754, 1.0 / 1000},   // cylinder r 0.29 m beside a small dense ball, 12.7 deg
        {178, 1.0 / 1000},   // wide thin disc beside two boxes that hold, 24.7 deg
        {1833, 1.0 / 1000},  // small disc beside a bar that holds, 5.2 deg
        {1155, 1.0 / 60},    // sphere r 0.18 m alone, 7.5 deg
        {67, 1.0 / 60},      // capsule r 0.45 m beside two boxes that hold, 10.5 deg
        {826, 1.0 / 60},     // two capsules r 0.42 and 0.43 m beside a box, 23.2 deg
    };
    for (const auto& c : cases) {
        const Scene scene = generate(c.seed);
        ASSERT_EQ(scene.kind, Kind::Resting) << c.seed;
        expectOutOfTheFloorWithoutGain(scene, c.seed, c.h);
    }
}

// Dropped columns at high restitution: the rebound of a box off one that the floor stops in the
// same step pushed the box below into the floor, whose rows gave it back as they let it up, and
// the column gained up to 501 J (judged impact by impact, as though the box below were free).
// At 1/60 s: no gain of energy; where the rebounds so held also keep every point within 1 mm of
// the floor, that too.
TEST(KynRandomSceneChecks, ColumnsReboundWithinWhatTheirStopsKept)
{
    const struct {
        int seed;
        bool depth;  // whether the column also stays within 1 mm of the floor
    } cases[] = {
        {1150, false},  // 4 boxes, a light one at the bottom, e 0.99: +501 J
        {398, false},   // 2 boxes, e 0.94: +151 J
        {1357, true},   // 3 boxes, a light one at the bottom, e 0.82: +1.2 J
        {1052, false},  // 4 boxes on flush tiles, e 0.91: +0.31 J
        {470, true},    // 7 boxes, e 0.71: +0.083 J
    };
    for (const auto& c : cases) {
        const Scene scene = generate(c.seed);
        ASSERT_EQ(scene.kind, Kind::Column) << c.seed;
        const Outcome out = run(scene, 1.0 / 60);
        EXPECT_FALSE(out.failed[Energy]) << "seed " << c.seed << ": " << figureText(Energy, out);
        if (c.depth) {
            EXPECT_FALSE(out.failed[Depth]) << "seed " << c.seed << ": " << figureText(Depth, out);
        }
    }
}

// Columns of several densities whose contact groups hold points without load (a point of a face
// whose normal rows the others fix keeps none): such a point was let go from its friction bound
// of none and held there again in turn, which took every try of its group's solve each sweep and
// swept its matrix anew each time (seed 892: 12.7 times the work of its twin of one density). At
// 1/60 s: within three times its twin's work, as the sweep checks it.
TEST(KynRandomSceneChecks, GroupsHoldPointsWithoutLoadAtNoFriction)
{
    const struct {
        int seed;
        const char* what;
    } cases[] = {
        {892, "8 boxes set down"},
        {1985, "5 boxes dropped, e 0.46"},
    };
    for (const auto& c : cases) {
        const Scene scene = generate(c.seed);
        ASSERT_EQ(scene.kind, Kind::Column) << c.seed;
        const Outcome out = run(scene, 1.0 / 60);
        EXPECT_FALSE(out.failed[Cost]) << "seed " << c.seed << " (" << c.what << "): " << figureText(Cost, out);
    }
}

// A pair on a hinge or a lock on the ground, its contacts with the floor taken as a free body's
// are (a face a block, the resting band, the anchor, the cone's slide, the end pose's sink),
// where their rows were swept one by one: the pair settled 1.1 to 2.8 mm into the floor, or
// gained energy as it rocked. No point over 1 mm into the floor and no gain of energy.
TEST(KynRandomSceneChecks, PairsOnJointsRestOnTheGroundAsFreeBodiesDo)
{
    const struct {
        int seed;
        double h;
    } cases[] = {
        {745, 1.0 / 60},    // cylinder and sphere on a hinge, spinning onto a slab
        {748, 1.0 / 60},    // two cylinders on a hinge resting on a 15 deg slope
        {1087, 1.0 / 60},   // box and sphere on a hinge thrown down onto a slab
        {1228, 1.0 / 60},   // cylinder and small sphere on a hinge dropped onto tiles
        {1373, 1.0 / 60},   // sphere and small cylinder locked, spinning onto a slope
        {1301, 1.0 / 60},   // capsule and sphere on a hinge resting on tiles, e 0.94
        {1069, 1.0 / 60},   // capsule and wide cylinder on a hinge resting on a slope
        {1826, 1.0 / 1000}, // small cylinder locked to a light box resting on a slope
        {584, 1.0 / 1000},  // sphere on a hinge to a long box resting on a slope
    };
    for (const auto& c : cases) {
        expectOutOfTheFloorWithoutGain(generate(c.seed), c.seed, c.h);
    }
}

// A light body locked to a heavy one, the pair on the floor: the light body's rows, solved
// through the joints, swung between pushing and parting at 5 cm/s over all the sweeps, while
// the heavy body's rows, on its own mass, took the same approach, and the step ended with both
// rows 1.6 mm in and closing without a push (1.9 mm deep). At each step no point goes over 1 mm
// into the floor (the pair's energy is the sweep's to judge: it gains some on landing).
TEST(KynRandomSceneChecks, LightBodyOnJointsPushesBesideItsHeavyBody)
{
    const Scene scene = generate(117);  // 33 g and 0.96 kg cylinders locked, dropped onto flush tiles
    ASSERT_EQ(scene.kind, Kind::Jointed);
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        const Outcome out = run(scene, h);
        EXPECT_FALSE(out.failed[Depth]) << "at " << stepName(h) << ": " << figureText(Depth, out);
    }
}

// ---------------------------------------------------------------------------------------------
// The sweep.

// The seeds to run: RANDOM_SCENES=FIRST:COUNT, else the test's own, 1 to 200 (under the
// sanitizers, where a step costs twenty times as much, 1 to 20 at 1/60 and 1 to 5 at 1/1000: the
// sanitizers watch the same code run, and the plain build holds the whole set to the baseline);
// and whether they are the test's own.
struct Seeds {
    int first = 1, count = 200;
    bool own = true;
};

Seeds seeds(double h)
{
    Seeds s;
    if (sanitizerBuild)
        s.count = h > 0.01 ? 20 : 5;
    if (const char* given = std::getenv("RANDOM_SCENES"); given != nullptr && *given != 0) {
        std::istringstream in(given);
        char colon = 0;
        in >> s.first >> colon >> s.count;
        s.own = false;
    }
    return s;
}

// A failure: a scene's seed, its step (60 or 1000) and the property it fails.
struct Failure {
    int seed;
    int step;
    std::string property;
    auto operator<=>(const Failure&) const = default;
};

const char* const baselineFile = QUARN_TEST_DATA_DIR "/RandomScenesBaseline.txt";

// Today's failures of the test's own seeds (the work list to bring down to zero), one a line:
// seed, step, property, and the kind of scene for the reader; # starts a comment.
std::vector<Failure> baseline()
{
    std::vector<Failure> failures;
    std::ifstream in(baselineFile);
    EXPECT_TRUE(in.good()) << "cannot read " << baselineFile;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Failure f{};
        fields >> f.seed >> f.step >> f.property;
        if (fields)
            failures.push_back(f);
    }
    return failures;
}

struct SweepParam {
    Kind kind;
    double h;
};

void PrintTo(const SweepParam& p, std::ostream* os) { *os << kindNames[int(p.kind)] << " at " << stepName(p.h); }

class KynRandomScenes : public ::testing::TestWithParam<SweepParam> {};

// Runs the seeds' scenes of one kind at one step and prints every failure with the scene's
// description and figures, then the counts. On the test's own seeds, a count of failures of a
// property above the baseline's fails; one below it asks for the baseline to be lowered.
TEST_P(KynRandomScenes, FailNoMoreThanToday)
{
    const SweepParam param = GetParam();
    const int step = param.h > 0.01 ? 60 : 1000;
    const Seeds chosen = seeds(param.h);
    std::array<int, propertyCount> counts{}, checked{};
    std::vector<Failure> failures;
    int scenes = 0;
    std::ostringstream list;
    for (int seed = chosen.first; seed < chosen.first + chosen.count; ++seed) {
        const Scene scene = generate(seed);
        if (scene.kind != param.kind)
            continue;
        ++scenes;
        const Outcome o = run(scene, param.h);
        std::string text;
        for (int p = 0; p < propertyCount; ++p) {
            checked[std::size_t(p)] += o.checked[std::size_t(p)];
            if (o.failed[std::size_t(p)]) {
                ++counts[std::size_t(p)];
                failures.push_back({seed, step, propertyNames[p]});
                text += (text.empty() ? "" : "; ") + figureText(Property(p), o);
            }
        }
        if (!text.empty())
            list << fmt::format("random scene {} at {} fails: {} | {}\n", seed, stepName(param.h), text, scene.description);
    }
    std::string summary = fmt::format("random scenes {} at {}: {} scenes; failed/checked", kindNames[int(param.kind)],
                                      stepName(param.h), scenes);
    for (int p = 0; p < propertyCount; ++p) {
        summary += fmt::format(", {} {}/{}", propertyNames[p], counts[std::size_t(p)], checked[std::size_t(p)]);
        record(std::string(propertyNames[p]) + "_failed", counts[std::size_t(p)]);
    }
    std::cout << list.str() << summary << "\n";
    if (!chosen.own)
        return;
    std::vector<Failure> expected;
    for (const Failure& f : baseline())
        if (f.step == step && f.seed >= chosen.first && f.seed < chosen.first + chosen.count &&
            generate(f.seed).kind == param.kind)
            expected.push_back(f);
    bool lower = false;
    for (int p = 0; p < propertyCount; ++p) {
        const auto was = std::count_if(expected.begin(), expected.end(), [&](const Failure& f) { return f.property == propertyNames[p]; });
        const int now = counts[std::size_t(p)];
        EXPECT_LE(now, was) << kindNames[int(param.kind)] << " scenes failing " << propertyNames[p] << " at "
                            << stepName(param.h) << ": " << now << ", more than the " << was << " of " << baselineFile
                            << " (the list above names them)";
        lower = lower || now < was;
    }
    std::sort(failures.begin(), failures.end());
    std::sort(expected.begin(), expected.end());
    if (lower || failures != expected) {
        std::cout << "random scenes: the failures differ from " << baselineFile
                  << (lower ? " and fewer fail: lower the baseline" : "") << "; this kind and step's lines would be:\n";
        for (const Failure& f : failures)
            std::cout << fmt::format("{} {} {} {}\n", f.seed, f.step, f.property, kindNames[int(param.kind)]);
    }
}

std::vector<SweepParam> params()
{
    std::vector<SweepParam> all;
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const Kind k : {Kind::Loose, Kind::Column, Kind::Resting, Kind::Jointed})
            all.push_back({k, h});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Sweep, KynRandomScenes, ::testing::ValuesIn(params()), [](const auto& info) {
    return std::string(kindNames[int(info.param.kind)]) + (info.param.h > 0.01 ? "_60" : "_1000");
});

}  // namespace
}  // namespace random_scene_test
