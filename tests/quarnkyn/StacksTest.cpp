// Stacks of cubes as a model writes them: a floor box held by no body, declared before the
// cubes, and each cube a body of the default material with the default contact between them.
// The mapping gives such a model its own order of contacts (the floor's faces found after the
// cubes'), in which a tall stack once rocked where the same stack built in the layer stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"

namespace QuarnKyn {
namespace stacks_test {
namespace {

using namespace QuarnKyn::Testing;

const double g = 9.80665;

// A stack of `count` cubes of 0.5 m (125 kg) placed touching on a 4 × 4 × 0.2 m floor box whose
// top is z = 0.
std::string stackModel(int count) {
    std::string text =
        "Cube is Physics3D.Bodies.RigidBody:\n"
        "    shell is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(0.5, 0.5, 0.5)\n"
        "\n"
        "Stack is Physics3D.System:\n"
        "    floor is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(4, 4, 0.2)\n"
        "        local_transform.position: Math.Vec3.fromXYZ(0, 0, -0.1)\n";
    for (int i = 0; i < count; ++i) {
        text += fmt::format(
            "    c{} is Cube:\n"
            "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, {})\n",
            i, 0.25 + 0.5 * i);
    }
    return text;
}

// The fastest of the eight corners of a cube of half side `half`.
double cornerSpeed(const kyn::RigidBody& body, double half) {
    double fastest = 0;
    for (int i = 0; i < 8; ++i) {
        const kyn::Vec3 corner((i & 1 ? 1 : -1) * half, (i & 2 ? 1 : -1) * half, (i & 4 ? 1 : -1) * half);
        const kyn::Vec3 arm = body.getFrame()->transformVectorToWorld(corner) + body.getPosition() - body.getCmPosition();
        fastest = std::max(fastest, (body.getVelocity() + body.getAngularVelocity().cross(arm)).length());
    }
    return fastest;
}

// Kinetic and potential energy of a body (its inertia the one the dynamics uses).
double energyOf(const kyn::RigidBody& body) {
    const kyn::RigidBody::Effective e = body.getEffectiveMassProperties();
    const kyn::Vec3 w = body.getCmFrame()->transformVectorToLocal(body.getAngularVelocity());
    return 0.5 * e.mass * body.getVelocity().length2() + 0.5 * w.dot(e.tensor.getMatrix().mulColumn(w)) +
           e.mass * g * body.getCmPosition().z();
}

// Stacks of 8, 10, 12 and 15 cubes over 10 s at 1/60 and 1/1000: over the last second no corner
// of any cube moves faster than 1 mm/s, no cube's centre ever strays more than 2 mm sideways from
// the stack's axis, and the energy (kinetic and potential) never rises above its start. At
// 1/60, swept with the floor's faces last, ten cubes rocked at 1.1 cm/s and drifted 2.4 mm,
// twelve at 1.0 cm/s and 4.6 mm (eight 1.5 mm/s, 0.5 mm); with the overlap of each face taken
// away by turning the boxes about their centres, fifteen swayed at about 9 mm/s.
struct StackCase {
    int cubes;
    double h;
};
void PrintTo(const StackCase& c, std::ostream* os) {
    *os << c.cubes << " cubes at h = " << c.h;
}

class QuarnKynStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(QuarnKynStack, ComesToRest) {
    const StackCase& c = GetParam();
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    simulation->setTimeStep(c.h);
    const Result result = loadQuietly(simulation, ModelText{stackModel(c.cubes)});
    ASSERT_TRUE(result.errors().empty()) << ::testing::PrintToString(lines(result.errors()));
    simulation->add(result.assembly());
    std::vector<kyn::RigidBody*> cubes;
    for (int i = 0; i < c.cubes; ++i) {
        cubes.push_back(result.assembly()->getRigidBody(kyn::Name("Stack.c" + std::to_string(i)), true));
        ASSERT_NE(cubes.back(), nullptr);
    }
    const auto energy = [&] {
        double sum = 0;
        for (const kyn::RigidBody* cube : cubes) {
            sum += energyOf(*cube);
        }
        return sum;
    };
    const double start = energy();
    double drift = 0, fastest = 0, gained = 0;
    const int n = static_cast<int>(std::lround(10 / c.h)), lastSecond = static_cast<int>(std::lround(1 / c.h));
    for (int s = 1; s <= n; ++s) {
        simulation->stepForward();
        gained = std::max(gained, energy() - start);
        for (const kyn::RigidBody* cube : cubes) {
            drift = std::max(drift, std::hypot(cube->getPosition().x(), cube->getPosition().y()));
            if (s > n - lastSecond) {
                fastest = std::max(fastest, cornerSpeed(*cube, 0.25));
            }
        }
    }
    ::testing::Test::RecordProperty("last_second_corner_speed_m_s", fmt::format("{:.3g}", fastest));
    ::testing::Test::RecordProperty("largest_horizontal_drift_m", fmt::format("{:.3g}", drift));
    EXPECT_LT(fastest, 1e-3);
    EXPECT_LT(drift, 2e-3);
    EXPECT_LE(gained, 1e-9 * std::abs(start)) << "the stack gained energy";
}

std::vector<StackCase> stackCases() {
    std::vector<StackCase> cases;
    for (const int cubes : {8, 10, 12, 15}) {
        for (const double h : {1.0 / 60, 1.0 / 1000}) {
            cases.push_back({cubes, h});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Stacks, QuarnKynStack, ::testing::ValuesIn(stackCases()), [](const auto& info) {
    return fmt::format("cubes{}_h{}", info.param.cubes, static_cast<int>(std::lround(1 / info.param.h)));
});

}  // namespace
}  // namespace stacks_test
}  // namespace QuarnKyn
