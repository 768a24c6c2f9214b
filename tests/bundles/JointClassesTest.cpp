// The generated classes of the Physics3D joints and one-degree-of-freedom controllers (mates,
// elastic mates, motors, springs, ranges) against their class tables; the connector list of a
// mate; the views of a parameter that each class of a mate's chain narrows; which setting objects
// each member keeps; the visits of triggerOnInit; the order of release; callDynamic.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClassTableChecks.h"
#include "JointsTestSupport.h"
#include "bundles/Physics/Charges/Charge.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Damping/MechanicalDamping.h"
#include "bundles/Physics/Interactions/Deformation/DefaultDeformation.h"
#include "bundles/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "bundles/Physics/Interactions/Friction/DefaultFriction.h"
#include "bundles/Physics/Interactions/Interaction.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/Breakableness/DefaultCylindricalBreakableness.h"
#include "bundles/Physics3D/Interactions/Cylindrical.h"
#include "bundles/Physics3D/Interactions/DampedElasticHinge.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultCylindricalDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultHingeDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultMateDamping.h"
#include "bundles/Physics3D/Interactions/Damping/HingeMechanicalDamping.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultCylindricalDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultHingeDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/HingeElasticityDeformation.h"
#include "bundles/Physics3D/Interactions/ElasticHinge.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Interactions/RangeInteraction1DOF.h"
#include "bundles/Physics3D/Interactions/Slack/DefaultMateSlack.h"
#include "bundles/Physics3D/Interactions/TorsionSpring.h"
#include "bundles/Physics3D/Interactions/VelocityMotor.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Interactions {
namespace {

namespace P = Quarn::Physics::Interactions;
using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::objectFields;
using Testing::Joints::jointClasses;
using Testing::Joints::jointOrAnyClassRow;
using Testing::PhysicsBundle::create;
using Testing::PhysicsBundle::make;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Pairs the row lookup with the factory for the shared table checks. The lookup falls back to the
// Physics and Physics3D tables, so a base such as Physics::Interactions::Interaction, which has no
// joint row, can be asked for as well.
const Testing::ClassTables kTables{jointOrAnyClassRow, create};
// Ends in the separator, so a class name is appended directly: kI + "Hinge" gives the key
// Physics3D::Interactions::Hinge.
const std::string kI = "Physics3D::Interactions::";

// --- tracked objects -----------------------------------------------------------------------------

std::vector<std::string>& events() {
    // One log, built on first use and shared by all tracked objects and tests of this file. It is
    // never emptied by itself, so a test clears it right before the step it measures; otherwise
    // releases from earlier tests or loop rounds would be counted too.
    static std::vector<std::string> log;
    return log;
}

// Filters the log by its first word and returns the bare tags in the order they were logged. With
// kind "visit", the event "visit damping" matches the prefix "visit " and substr(6) leaves
// "damping".
std::vector<std::string> eventsOf(const std::string& kind) {
    std::vector<std::string> picked;
    for (const auto& event : events()) {
        if (event.starts_with(kind + " ")) {
            picked.push_back(event.substr(kind.size() + 1));
        }
    }
    return picked;
}

// A bundle class that records under its tag every triggerOnInit visit, its onInit and its release.
template <typename Base>
class Tracked : public Base {
public:
    // Base must be default constructible, since only the tag is passed in.
    explicit Tracked(std::string tag) : tag_(std::move(tag)) {}
    // The destructor body runs before tag_ and the Base part are destroyed, so the tag can still
    // be read, and the event marks the moment the last owner let go.
    ~Tracked() override { events().push_back("release " + tag_); }
    // The visit is logged before Base::triggerOnInit runs, because that call is what leads to
    // onInit on the first visit. The log therefore reads "visit x", "init x" in that order, which
    // the tests below rely on.
    void triggerOnInit() override {
        events().push_back("visit " + tag_);
        Base::triggerOnInit();
    }
    // Takes the place of Base's onInit without calling it, so a tracked object only records its
    // initialisation and does none of the work Base would do there.
    void onInit() override { events().push_back("init " + tag_); }

private:
    std::string tag_;
};

// The object made is a subclass of T, so a member that keeps T keeps it as well. The shared_ptr
// remembers the real type, so releasing it through a T or Object pointer still logs the release.
template <typename T>
std::shared_ptr<T> tracked(const std::string& tag) {
    return std::make_shared<Tracked<T>>(tag);
}

// --- the class tables ----------------------------------------------------------------------------

TEST(JointClassesTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    for (const auto& row : jointClasses()) {
        Testing::expectFreshObjectMatchesItsRow(row, kTables);
    }
}

TEST(JointClassesTest, EveryMemberStoresItsKindAndRefusesOthers) {
    for (const auto& row : jointClasses()) {
        Testing::expectEveryMemberStoresItsKindAndRefusesOthers(row, kTables);
    }
}

// --- the connector list --------------------------------------------------------------------------

// One entry per element, in order: connectors (subclasses too) kept, other charges empty. A value
// that is no Array, or an element that is no object, leaves the list exactly as it was.
TEST(JointClassesTest, TheConnectorListKeepsOneEntryPerElementAndIsReplacedAllOrNothing) {
    // Covers Mate itself, a class directly below it and one three levels down
    // (DampedElasticPrismatic, ElasticPrismatic, Prismatic, Mate). Of the joint rows only Mate's
    // declares charges, so the other two must answer through it.
    for (const std::string& key : {kI + "Mate", kI + "Hinge", kI + "DampedElasticPrismatic"}) {
        SCOPED_TRACE(key);
        auto mate = make<Mate>(key);
        ASSERT_NE(mate, nullptr);
        // A fresh list reads as an empty Array, unlike an empty object member, which reads as
        // Undefined.
        EXPECT_EQ(mate->getDynamic("charges"), Any::fromArray({}));

        auto c1 = make<Charges::MateConnector>("Physics3D::Charges::MateConnector");
        auto c2 = make<Charges::MateConnector>("Physics3D::Charges::AdaptiveMateConnector");
        auto body = create("Physics3D::Bodies::RigidBody");
        // The rigid body is an object but no MateConnector. Its slot must stay as an empty entry,
        // so that c2 remains at index 2 instead of moving up to 1.
        mate->setDynamic("charges", Any::fromArray({Any::fromObject(c1), Any::fromObject(body), Any::fromObject(c2)}));
        const std::vector<std::shared_ptr<Charges::MateConnector>> expected{c1, nullptr, c2};
        const auto first = mate->charges();
        const auto second = mate->charges();
        EXPECT_EQ(first, expected);
        EXPECT_EQ(second, expected);
        EXPECT_NE(first.data(), second.data());
        const Any listed = mate->getDynamic("charges");
        EXPECT_EQ(listed, Any::fromArray({Any::fromObject(c1), Any(), Any::fromObject(c2)}));
        ASSERT_TRUE(listed.isArray());
        // The element types are checked on their own, so the empty middle entry has to read as
        // Undefined and not as an Object that holds a null pointer.
        std::vector<Core::AnyType> kinds;
        for (const auto& element : listed.asArray()) {
            kinds.push_back(element.getType());
        }
        EXPECT_THAT(kinds, ElementsAre(Core::AnyType::Object, Core::AnyType::Undefined, Core::AnyType::Object));
        // The Interaction's view holds the same entries.
        const auto& interaction = static_cast<const P::Interaction&>(*mate);
        // The cast selects Interaction's charges(), which lists the wider Charge pointers. It must
        // show the same empty entry for the body, so the two views cannot differ in length or
        // position.
        EXPECT_EQ(interaction.charges(), (std::vector<std::shared_ptr<Physics::Charges::Charge>>{c1, nullptr, c2}));

        // In the second case a valid connector, c2, comes before the String. A setter that
        // replaced entries while it was still reading the array would have stored c2 before it
        // threw.
        Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
            {"a Real", [&] { mate->setDynamic("charges", Any(1.0)); }, "Any does not represent an Array"},
            {"a String element",
             [&] { mate->setDynamic("charges", Any::fromArray({Any::fromObject(c2), Any::fromString("c1")})); },
             "Any does not represent an Object"},
        });
        // Still c1, empty, c2: the whole array has to be converted before the held list is
        // touched.
        EXPECT_EQ(mate->charges(), expected);

