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

namespace track_test {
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

// Gives each node a box centred on its hinge line, whose inner face rests on the wheels.
void addLink(const TrackNode& node)
{
    Vec3 half = node.getHalfExtents();
    auto* geometry = new kynCollide::Geometry(new kynCollide::Box(half));
    geometry->setLocalPosition(Vec3(0, 0, half.z()));
    node.getRigidBody()->add(geometry);
}

// The hinge line runs half the links' height (0.04 m) outside the wheels.
const double pathRadius = r + 0.02;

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
    const double path = 2 * 1.2 + 2 * std::numbers::pi * pathRadius;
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
        EXPECT_NEAR((o - nearest).length(), pathRadius, 1e-3);
        EXPECT_GT(x.dot(o - nearest), 0.95 * pathRadius) << i;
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

// The links roll on the wheels with their inner faces: the hinge line, half a link's height
// farther out, moves at omega times that radius.
TEST(KynTrack, ASprocketDrivenAtOmegaMovesTheBeltAtOmegaTimesRadius)
{
    Tracked t(40);
    ASSERT_TRUE(t.track->initialize(addLink));
    const double omega = 2;
    auto* motor = t.hinges[0]->getMotor1D();
    motor->setEnable(true);
    motor->setSpeed(omega);
    t.step(100);
    // Averaged over the last 50 steps: a link's speed along the belt (its Z), and the idler's,
    // vary by some 10% from step to step as the links settle on the wheels.
    double speed = 0, idler = 0;
    for (int i = 0; i < 50; ++i) {
        t.step(1);
        for (const auto& node : t.track->nodes()) {
            const RigidBody& body = *node->getRigidBody();
            speed += std::abs(body.getVelocity().dot(body.getFrame()->getMatrix().transform3x3(Vec3::Z_AXIS()))) / 40 / 50;
        }
        idler += std::abs(t.hinges[1]->getCurrentSpeed()) / 50;
    }
    EXPECT_NEAR(speed, omega * pathRadius, 0.05 * omega * pathRadius);
    EXPECT_NEAR(idler, omega, 0.05 * omega) << "the belt turns the idler";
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

// A track laid around wheels that sit in an owner assembly placed away from the origin, before
// the track joins that assembly (as a mapping does), stays on its wheels when it joins, when it
// is taken out again and when it moves to another assembly.
TEST(KynTrack, NodesLaidBeforeTheTrackJoinsItsOwnerStayOnTheirWheels)
{
    struct Case {
        const char* name;
        Vec3 ownerAt;
        Quat ownerTurn;
        Vec3 trackAt;
    };
    const Case cases[] = {
        {"owner at the origin", Vec3(), Quat(), Vec3()},
        {"owner moved 10 m", Vec3(10, 0, 0), Quat(), Vec3()},
        {"owner moved and turned, track placed in it", Vec3(3, -4, 2), Quat(0.7, Vec3(0, 0, 1)), Vec3(0.5, 0, 0.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ref_ptr<kynSDK::Assembly> owner = new kynSDK::Assembly;
        owner->getFrame()->setLocalTranslate(c.ownerAt);
        owner->getFrame()->setLocalRotate(c.ownerTurn);
        ref_ptr<Track> track = new Track(24, 0.2, 0.04, 0.0);
        track->getFrame()->setLocalTranslate(c.trackAt);
        std::vector<ref_ptr<RigidBody>> wheels;
        for (double x : {0.0, 1.2}) {
            ref_ptr<RigidBody> wheel = new RigidBody;
            wheel->getFrame()->setLocalMatrix(axle(Vec3(x, 0, 0)));
            owner->add(wheel.get());
            track->add(new TrackWheel(TrackWheel::SPROCKET, r, wheel.get(), AffineMatrix4x4()));
            wheels.push_back(wheel);
        }
        ASSERT_TRUE(track->initialize(addLink));
        // Each node's origin lies on the path around the wheels: r from the nearer wheel's centre
        // or (between them) r from the line through both.
        auto offPath = [&](const RigidBody& node) {
            Vec3 a = wheels[0]->getPosition(), b = wheels[1]->getPosition(), p = node.getPosition();
            double t = std::clamp((p - a).dot(b - a) / (b - a).length2(), 0.0, 1.0);
            return std::abs((p - (a + (b - a) * t)).length() - pathRadius);
        };
        auto expectOnWheels = [&](const char* when) {
            for (const auto& node : track->nodes())
                EXPECT_LT(offPath(*node->getRigidBody()), 1e-3) << when;
        };
        expectOnWheels("laid");
        const Vec3 first = track->nodes()[0]->getRigidBody()->getPosition();

        owner->add(track.get());
        EXPECT_EQ(track->getParent(), owner.get());
        expectOnWheels("joined");
        EXPECT_LT((track->nodes()[0]->getRigidBody()->getPosition() - first).length(), 1e-12);

        ref_ptr<kynSDK::Assembly> elsewhere = new kynSDK::Assembly;
        elsewhere->getFrame()->setLocalTranslate(Vec3(-7, 1, 0));
        elsewhere->add(track.get());
        expectOnWheels("moved to another assembly");
        elsewhere->remove(track.get());
        expectOnWheels("taken out");

        // Placed by the owner, the track then moves with it as any part does.
        owner->add(track.get());
        owner->getFrame()->setLocalTranslate(c.ownerAt + Vec3(0, 0, 5));
        expectOnWheels("owner moved afterwards");
    }
}

}  // namespace
}  // namespace track_test
