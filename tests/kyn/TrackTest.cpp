#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kyn/kyn.h"
#include "support/LogCapture.h"

using namespace kyn;
using kynSDK::Simulation;
using kynVehicle::Track;
using kynVehicle::TrackNode;
using kynVehicle::TrackWheel;

namespace {

const double r = 0.3;

// Rows of a frame whose Z axis is world Y: the axle of a wheel.
AffineMatrix4x4 axle(const Vec3& at)
{
    AffineMatrix4x4 m;
    m(0, 0) = 1;
    m(1, 1) = 0;
    m(1, 2) = -1;
    m(2, 2) = 0;
    m(2, 1) = 1;
    m.setTranslate(at);
    return m;
}

// Gives each node a box on the outer side of its hinge line.
void addLink(const TrackNode& node)
{
    Vec3 half = node.getHalfExtents();
    auto* geometry = new kynCollide::Geometry(new kynCollide::Box(half));
    geometry->setLocalPosition(Vec3(half.x(), 0, half.z()));
    node.getRigidBody()->add(geometry);
}

// A sprocket at the origin and an idler 1.2 m along X, both wheels on hinges about world Y.
struct Tracked {
    explicit Tracked(std::uint64_t nodes = 40, double tension = 0.02)
    {
        sim = new Simulation;
        sim->setTimeStep(1.0 / 100);
        sim->setUniformGravity(Vec3());
        track = new Track(nodes, 0.2, 0.04, tension);
        for (double x : {0.0, 1.2}) {
            ref_ptr<RigidBody> wheel = new RigidBody;
            wheel->add(new kynCollide::Geometry(new kynCollide::Cylinder(r, 0.3)));
            wheel->setPosition(Vec3(x, 0, 0));
            sim->add(wheel.get());
            ref_ptr<Frame> world = new Frame;
            world->setLocalMatrix(axle(Vec3(x, 0, 0)));
            ref_ptr<Frame> onWheel = new Frame;
            onWheel->setLocalMatrix(axle(Vec3()));
            ref_ptr<Hinge> hinge = new Hinge(wheel.get(), onWheel.get(), nullptr, world.get());
            sim->add(hinge.get());
            hinges.push_back(hinge);
            track->add(new TrackWheel(x == 0 ? TrackWheel::SPROCKET : TrackWheel::IDLER, r, wheel.get(), AffineMatrix4x4()));
        }
        sim->add(track.get());
    }
    void step(int n)
    {
        for (int i = 0; i < n; ++i)
            sim->stepForward();
    }
    ref_ptr<Simulation> sim;
    ref_ptr<Track> track;
    std::vector<ref_ptr<Hinge>> hinges;
};

}  // namespace

TEST(KynTrack, InitializeLaysTheNodesInBeltOrderAroundTheWheels)
{
    Tracked t(40);
    std::vector<const RigidBody*> called;
    EXPECT_TRUE(t.track->initialize([&](const TrackNode& node) {
        called.push_back(node.getRigidBody());
        addLink(node);
    }));
    EXPECT_FALSE(t.track->initialize()) << "once only";
    const auto& nodes = t.track->nodes();
    ASSERT_EQ(nodes.size(), 40u);
    ASSERT_EQ(called.size(), 40u);
    ASSERT_EQ(t.track->getRigidBodies().size(), 40u);
    const double path = 2 * 1.2 + 2 * std::numbers::pi * r;
    for (std::size_t i = 0; i < 40; ++i) {
        const TrackNode& node = *nodes[i];
        EXPECT_EQ(called[i], node.getRigidBody());
        EXPECT_EQ(t.track->getRigidBodies()[i].get(), node.getRigidBody()) << "the track's own bodies in belt order";
        EXPECT_NEAR(node.getLength(), (path - 0.02) / 40, 1e-4);
        EXPECT_EQ(node.getHalfExtents(), Vec3(0.02, 0.1, node.getLength() / 2));
        // The origin lies on the path, X points away from the wheels and Z to the next node.
        AffineMatrix4x4 m = node.getRigidBody()->getFrame()->getMatrix();
        Vec3 o = m.getTranslate(), x = m.transform3x3(Vec3::X_AXIS()), y = m.transform3x3(Vec3::Y_AXIS());
        Vec3 nearest(std::clamp(o.x(), 0.0, 1.2), 0, 0);
        EXPECT_NEAR((o - nearest).length(), r, 1e-3);
        EXPECT_GT(x.dot(o - nearest), 0.95 * r) << i;
        EXPECT_NEAR(std::abs(y.y()), 1, 1e-9) << "hinges about the axle";
        Vec3 next = nodes[(i + 1) % 40]->getRigidBody()->getPosition();
        EXPECT_GT(m.transform3x3(Vec3::Z_AXIS()).dot(next - o), 0);
    }
    ASSERT_EQ(t.track->getHinges().size(), 40u);
    EXPECT_EQ(t.track->getHinges().back()->getBodyAt(0), nodes[39]->getRigidBody());
    EXPECT_EQ(t.track->getHinges().back()->getBodyAt(1), nodes[0]->getRigidBody()) << "the loop closes";

    // The tension pulls the loop shut: every node ends where the next one starts.
    t.step(50);
    for (std::size_t i = 0; i < 40; ++i) {
        const TrackNode& node = *nodes[i];
        Vec3 end = Vec3(0, 0, node.getLength()) * node.getRigidBody()->getFrame()->getMatrix();
        EXPECT_LT((end - nodes[(i + 1) % 40]->getRigidBody()->getPosition()).length(), 5e-3) << i;
    }
}