        // A plain Charge is no MateConnector, so this array is accepted but yields one empty
        // entry. The list shrinks from three entries to one, which shows that it is replaced as a
        // whole and not overwritten from the front.
        mate->setDynamic("charges", Any::fromArray({Any::fromObject(create("Physics::Charges::Charge"))}));
        EXPECT_EQ(mate->charges(), (std::vector<std::shared_ptr<Charges::MateConnector>>{nullptr}));
    }
}

// --- views of the narrowed parameters ------------------------------------------------------------

// A plain mate damping written through Mate's own setDynamic: the Hinge's views show nothing,
// Mate's shows the object, and initialisation reaches it once, through Mate.
TEST(JointClassesTest, AHingeShowsOnlyTheDampingOfItsOwnKindWhileMateShowsAny) {
    auto hinge = std::make_shared<Hinge>();
    auto plain = tracked<Damping::DefaultMateDamping>("plain");
    // The qualified name switches off virtual dispatch, so Mate's setter runs alone and Hinge gets
    // no chance to narrow the value. This is how Mate comes to hold an object that the Hinge's own
    // damping cannot show.
    hinge->Mate::setDynamic("damping", Any::fromObject(plain));
    EXPECT_EQ(hinge->damping(), nullptr);
    EXPECT_EQ(static_cast<const Mate&>(*hinge).damping(), plain);
    // The Hinge answers for the name itself, with its empty view, and does not fall back to the
    // object that Mate holds.
    EXPECT_TRUE(hinge->getDynamic("damping").isUndefined());
    std::vector<std::pair<std::string, Any>> entries;
    hinge->extractEntriesTo(entries);
    // The assertion also guards the index below. The damping entry follows the Hinge's view, so it
    // is Undefined even though Mate holds the plain damping at this point.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[2], (std::pair<std::string, Any>{"damping", Any()}));
    // breakableness, damping, deformation, friction, slack: all empty.
    EXPECT_EQ(objectFields(*hinge), std::vector<std::shared_ptr<Object>>(5));
    events().clear();
    hinge->triggerOnInit();
    // The hinge itself is not tracked and logs nothing. With a damping of the Hinge's own kind
    // there would be two visits, one from Hinge and one from Mate.
    EXPECT_THAT(events(), ElementsAre("visit plain", "init plain"));

    // The Hinge's own setDynamic stores nothing for it and releases the object held before.
    hinge->setDynamic("damping", Any::fromObject(plain));
    // Storing through the Hinge writes Mate's parameter too. A value that Hinge refuses therefore
    // empties both levels, instead of leaving the old object behind in Mate.
    EXPECT_EQ(static_cast<const Mate&>(*hinge).damping(), nullptr);
    // Only the local pointer is left, so neither Hinge nor Mate still owns the damping.
    EXPECT_EQ(plain.use_count(), 1);
}

