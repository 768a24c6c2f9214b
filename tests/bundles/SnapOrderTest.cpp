// The solver retries only the mates whose frames changed since their last try; retrying every
// unsnapped mate in every pass is the order of work as defined. Both must leave every model
// transform and connector bit for bit the same, and the same records, on shapes where the order
// of placements matters: trees declared in any order, loops, nested systems, mates that cannot
// be satisfied, waiting and adaptive connectors.
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "SnapTestSupport.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/System.h"

namespace Quarn::Physics3D::Snap {
namespace snap_order {

using Testing::SnapScenes::Scene;

// A link is one unit long, with start at its origin and end at x = 1. The text stops inside the
// body of top, so the shapes continue it with members indented by eight spaces.
const char* const kBar =
    "Link is Physics3D.Bodies.RigidBody:\n"
    "    start is Physics3D.Charges.MateConnector\n"
    "    end is Physics3D.Charges.MateConnector:\n"
    "        position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "Scene:\n"
    "    top is Physics3D.System:\n";

// The connector paths are given relative to top and written out in full: hinge("h1", "b0.end",
// "b1.start") yields charges [top.b0.end, top.b1.start]. The extra indent moves the declaration
// into a nested system but leaves the paths as they are, so callers must pass the whole path below
// top.
std::string hinge(const std::string& name, const std::string& a, const std::string& b, const std::string& indent = "") {
    return indent + "        " + name + " is Physics3D.Interactions.Hinge:\n" + indent + "            charges: [top." + a +
           ", top." + b + "]\n";
}

// A placed link gets an explicit position of zero. It lies where an unplaced one would start, but
// a written value is not a default one, and that is what makes the link an anchor.
std::string link(const std::string& name, bool placed = false, const std::string& indent = "") {
    return indent + "        " + name + " is Link" +
           (placed ? ":\n" + indent + "            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                   : "\n");
}

// Links b0 ... b(n-1), hinged each to the one before; b0 placed when `anchored`; the hinges
// declared from the first link on or from the last one back.
std::string chain(int n, bool anchored, bool reversed) {
    std::string text = kBar;
    for (int i = 0; i < n; ++i) {
        text += link("b" + std::to_string(i), anchored && i == 0);
    }
    // There is one hinge fewer than links, so counting starts at 1. Reversed, k = 1 ... n-1 maps
    // to n-1 ... 1: for n = 7 the hinges come out as h6 down to h1. Names and charges depend on i
    // alone, so both directions declare the same hinges and differ purely in order.
    for (int k = 1; k < n; ++k) {
        const int i = reversed ? n - k : k;
        text += hinge("h" + std::to_string(i), "b" + std::to_string(i - 1) + ".end", "b" + std::to_string(i) + ".start");
    }
    return text;
}

// Link k in system s_k inside s_(k-1), hinged to the link before.
std::string nestedChain(int n) {
    std::string text = kBar + link("b0", true);
    // The dotted path and the indentation grow together, one system per round; if they fell out of
    // step, the hinges would name connectors that are not where the links were written.
    std::string path, indent;
    for (int i = 1; i < n; ++i) {
        const std::string system = "s" + std::to_string(i);
        // Taken before the path is extended, since the previous link lives one level further out.
        // In round 2 this is s1.b1, while the new link becomes s1.s2.b2.
        const std::string before = path + "b" + std::to_string(i - 1);
        path += system + ".";
        // Still at the outer indentation, so the hinge belongs to the system holding the previous
        // link and reaches down into the new one. In round 1, h1 sits in top and joins b0.end to
        // s1.b1.start.
        text += hinge("h" + std::to_string(i), before + ".end", path + "b" + std::to_string(i) + ".start", indent);
        text += indent + "        " + system + " is Physics3D.System:\n";
        // Deepened after the system's header has been written, so that the link and everything
        // from later rounds land inside that system.
        indent += "    ";
        text += link("b" + std::to_string(i), false, indent);
    }
    return text;
}

// The name does more than label failures: it is the key under which the fingerprint of the shape
// is looked up, so renaming a shape means renaming its pinned entry too.
struct Shape {
    const char* name;
    std::string text;
};

// Both tests run over this list, and a shape added here also needs a pinned fingerprint. The sizes
// decide what can be solved: three links of length 1 span a ground of 1.5 but not one of 5, as
// they reach 3 at most. Likewise fixedPair asks a.end at x = 1 to meet b.start at x = 4, with both
// bodies explicitly positioned. Declaration order is part of each case, so reordering hinges
// changes what is tested.
std::vector<Shape> shapes() {
    return {
        {"chain from the placed link on", chain(7, true, false)},
        {"chain from the far end back", chain(7, true, true)},
        {"chain with nothing placed", chain(6, false, false)},
        {"chain placed nowhere, declared backwards", chain(6, false, true)},
        {"branching tree in mixed order",
         kBar + link("b0", true) + link("b1") + link("b2") + link("b3") + link("b4") + link("b5") + link("b6") +
             hinge("h4", "b3.end", "b4.start") + hinge("h1", "b0.end", "b1.start") + hinge("h6", "b2.end", "b6.start") +
             hinge("h3", "b1.end", "b3.start") + hinge("h2", "b0.start", "b2.end") + hinge("h5", "b3.start", "b5.end")},
        {"tree hung from its middle link",
         kBar + link("b0") + link("b1") + link("b2", true) + link("b3") + link("b4") +
             hinge("h1", "b0.end", "b1.start") + hinge("h2", "b1.end", "b2.start") + hinge("h3", "b2.end", "b3.start") +
             hinge("h4", "b3.end", "b4.start")},
        {"four bar that closes",
         std::string(kBar) + "        ground is Physics3D.Bodies.RigidBody:\n"
                             "            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                             "            left is Physics3D.Charges.MateConnector\n"
                             "            right is Physics3D.Charges.MateConnector:\n"
                             "                position: Math.Vec3.fromXYZ(1.5, 0, 0)\n" +
             link("l1") + link("l2") + link("l3") + hinge("h1", "ground.left", "l1.start") +
             hinge("h2", "l1.end", "l2.start") + hinge("h3", "l2.end", "l3.start") +
             hinge("h4", "ground.right", "l3.end")},
        {"four bar too wide to close, declared backwards",
         std::string(kBar) + "        ground is Physics3D.Bodies.RigidBody:\n"
                             "            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                             "            left is Physics3D.Charges.MateConnector\n"
                             "            right is Physics3D.Charges.MateConnector:\n"
                             "                position: Math.Vec3.fromXYZ(5, 0, 0)\n" +
             link("l1") + link("l2") + link("l3") + hinge("h4", "ground.right", "l3.end") +
             hinge("h3", "l2.end", "l3.start") + hinge("h2", "l1.end", "l2.start") +
             hinge("h1", "ground.left", "l1.start")},
        {"two loops sharing a link",
         kBar + link("b0", true) + link("b1") + link("b2") + link("b3") + hinge("h1", "b0.end", "b1.start") +
             hinge("h2", "b1.end", "b2.start") + hinge("h3", "b2.end", "b0.start") + hinge("h4", "b1.end", "b3.start") +
             hinge("h5", "b3.end", "b0.start")},
        {"nested chain", nestedChain(6)},
        {"sub-system hung on a placed link",
         kBar + link("base", true) +
             "        arm is Physics3D.System:\n"
             "            upper is Link\n"
             "            lower is Link\n"
             "            elbow is Physics3D.Interactions.Hinge:\n"
             "                charges: [top.arm.upper.end, top.arm.lower.start]\n" +
             hinge("shoulder", "base.end", "arm.upper.start") + link("tip") + hinge("wrist", "arm.lower.end", "tip.start")},
        {"over-constrained and unsatisfiable mates",
         kBar + link("a", true) +
             "        b is Link:\n"
             "            kinematics.local_transform.position: Math.Vec3.fromXYZ(4, 0, 0)\n" +
             link("c") + hinge("fixedPair", "a.end", "b.start") + hinge("first", "a.end", "c.start") +
             hinge("second", "b.start", "c.end") +
             "        twice is Physics3D.Interactions.Lock:\n"
             "            charges: [top.a.start, top.c.end]\n"},
        {"slides, cylinders and a turn with a slide",
         kBar + link("base", true) + link("slider") + link("turner") + link("loose") + link("pair") +
             "        slide is Physics3D.Interactions.Prismatic:\n"
             "            charges: [top.base.end, top.slider.start]\n"
             "        sleeve is Physics3D.Interactions.Cylindrical:\n"
             "            charges: [top.slider.end, top.turner.start]\n" +
             hinge("pin", "turner.end", "loose.start") + hinge("back", "loose.end", "base.start") +
             "        lock is Physics3D.Interactions.Lock:\n"
             "            charges: [top.pair.start, top.turner.end]\n"},
        {"initial angles, ranges, a disabled mate and a controlled link",
         kBar + link("base", true) + link("upper") + link("lower") + link("held") + link("off") +
             "        shoulder is Physics3D.Interactions.Hinge:\n"
             "            charges: [top.base.end, top.upper.start]\n"
             "            initial_angle: 0.5\n"
             "        elbow is Physics3D.Interactions.Hinge:\n"
             "            charges: [top.upper.end, top.lower.start]\n"
             "        stop is Physics3D.Interactions.RotationalRange:\n"
             "            charges: top.elbow.charges\n"
             "            start: 0.25\n"
             "            end: 1\n"
             "        grip is Physics3D.Interactions.Hinge:\n"
             "            charges: [top.lower.end, top.held.start]\n"
             "        ignored is Physics3D.Interactions.Hinge:\n"
             "            charges: [top.held.end, top.off.start]\n"
             "            enable_snap: false\n"
             "        kinematically_controlled: [top.held]\n"},
        {"waiting, redirected and adaptive connectors",
         "Scene:\n"
         "    top is Physics3D.System:\n"
         "        gripper is Physics3D.System:\n"
         "            palm is Physics3D.Bodies.RigidBody:\n"
         "                kinematics.local_transform.position.y: 2\n"
         "            cup is Physics3D.Charges.RedirectedMateConnector:\n"
         "                redirected_parent: top.gripper.palm\n"
         "                position: Math.Vec3.fromXYZ(1, 2, 3)\n"
         "            waiting is Physics3D.Charges.RedirectedMateConnector:\n"
         "                redirected_parent: top.free\n"
         "        free is Physics3D.Bodies.RigidBody:\n"
         "            c is Physics3D.Charges.MateConnector\n"
         "            a is Physics3D.Charges.AdaptiveMateConnector\n"
         "        held is Physics3D.Bodies.RigidBody:\n"
         "            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 5)\n"
         "            c is Physics3D.Charges.MateConnector:\n"
         "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
         "            a is Physics3D.Charges.AdaptiveMateConnector\n"
         "        other is Physics3D.Bodies.RigidBody:\n"
         "            c is Physics3D.Charges.MateConnector\n"
         "        partial is Physics3D.Interactions.Lock:\n"
         "            charges: [top.gripper.waiting, top.gripper.cup]\n"
         "        adapt is Physics3D.Interactions.Lock:\n"
         "            charges: [top.held.c, top.free.a]\n"
         "        both is Physics3D.Interactions.Lock:\n"
         "            charges: [top.free.a, top.held.a]\n"
         "        plain is Physics3D.Interactions.Lock:\n"
         "            charges: [top.free.c, top.other.c]\n"},
    };
}

// Every double of every model transform and connector below the system, in member order, as bits.
void collect(const Core::Object& object, std::vector<std::uint64_t>& out) {
    auto add = [&](const std::shared_ptr<Math::Vec3>& v) {
        for (double value : Testing::SnapScenes::xyz(v)) {
            // Comparing bits is stricter than comparing doubles: 0.0 and -0.0 count as different,
            // and a NaN equals itself when its bits agree.
            out.push_back(std::bit_cast<std::uint64_t>(value));
        }
    };
    if (auto transform = Testing::SnapScenes::transformOf(object)) {
        add(transform->position());
        // A missing rotation adds no words. If one run sets a rotation and the other does not, the
        // lists differ in length and the comparison still fails.
        if (const auto& rotation = transform->rotation()) {
            for (double value : {rotation->x(), rotation->y(), rotation->z(), rotation->w()}) {
                out.push_back(std::bit_cast<std::uint64_t>(value));
            }
        }
    }
    // The cast also matches classes derived from the connector. Axis and normal are taken along
    // with the position, so a connector that is merely turned is noticed as well.
    if (auto connector = dynamic_cast<const Charges::MateConnector*>(&object)) {
        add(connector->position());
        add(connector->main_axis());
        add(connector->normal());
    }
    std::vector<std::shared_ptr<Core::Object>> members;
    object.extractObjectFieldsTo(members);
    for (const auto& member : members) {
        // Members may refer to objects held elsewhere, as a mate does with its charges. Following
        // just the owned ones keeps the walk on the ownership tree, so it ends and does not gather
        // a referenced object a second time.
        if (member && member->getOwner().get() == &object) {
            collect(*member, out);
        }
    }
}

// What the run leaves in its records: per mate whether it is snapped, per frame whether it was
// placed and which of its degrees of freedom are locked, and how many constraints there are.
std::vector<int> records(const Snap& snap) {
    std::vector<int> out;
    // The keys are skipped because each run builds its own scene, with its own addresses. Two
    // record lists are compared position by position, so the result relies on the map being walked
    // in the same order in both runs.
    for (const auto& [address, mate] : snap.m_mates) {
        out.push_back(mate->m_snapped ? 1 : 0);
        // The condition covers both pointers, as || binds tighter than the conditional: a mate
        // still holding either a candidate degree of freedom or a candidate frame gives 1.
        out.push_back(mate->m_candidateDof || mate->m_candidateFrame ? 1 : 0);
    }
    for (const auto& [address, frame] : snap.m_frames) {
        // Mates use 0 and 1, frames 2 and 3, degrees of freedom 4 and 5, so entries of different
        // kinds cannot be mistaken for each other when counts shift. A placed frame with one
        // locked and one free degree of freedom gives 3, 5, 4.
        out.push_back(frame->m_placed ? 3 : 2);
        for (const auto& dof : frame->m_dofs) {
            out.push_back(dof->m_locked ? 5 : 4);
        }
    }
    out.push_back(static_cast<int>(snap.m_constraints.size()));
    return out;
}

// The state before and after comes from the same scene through the same walk, so the two lists can
// be compared directly to see whether the solver moved anything.
struct Outcome {
    std::vector<std::uint64_t> bits;
    std::vector<int> records;
    std::vector<std::uint64_t> before;
};

// The solver writes into the model, so each call parses the text again; a second run on the same
// scene would start from the result of the first.
Outcome solve(const std::string& text, bool retryEveryMate) {
    Scene scene(text);
    Outcome outcome;
    const auto top = scene.top();
    // Without a top system the lists stay empty, which the comparing test rejects with its check
    // for empty bits.
    if (!top) {
        return outcome;
    }
    collect(*top, outcome.before);
    Snap snap;
    // Must be set before the run starts, since it chooses the order of work for the whole solve.
    snap.m_retryEveryMate = retryEveryMate;
    snap.snap(top.get());
    collect(*top, outcome.bits);
    outcome.records = records(snap);
    return outcome;
}

// Keeps the default logger below trace while a test runs, so the solver takes its quick order.
class NoTracing {
public:
    // The old level is read in the initialiser list, before the body overwrites it, so the
    // destructor can restore it even when a failed ASSERT leaves the test early.
    NoTracing() : level_(spdlog::default_logger_raw()->level()) { spdlog::default_logger_raw()->set_level(spdlog::level::info); }
    ~NoTracing() { spdlog::default_logger_raw()->set_level(level_); }
    // A copy would restore the level when it is destroyed, possibly while the original is still
    // meant to keep tracing off.
    NoTracing(const NoTracing&) = delete;
    NoTracing& operator=(const NoTracing&) = delete;

private:
    spdlog::level::level_enum level_;
};

TEST(SnapOrderTest, RetryingOnlyChangedMatesPlacesEverythingBitForBitAsRetryingEveryMate) {
    NoTracing quiet;
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        const Outcome every = solve(shape.text, true);
        const Outcome changed = solve(shape.text, false);
        // Two empty results would compare equal and let a scene that failed to load pass, so the
        // test stops here in that case.
        ASSERT_FALSE(every.bits.empty());
        // The shape gives the solver work: something moves.
        EXPECT_NE(every.bits, every.before);
        // Retrying every mate is the reference. The placements may agree while the bookkeeping
        // does not, so the records are compared separately.
        EXPECT_EQ(changed.bits, every.bits);
        EXPECT_EQ(changed.records, every.records);
    }
}

// A fingerprint of the bits `collect` gathers: each word folded in through the splitmix64
// finaliser, so that any changed bit changes it.
std::uint64_t fingerprint(const std::vector<std::uint64_t>& bits) {
    std::uint64_t hash = 0;
    for (std::uint64_t word : bits) {
        // The running hash is mixed into the next word, so the order of the words counts and not
        // just their values. An empty list gives 0.
        std::uint64_t z = hash ^ word;
        // The arithmetic wraps modulo 2^64 by design. Shifts with xor and multiplications by odd
        // constants are reversible, so for lists of equal length a difference in a single word
        // survives through to the end; differences in several words could in principle cancel out.
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        hash = z ^ (z >> 31);
    }
    return hash;
}

// What the solver leaves in every transform and connector of each shape, pinned to the bit: a
// change in the order of its floating-point operations, or of those of the Math arithmetic it
// computes with, shows here even where both orders of work agree.
TEST(SnapOrderTest, PlacementsArePinnedToTheBit) {
    NoTracing quiet;
    // The first two entries are equal: with b0 placed, the order in which the hinges are declared
    // does not affect the result. With nothing placed it does, as the next two show. Any change to
    // a shape's text or to what collect gathers, or its order, can invalidate these values as much
    // as a change in the solver.
    const std::map<std::string, std::uint64_t> pinned = {
        {"chain from the placed link on", 0x6acce908ac7bcb28},
        {"chain from the far end back", 0x6acce908ac7bcb28},
        {"chain with nothing placed", 0xbe72a99d85fa4ba8},
        {"chain placed nowhere, declared backwards", 0x341d25ce57291341},
        {"branching tree in mixed order", 0x696ca232032dd340},
        {"tree hung from its middle link", 0x798a62d3ceadbb52},
        {"four bar that closes", 0x54f00dabbe6dfeb7},
        {"four bar too wide to close, declared backwards", 0xe953adab685007f7},
        {"two loops sharing a link", 0xe3fadde9a04bd752},
        {"nested chain", 0xcbdf36abb5794f04},
        {"sub-system hung on a placed link", 0x7f91bbd9d20c5535},
        {"over-constrained and unsatisfiable mates", 0x42ca42eb81d3db6d},
        {"slides, cylinders and a turn with a slide", 0x286e9b5354e2c203},
        {"initial angles, ranges, a disabled mate and a controlled link", 0x4693a7352c9504ae},
        {"waiting, redirected and adaptive connectors", 0x505a2e12d63e0945},
    };
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        // Asserted before the lookup below, because at() throws on a missing key; this way a shape
        // without an entry is reported under its name.
        ASSERT_EQ(pinned.count(shape.name), 1u);
        // Solved with the quick order alone, as the test above already holds the other order to
        // the same bits.
        EXPECT_EQ(fingerprint(solve(shape.text, false).bits), pinned.at(shape.name));
    }
}

}  // namespace snap_order
}  // namespace Quarn::Physics3D::Snap