TEST(KynTrack, ASprocketDrivenAtOmegaMovesTheBeltAtOmegaTimesRadius)
{
    Tracked t(40);
    ASSERT_TRUE(t.track->initialize(addLink));
    const double omega = 2;
    auto* motor = t.hinges[0]->getMotor1D();
    motor->setEnable(true);
    motor->setSpeed(omega);
    t.step(150);
    double speed = 0;
    for (const auto& node : t.track->nodes())
        speed += node->getRigidBody()->getVelocity().length() / 40;
    EXPECT_NEAR(speed, omega * r, 0.05 * omega * r);
    EXPECT_NEAR(std::abs(t.hinges[1]->getCurrentSpeed()), omega, 0.05 * omega) << "the belt turns the idler";
}

TEST(KynTrack, TheHingeRangeHoldsTheNodes)
{
    auto maxBend = [](bool limited) {
        ref_ptr<Simulation> sim = new Simulation;
        sim->setUniformGravity(Vec3());
        sim->setTimeStep(1.0 / 100);
        ref_ptr<Track> ring = new Track(12, 0.2, 0.04, 0);
        ring->add(new TrackWheel(TrackWheel::IDLER, 0.5, nullptr, AffineMatrix4x4()));
        ring->initialize(addLink);
        if (limited) {
            ring->getProperties()->setEnableHingeRange(true);
            ring->getProperties()->setHingeRangeRange(-0.6, 0.6);
        }
        sim->add(ring.get());
        ring->nodes()[0]->getRigidBody()->setAngularVelocity(Vec3(0, 20, 0));
        double most = 0;
        for (int i = 0; i < 100; ++i) {
            sim->stepForward();
            for (const auto& h : ring->getHinges())
                most = std::max(most, std::abs(h->getAngle()));
        }
        return most;
    };
    EXPECT_GT(maxBend(false), 0.65);
    EXPECT_LT(maxBend(true), 0.61);
}

TEST(KynTrack, PropertiesAreKeptAsSetAndHingeSettingsReachTheHinges)
{
    Tracked t(10);
    t.track->initialize();
    auto* p = t.track->getProperties();
    p->setHingeCompliance(1e-6);
    p->setHingeDamping(0.1);
    p->setEnableHingeRange(true);
    p->setHingeRangeRange(-Infinity, 0.5);
    p->setTransformNodesToWheelsOverlap(0.01);
    p->setNumNodesIncludedInAverageDirection(std::uint64_t(-1));
    for (const auto& h : t.track->getHinges()) {
        EXPECT_EQ(h->getCompliance(0), 1e-6);
        EXPECT_EQ(h->getDamping(4), 0.1);
        EXPECT_TRUE(h->getRange1D()->getEnable());
        EXPECT_EQ(h->getRange1D()->getRange().upper(), 0.5);
    }
    EXPECT_EQ(p->getTransformNodesToWheelsOverlap(), 0.01);
    EXPECT_EQ(p->getNumNodesIncludedInAverageDirection(), std::uint64_t(-1));
    EXPECT_EQ(p->getHingeRangeRange().lower(), -Infinity);
    auto* m = t.track->getInternalMergeProperties();
    m->setContactReduction(kynVehicle::TrackInternalMergeProperties::AGGRESSIVE);
    m->setLockToReachMergeConditionDamping(0.2);
    EXPECT_EQ(m->getContactReduction(), 3);
    EXPECT_EQ(m->getLockToReachMergeConditionDamping(), 0.2);
}

TEST(KynTrack, RefusedNodeCountsGiveNoNodesWithOneError)
{
    for (std::uint64_t n : {std::uint64_t(0), Track::MaxNodes + 1, std::uint64_t(-1)}) {
        Quarn::Testing::LogCapture log;
        ref_ptr<Track> track = new Track(n, 0.2, 0.04, 0);
        track->add(new TrackWheel(TrackWheel::SPROCKET, 0.3, nullptr, AffineMatrix4x4()));
        int calls = 0;
        EXPECT_FALSE(track->initialize([&](const TrackNode&) { ++calls; }));
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(track->nodes().empty());
        EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u) << n;
    }
}