// Compares the two ways in: a value refused by the most derived class is stored nowhere, while one
// written through a base stays visible from that base upwards.
TEST(JointClassesTest, ADampedElasticHingeKeepsOnlyMechanicalDampingAndElasticDeformation) {
    auto joint = std::make_shared<DampedElasticHinge>();
    // Good enough for a plain Hinge, but DampedElasticHinge narrows damping to
    // HingeMechanicalDamping.
    auto broad = std::make_shared<Damping::DefaultHingeDamping>();
    joint->setDynamic("damping", Any::fromObject(broad));
    EXPECT_EQ(joint->damping(), nullptr);
    EXPECT_EQ(static_cast<const Hinge&>(*joint).damping(), nullptr);
    EXPECT_EQ(static_cast<const Mate&>(*joint).damping(), nullptr);
    EXPECT_EQ(broad.use_count(), 1);

    // Written by name through Hinge, a broader deformation is there for Hinge and Mate only.
    auto deformation = std::make_shared<Deformation::DefaultHingeDeformation>();
    // The call skips the setters below Hinge. ElasticHinge narrows deformation to
    // HingeElasticityDeformation, so the joint's own view stays empty, while the wider kinds of
    // Hinge and Mate admit the object.
    joint->Hinge::setDynamic("deformation", Any::fromObject(deformation));
    EXPECT_EQ(joint->deformation(), nullptr);
    EXPECT_TRUE(joint->getDynamic("deformation").isUndefined());
    EXPECT_EQ(static_cast<const Hinge&>(*joint).deformation(), deformation);
    EXPECT_EQ(static_cast<const Mate&>(*joint).deformation(), deformation);

    // A mechanical damping on an elastic hinge is answered by Hinge.
    auto elastic = std::make_shared<ElasticHinge>();
    // ElasticHinge declares only deformation, so the name damping goes on to Hinge, whose
    // DefaultHingeDamping member also admits the mechanical subclass.
    auto mechanical = std::make_shared<Damping::HingeMechanicalDamping>();
    elastic->setDynamic("damping", Any::fromObject(mechanical));
    EXPECT_EQ(elastic->getDynamic("damping"), Any::fromObject(mechanical));
}

// --- initialisation ------------------------------------------------------------------------------

// Each class visits its own object members in declaration order, then its base does, so a
// narrowed member is visited once per class that declares it; every object initialises once, on
// its first visit, and the holder last. A second call repeats the visits only.
TEST(JointClassesTest, TriggerOnInitVisitsOwnMembersBeforeTheBasesAndInitialisesOnce) {
    // The visits hold tags, with repeats. The holder is not tracked, so it does not appear in
    // them.
    struct Case {
        std::string key;
        std::vector<std::pair<std::string, std::shared_ptr<Object>>> members;  // set in this order
        std::vector<std::string> visits;
    };
    // Both frictions of a Cylindrical are of the same class, so only their tags tell them apart in
    // the log.
    auto friction = [](const std::string& tag) { return tracked<P::Friction::DefaultFriction>(tag); };
    // Members are set in another order than they are declared wherever that is possible, so the
    // visits cannot merely follow the order of setting. For Cylindrical, slack is set first but
    // visited last: its own damping, deformation, breakableness and two frictions come first, then
    // Mate's damping, deformation, breakableness and slack, nine visits in all. The motor, spring
    // and range members are each declared by one class, hence two visits per holder.
    const std::vector<Case> cases = {
        {kI + "Hinge",
         {{"damping", tracked<Damping::DefaultHingeDamping>("damping")}},
         {"damping", "damping"}},
        {kI + "DampedElasticHinge",
         {{"damping", tracked<Damping::HingeMechanicalDamping>("damping")},
          {"deformation", tracked<Deformation::HingeElasticityDeformation>("deformation")}},
         // DampedElasticHinge, ElasticHinge, then Hinge's and Mate's.
         {"damping", "deformation", "damping", "deformation", "damping", "deformation"}},
        {kI + "Cylindrical",
         {{"slack", tracked<Slack::DefaultMateSlack>("slack")},
          {"friction_rotational", friction("rotational")},
          {"friction_translational", friction("translational")},
          {"breakableness", tracked<Breakableness::DefaultCylindricalBreakableness>("breakableness")},
          {"deformation", tracked<Deformation::DefaultCylindricalDeformation>("deformation")},
          {"damping", tracked<Damping::DefaultCylindricalDamping>("damping")}},
         {"damping", "deformation", "breakableness", "translational", "rotational", "damping", "deformation",
          "breakableness", "slack"}},
        {kI + "RotationalVelocityMotor",
         {{"zero_speed_spring_damping", tracked<P::Damping::MechanicalDamping>("damping")},
          {"zero_speed_spring_deformation", tracked<P::Deformation::ElasticDeformation>("deformation")}},
         {"deformation", "damping"}},
        {kI + "TorsionSpring",
         {{"damping", tracked<P::Damping::DefaultDamping>("damping")},
          {"deformation", tracked<P::Deformation::ElasticDeformation>("deformation")}},
         {"deformation", "damping"}},
        {kI + "LinearRange",
         {{"damping", tracked<P::Damping::DefaultDamping>("damping")},
          {"deformation", tracked<P::Deformation::DefaultDeformation>("deformation")}},
         {"deformation", "damping"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto holder = create(c.key);
        for (const auto& [name, object] : c.members) {
            holder->setDynamic(name, Any::fromObject(object));
            // A refused object would be stored empty without an error and would only show up later
            // as a missing visit, so the test stops here and names the member.
            ASSERT_EQ(holder->getDynamic(name), Any::fromObject(object)) << name;
        }
        // Keeps the first occurrence of each tag, which is the expected order of initialisation.
        // For DampedElasticHinge the six visits shrink to damping, deformation.
        std::vector<std::string> inits;
        for (const auto& visit : c.visits) {
            if (std::find(inits.begin(), inits.end(), visit) == inits.end()) {
                inits.push_back(visit);
            }
        }
        events().clear();
        holder->triggerOnInit();
        EXPECT_THAT(eventsOf("visit"), ElementsAreArray(c.visits));
        EXPECT_THAT(eventsOf("init"), ElementsAreArray(inits));
        // Each object initialises on its first visit.
        for (const auto& tag : inits) {
            // std::find stops at the first visit of the tag, and the event right after it must be
            // the init. For Hinge the whole log is: visit damping, init damping, visit damping.
            auto visit = std::find(events().begin(), events().end(), "visit " + tag);
            ASSERT_NE(visit, events().end());
            EXPECT_EQ(*std::next(visit), "init " + tag);
        }
        events().clear();
        holder->triggerOnInit();
        EXPECT_THAT(eventsOf("visit"), ElementsAreArray(c.visits));
        // The walk itself is repeated in full; it is each member object that remembers having been
        // initialised.
        EXPECT_TRUE(eventsOf("init").empty());
    }
}

// --- release -------------------------------------------------------------------------------------

// The last owner letting go releases the class's own members in reverse declaration order, then
// the bases' (Mate's parameters, then the charges); members held elsewhere stay.
TEST(JointClassesTest, TheLastOwnerReleasesOwnMembersFirstThenTheBasesAndLastTheCharges) {
    // The releases name the object members only. The connector's release is the same for every
    // holder and is appended in the loop.
    struct Case {
        std::string key;
        std::vector<std::pair<std::string, std::shared_ptr<Object>>> members;
        std::vector<std::string> releases;
    };
    auto friction = [](const std::string& tag) { return tracked<P::Friction::DefaultFriction>(tag); };
    // Not const, because the loop has to empty each members list. In the Cylindrical case slack is
    // released before breakableness although it belongs to Mate: Cylindrical lets go of its
    // narrowed members first, but Mate still holds the same objects, so they are only released
    // with Mate's parameters, in the order slack, breakableness, deformation, damping. The
    // frictions have no second holder and go at once.
    std::vector<Case> cases = {
        {kI + "Cylindrical",
         {{"damping", tracked<Damping::DefaultCylindricalDamping>("damping")},
          {"deformation", tracked<Deformation::DefaultCylindricalDeformation>("deformation")},
          {"breakableness", tracked<Breakableness::DefaultCylindricalBreakableness>("breakableness")},
          {"slack", tracked<Slack::DefaultMateSlack>("slack")},
          {"friction_translational", friction("friction_translational")},
          {"friction_rotational", friction("friction_rotational")}},
         {"friction_rotational", "friction_translational", "slack", "breakableness", "deformation", "damping"}},
        {kI + "DampedElasticHinge",
         {{"damping", tracked<Damping::HingeMechanicalDamping>("damping")},
          {"deformation", tracked<Deformation::HingeElasticityDeformation>("deformation")},
          {"friction", friction("friction")}},
         {"friction", "deformation", "damping"}},
        {kI + "VelocityMotor",
         {{"zero_speed_spring_deformation", tracked<P::Deformation::ElasticDeformation>("deformation")},
          {"zero_speed_spring_damping", tracked<P::Damping::DefaultDamping>("damping")}},
         {"damping", "deformation"}},
        {kI + "RotationalRange",
         {{"deformation", tracked<P::Deformation::DefaultDeformation>("deformation")},
          {"damping", tracked<P::Damping::DefaultDamping>("damping")}},
         {"damping", "deformation"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto holder = create(c.key);
        for (const auto& [name, object] : c.members) {
            holder->setDynamic(name, Any::fromObject(object));
        }
        c.members.clear();  // the holder is their last owner
        // This connector keeps an owner outside the holder, so it must survive the holder and not
        // appear among the releases.
        auto shared = tracked<Charges::MateConnector>("shared connector");
        // The first connector is created inside the argument list, so once the call returns the
        // holder is its only owner.
        holder->setDynamic("charges", Any::fromArray({Any::fromObject(tracked<Charges::MateConnector>("connector")),
                                                      Any::fromObject(shared)}));
        auto releases = c.releases;
        releases.push_back("connector");
        // Cleared after the holder is filled, which also drops the release of the previous round's
        // shared connector.
        events().clear();
        holder.reset();
        EXPECT_THAT(eventsOf("release"), ElementsAreArray(releases));
        // Back to the local owner alone: the holder gave up its share without destroying the
        // connector.
        EXPECT_EQ(shared.use_count(), 1);
    }
}

// --- which setting objects a member keeps ------------------------------------------------------

// An object of the member's class or of a subclass is kept; one of another class is stored empty,
// with no error.
TEST(JointClassesTest, ObjectMembersKeepOnlyObjectsOfTheirClass) {
    struct Case {
        std::string holder;
        std::string member;
        std::string valueKey;
        bool kept;
    };
    const std::string D = "Physics::Interactions::Damping::";
    const std::string F = "Physics::Interactions::Deformation::";
    const std::string D3 = kI + "Damping::";
    // Rows come in pairs where the border lies. RigidDeformation is kept by RotationalRange, which
    // takes any DefaultDeformation, but not by TorsionSpring, which wants an ElasticDeformation.
    // PrismaticMechanicalDamping is kept by Mate but not by Hinge, since it derives from Mate's
    // kind and not from Hinge's.
    const Case cases[] = {
        {kI + "VelocityMotor", "zero_speed_spring_deformation", F + "ElastoPlasticDeformation", true},
        {kI + "VelocityMotor", "zero_speed_spring_deformation", F + "RigidDeformation", false},
        {kI + "VelocityMotor", "zero_speed_spring_damping", D + "MechanicalDamping", true},
        {kI + "VelocityMotor", "zero_speed_spring_damping", D + "ConstraintRelaxationTimeDamping", true},
        {kI + "VelocityMotor", "zero_speed_spring_damping", F + "ElasticDeformation", false},
        {kI + "TorsionSpring", "deformation", F + "RigidDeformation", false},
        {kI + "TorsionSpring", "deformation", F + "ElastoPlasticDeformation", true},
        {kI + "RotationalRange", "deformation", F + "RigidDeformation", true},
        {kI + "RotationalRange", "deformation", F + "ElastoPlasticDeformation", true},
        {kI + "Mate", "damping", D3 + "PrismaticMechanicalDamping", true},
        {kI + "Hinge", "damping", D3 + "DefaultMateDamping", false},
        {kI + "Hinge", "damping", D3 + "PrismaticMechanicalDamping", false},
        {kI + "Hinge", "damping", D3 + "HingeMechanicalDamping", true},
        {kI + "Hinge", "friction", "Physics::Interactions::Friction::DryConeFriction", true},
        {kI + "Hinge", "friction", D + "MechanicalDamping", false},
        {kI + "Lock", "breakableness", kI + "Breakableness::LockLimitStressBreakableness", true},
        {kI + "Cylindrical", "deformation", kI + "Deformation::HingeElasticityDeformation", false},
        {kI + "DampedElasticPrismatic", "damping", D3 + "DefaultPrismaticDamping", false},
        {kI + "DampedElasticPrismatic", "deformation", kI + "Deformation::DefaultPrismaticDeformation", false},
        {kI + "DampedElasticPrismatic", "deformation", kI + "Deformation::PrismaticElasticityDeformation", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder + "." + c.member + " <- " + c.valueKey);
        auto holder = create(c.holder);
        auto value = create(c.valueKey);
        // With an empty value, a row marked false would prove nothing.
        ASSERT_NE(value, nullptr);
        holder->setDynamic(c.member, Any::fromObject(value));
        // A refused object reads back as Undefined, and setDynamic must not throw for it, in
        // contrast to a value of the wrong basic type.
        EXPECT_EQ(holder->getDynamic(c.member), c.kept ? Any::fromObject(value) : Any());
    }
}

// Nothing checks or orders a range's limits, a motor's efforts or its gain.
TEST(JointClassesTest, NumbersAreStoredAsGiven) {
    auto range = make<RangeInteraction1DOF>(kI + "LinearRange");
    // Whole numbers are accepted for a Real member and converted, so 5L reads back as 5.0. Start
    // stays above end, as given.
    range->setDynamic("start", Any(5L));
    range->setDynamic("end", Any(1L));
    EXPECT_EQ(range->start(), 5.0);
    EXPECT_EQ(range->end(), 1.0);
    // A Bool is not converted to a number. The throw comes before anything is stored, so start
    // keeps its 5.0.
    Testing::expectThrowsMessage([&] { range->setDynamic("start", Any(true)); }, "Any does not represent a Real");
    EXPECT_EQ(range->start(), 5.0);

    auto motor = make<VelocityMotor>(kI + "LinearVelocityMotor");
    motor->setDynamic("gain", Any(-3.0));
    // The lower effort is set above the upper one, and both must come back unchanged and
    // unswapped.
    motor->setDynamic("min_effort", Any(5L));
    motor->setDynamic("max_effort", Any(1L));
    EXPECT_EQ(motor->gain(), -3.0);
    EXPECT_EQ(motor->getDynamic("min_effort"), Any(5.0));
    EXPECT_EQ(motor->getDynamic("max_effort"), Any(1.0));
}

// The linear and rotational velocity motors differ from a plain one only by their class.
TEST(JointClassesTest, LinearAndRotationalVelocityMotorsAnswerAsAVelocityMotor) {
    // Gives any motor the same settings, including extra, a name that the VelocityMotor row does
    // not list.
    auto fill = [](const std::string& key, const std::shared_ptr<Object>& deformation,
                   const std::shared_ptr<Object>& damping) {
        auto motor = create(key);
        motor->setDynamic("gain", Any(4L));
        motor->setDynamic("desired_speed", Any(-0.5));
        motor->setDynamic("zero_speed_as_spring", Any(true));
        motor->setDynamic("zero_speed_spring_deformation", Any::fromObject(deformation));
        motor->setDynamic("zero_speed_spring_damping", Any::fromObject(damping));
        motor->setDynamic("extra", Any::fromString("dynamic"));
        return motor;
    };
    // All three motors are handed these same two objects, so their entries and object fields can
    // be compared directly.
    auto deformation = create("Physics::Interactions::Deformation::ElasticDeformation");
    auto damping = create("Physics::Interactions::Damping::MechanicalDamping");
    auto plain = fill(kI + "VelocityMotor", deformation, damping);
    std::vector<std::pair<std::string, Any>> expected;
    plain->extractEntriesTo(expected);
    for (const std::string& key : {kI + "LinearVelocityMotor", kI + "RotationalVelocityMotor"}) {
        SCOPED_TRACE(key);
        auto motor = fill(key, deformation, damping);
        std::vector<std::pair<std::string, Any>> entries;
        motor->extractEntriesTo(entries);
        EXPECT_EQ(entries, expected);
        EXPECT_EQ(objectFields(*motor), objectFields(*plain));
        EXPECT_EQ(motor->getDynamic("gain"), Any(4.0));
    }
}

// --- callDynamic ---------------------------------------------------------------------------------

TEST(JointClassesTest, CallDynamicOfAnyNameAnswersUndefinedWithOneErrorLine) {
    // The name is a real member of some of these classes, such as Hinge, and unknown to others,
    // such as TorqueMotor. The answer must be the same, because callDynamic does not look among
    // the members.
    for (const auto& row : jointClasses()) {
        SCOPED_TRACE(row.key);
        auto object = create(row.key);
        // Opened after the object is created and anew in each round, so it holds only the lines
        // logged by this one call.
        Testing::LogCapture log;
        EXPECT_TRUE(object->callDynamic("initial_angle", {Any(1.0)}).isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err),
                    ElementsAre("initial_angle was not found and will return Any::Undefined"));
    }
}

}  // namespace
}  // namespace Quarn::Physics3D::Interactions
