// The generated classes of the Robotics bundle against their class tables: type names, entries
// and object fields, every member through setDynamic, the narrowed members, lists, the visits of
// triggerOnInit, and callDynamic.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "ClassTableChecks.h"
#include "RoboticsTestSupport.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "bundles/Physics3D/Interactions/DampedElasticHinge.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultLockDamping.h"
#include "bundles/Physics3D/Interactions/Damping/LockMechanicalDamping.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultLockDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/LockElasticityDeformation.h"
#include "bundles/Physics3D/Interactions/ElasticHinge.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Lock.h"
#include "bundles/Physics3D/Interactions/TorsionSpring.h"
#include "bundles/Robotics/EndEffectors/SixDofSuctionCupJoint.h"
#include "bundles/Robotics/EndEffectors/SuctionCup.h"
#include "bundles/Robotics/EndEffectors/VacuumGripper.h"
#include "bundles/Robotics/Joints/AngularVelocityDriveTrain.h"
#include "bundles/Robotics/Joints/DampedElasticPositionHingeJoint.h"
#include "bundles/Robotics/Joints/FlexibleHingeJoint.h"
#include "bundles/Robotics/Joints/FlexibleTorqueJoint.h"
#include "bundles/Robotics/Joints/FlexibleVelocityJoint.h"
#include "bundles/Robotics/Joints/HingeJoint.h"
#include "bundles/Robotics/Joints/Joint.h"
#include "bundles/Robotics/Joints/PositionHingeJoint.h"
#include "bundles/Robotics/Joints/TorqueDriveTrain.h"
#include "bundles/Robotics/Links/RigidLink.h"
#include "bundles/Robotics/Links/RigidTriMeshLink.h"
#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Robotics {
namespace {

using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::initLog;
using Testing::objectFields;
using Testing::RoboticsBundle::ClassRow;
using Testing::RoboticsBundle::classRow;
using Testing::RoboticsBundle::create;
using Testing::RoboticsBundle::roboticsClasses;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Hands the shared class table checks this bundle's row lookup and object creation, so that the
// checks can follow keys to other rows and build member objects themselves.
const Testing::ClassTables kTables{Testing::RoboticsBundle::anyClassRow, Testing::RoboticsBundle::create};

// A member object whose first initialisation is logged under `tag`: a logged probe sits in its
// dynamic fields, which Quarn::Core::Object initialises on the object's first triggerOnInit.
std::shared_ptr<Object> tagged(const std::string& key, const std::string& tag) {
    // The name "probe" must not be a member that the class declares: setDynamic would then address
    // that member instead of adding a dynamic field, and the log would no longer show the object's
    // own first initialisation.
    auto object = create(key);
    object->setDynamic("probe", Any::fromObject(Testing::logged<Object>(tag)));
    return object;
}

// A bundle class that counts how often triggerOnInit reaches it and how often it initialises.
template <typename Base>
class Counted : public Base {
public:
    // Counts before delegating, so a visit is recorded even when the object is already initialised
    // and the base has nothing left to do. The base call is needed because it decides whether
    // onInit runs.
    void triggerOnInit() override {
        ++visits;
        Base::triggerOnInit();
    }
    // Replaces the onInit of Base without calling it, so a counted object records its
    // initialisation but does none of the work its class might do there.
    void onInit() override { ++inits; }
    int visits = 0;
    int inits = 0;
};

// --- the class tables ----------------------------------------------------------------------

TEST(RoboticsClassesTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    // The loops over roboticsClasses() in this file would pass on an empty table; asserting the
    // size here rules that out and makes an added or removed class show up.
    ASSERT_EQ(roboticsClasses().size(), 43u);
    for (const auto& row : roboticsClasses()) {
        Testing::expectFreshObjectMatchesItsRow(row, kTables);
    }
}

TEST(RoboticsClassesTest, TypeNameListsRunFromTheRootToTheClass) {
    const std::vector<std::string> system = {"Quarn::Core::Object", "Quarn::Physics::System",
                                             "Quarn::Physics3D::System"};
    // Takes the first list by value and returns the extended copy, so the shared prefixes system,
    // hinge and dampedFlexible can be reused without one case altering another.
    auto after = [](std::vector<std::string> list, const std::vector<std::string>& more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    // Holds just the Robotics part of the chain. It has to be appended to system to make a
    // complete list, as the joint cases below do with a nested after().
    const std::vector<std::string> hinge = {"Quarn::Robotics::Joints::Joint", "Quarn::Robotics::Joints::ActuatedJoint",
                                            "Quarn::Robotics::Joints::HingeJoint"};
    const std::vector<std::string> dampedFlexible =
        after(hinge, {"Quarn::Robotics::Joints::FlexibleHingeJoint", "Quarn::Robotics::Joints::ElasticFlexibleHingeJoint",
                      "Quarn::Robotics::Joints::DampedElasticFlexibleHingeJoint"});
    // The lists are ordered from the most general class to the most derived. The damped elastic
    // flexible torque joint has ten names: 3 from system, 3 from hinge, 3 more in dampedFlexible
    // and its own. The tri-mesh link takes the other route, through the bodies rather than the
    // systems.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Robotics::Robots::Robot", after(system, {"Quarn::Robotics::Robots::Robot"})},
        {"Robotics::Links::RigidTriMeshLink",
         {"Quarn::Core::Object", "Quarn::Physics::Bodies::Body", "Quarn::Physics3D::Bodies::Body",
          "Quarn::Physics3D::Bodies::RigidBody", "Quarn::Robotics::Links::RigidLink",
          "Quarn::Robotics::Links::RigidTriMeshLink"}},
        {"Robotics::EndEffectors::SixDofSuctionCup",
         after(system, {"Quarn::Physics3D::StructuralComponent", "Quarn::Robotics::EndEffectors::SuctionCup",
                        "Quarn::Robotics::EndEffectors::SixDofSuctionCup"})},
        {"Robotics::Joints::DampedElasticPositionHingeJoint",
         after(system, after(hinge, {"Quarn::Robotics::Joints::PositionHingeJoint",
                                     "Quarn::Robotics::Joints::ElasticPositionHingeJoint",
                                     "Quarn::Robotics::Joints::DampedElasticPositionHingeJoint"}))},
        {"Robotics::Joints::DampedElasticFlexibleTorqueJoint",
         after(system, after(dampedFlexible, {"Quarn::Robotics::Joints::DampedElasticFlexibleTorqueJoint"}))},
        {"Robotics::Joints::DampedElasticFlexibleVelocityJoint",
         after(system, after(dampedFlexible, {"Quarn::Robotics::Joints::DampedElasticFlexibleVelocityJoint"}))},
    };
    for (const auto& [key, list] : cases) {
        EXPECT_EQ(create(key)->getTypeList(), list) << key;
    }
}

TEST(RoboticsClassesTest, EveryMemberStoresItsKindAndKeepsItsValueOnAFailure) {
    // The loop takes the members from the class tables, so a member added to a row is tested here
    // without a change to this test.
    for (const auto& row : roboticsClasses()) {
        Testing::expectEveryMemberStoresItsKindAndRefusesOthers(row, kTables);
    }
}

// Every object member set, narrowed ones to their narrowest class: the object fields list them
// in byte order of the names, read through the most derived accessor, then the dynamic ones.
TEST(RoboticsClassesTest, ObjectFieldsListEveryObjectMemberInNameOrder) {
    for (const auto& row : roboticsClasses()) {
        SCOPED_TRACE(row.key);
        auto object = create(row.key);
        std::vector<std::shared_ptr<Object>> expected;
        // The expected list is filled in the order of allMembers, so this comparison also requires
        // that order to be the byte order of the names. Lists are left out because the object
        // fields do not report them.
        for (const auto& member : Testing::RoboticsBundle::allMembers(row)) {
            if (member.isObject() && !member.isArray()) {
                // The object is made from the class key in the member's own row entry. An object
                // of a wider class would be stored empty by a narrowed member, and the comparison
                // would meet a null pointer instead.
                expected.push_back(create(member.classKey()));
                object->setDynamic(member.name, Any::fromObject(expected.back()));
            }
        }
        auto extra = std::make_shared<Object>();
        object->setDynamic("zz_extra", Any::fromObject(extra));
        expected.push_back(extra);
        // Shared pointers compare by identity, so the walk has to hand back the very objects that
        // were set; another object of the same class would not match.
        EXPECT_EQ(objectFields(*object), expected);
    }
}

TEST(RoboticsClassesTest, WalksOfFreshObjectsMatchTheirTables) {
    // A vector built from a count holds that many null pointers. An unset object member thus still
    // takes its place in the walk: HingeJoint shows six for mate, local_transform, actuator, range
    // and the two outputs, while its lists links and kinematically_controlled do not count.
    EXPECT_EQ(objectFields(*create("Robotics::Joints::HingeJoint")), std::vector<std::shared_ptr<Object>>(6));
    EXPECT_EQ(objectFields(*create("Robotics::Links::RigidBoxLink")), std::vector<std::shared_ptr<Object>>(7));
    EXPECT_EQ(objectFields(*create("Robotics::EndEffectors::SuctionCup")), std::vector<std::shared_ptr<Object>>(7));
    EXPECT_EQ(objectFields(*create("Robotics::Joints::FlexibleJointDriveTrain")),
              std::vector<std::shared_ptr<Object>>(10));
    // All seven entries of the box link are object members, which matches the seven empty fields
    // expected above.
    EXPECT_THAT(entryNames(*create("Robotics::Links::RigidBoxLink")),
                ElementsAre("arrow", "contact_geometry", "end", "geometry", "inertia", "kinematics", "start"));
    // Entries include the lists, unlike the object fields. Of these nine names,
    // kinematically_controlled and links are lists, which leaves the seven object members that the
    // initialisation order of this class names further down.
    EXPECT_THAT(entryNames(*create("Robotics::Joints::FlexibleTorqueJoint")),
                ElementsAre("actuator", "angle_output", "angular_velocity_output", "drive_train",
                            "kinematically_controlled", "links", "local_transform", "mate", "range"));
    EXPECT_THAT(entryNames(*create("Robotics::Joints::HingeJointData")),
                ElementsAre("damping_along_cross", "damping_along_main", "damping_along_normal", "damping_around_cross",
                            "damping_around_normal", "stiffness_along_cross", "stiffness_along_main",
                            "stiffness_along_normal", "stiffness_around_cross", "stiffness_around_normal"));
    EXPECT_EQ(entryNames(*create("Robotics::Joints::FlexibleJointData")).size(), 16u);
    EXPECT_THAT(entryNames(*create("Robotics::EndEffectors::SixDofSuctionCupJoint")),
                ElementsAre("breakableness", "charges", "damping", "deformation", "enable_snap", "enabled", "slack"));
    EXPECT_THAT(entryNames(*create("Robotics::EndEffectors::ConstantVacuumSystem")), ElementsAre("vacuum_level"));

    // Scalars start defined: the reals at 0, the switch off.
    auto data = create("Robotics::Joints::FlexibleJointData");
    std::vector<std::pair<std::string, Any>> entries;
    data->extractEntriesTo(entries);
    // The loop expects a real 0 for each entry, so a member of another kind added to this data
    // class would fail here under its own name.
    for (const auto& [name, value] : entries) {
        EXPECT_EQ(value, Any(0.0)) << name;
    }
    EXPECT_EQ(create("Robotics::EndEffectors::VacuumGripper")->getDynamic("activated"), Any(false));
    EXPECT_EQ(create("Robotics::EndEffectors::SuctionCup")->getDynamic("lip_radius"), Any(0.0));
    EXPECT_EQ(create("Robotics::EndEffectors::ConstantVacuumSystem")->getDynamic("vacuum_level"), Any(0.0));

    // A SixAxisSerialManipulator with only data set: data, then 13 empty entries.
    auto robot = create("Robotics::Robots::SixAxisSerialManipulator");
    auto data6 = create("Robotics::Robots::SerialManipulatorData");
    robot->setDynamic("data", Any::fromObject(data6));
    auto fields = objectFields(*robot);
    // The size has to be asserted before fields[0] and begin() + 1 are used, since both need a
    // non-empty vector. The data member comes first by name, and the 14 entries minus this one
    // leave the 13 empty ones.
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[0], data6);
    EXPECT_EQ(std::vector<std::shared_ptr<Object>>(fields.begin() + 1, fields.end()),
              std::vector<std::shared_ptr<Object>>(13));
}

// --- triggerOnInit -------------------------------------------------------------------------

// Every object member set: a first triggerOnInit initialises them in the order of the class
// tables, then the object's own dynamic fields, then the object itself.
TEST(RoboticsClassesTest, TheFirstTriggerOnInitInitialisesMembersInTableOrder) {
    for (const auto& row : roboticsClasses()) {
        SCOPED_TRACE(row.key);
        auto object = create(row.key);
        for (const auto& member : Testing::RoboticsBundle::allMembers(row)) {
            if (member.isObject() && !member.isArray()) {
                // The tag is the member's name, so the log reads directly as the order of
                // initialisation and can be compared with the names from initOrderOf.
                object->setDynamic(member.name, Any::fromObject(tagged(member.classKey(), member.name)));
            }
        }
        object->setDynamic("zz_extra", Any::fromObject(Testing::logged<Object>("zz_extra")));
        // The log is shared by the whole test program, so it has to be emptied before the call
        // under test, and again before the second one.
        initLog().clear();
        object->triggerOnInit();
        auto expected = Testing::RoboticsBundle::initOrderOf(row);
        expected.push_back("zz_extra");
        EXPECT_EQ(initLog(), expected);
        initLog().clear();
        // The probes log on first initialisation, so an empty log after the second call shows that
        // no member was initialised twice.
        object->triggerOnInit();
        EXPECT_TRUE(initLog().empty());
    }
}

// The orders of the joint tables, written out.
TEST(RoboticsClassesTest, JointMembersInitialiseInTheDocumentedOrder) {
    using Orders = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // A class visits its own members before those of its base, and a repeated name counts at its
    // first visit. HingeJoint starts with its narrowed mate and reaches actuator through
    // ActuatedJoint. PositionHingeJoint narrows actuator, which moves it to the front;
    // ElasticPositionHingeJoint narrows mate again, so mate precedes actuator there.
    const Orders orders = {
        {"Joint", {"mate", "local_transform"}},
        {"FixedJoint", {"mate", "local_transform"}},
        {"ActuatedJoint", {"actuator", "mate", "local_transform"}},
        {"HingeJoint", {"mate", "angle_output", "angular_velocity_output", "range", "actuator", "local_transform"}},
        {"PositionHingeJoint", {"actuator", "mate", "angle_output", "angular_velocity_output", "range", "local_transform"}},
        {"TorqueHingeJoint", {"actuator", "mate", "angle_output", "angular_velocity_output", "range", "local_transform"}},
        {"ElasticPositionHingeJoint",
         {"mate", "actuator", "angle_output", "angular_velocity_output", "range", "local_transform"}},
        {"DampedElasticPositionHingeJoint",
         {"mate", "actuator", "angle_output", "angular_velocity_output", "range", "local_transform"}},
        {"FlexibleTorqueJoint",
         {"actuator", "drive_train", "mate", "angle_output", "angular_velocity_output", "range", "local_transform"}},
    };
    for (const auto& [name, order] : orders) {
        // This checks initOrderOf itself against hand-written orders. The test above takes its
        // expectation from that helper, so without these literals a mistake in the helper could go
        // along with the same mistake in the classes.
        EXPECT_EQ(Testing::RoboticsBundle::initOrderOf(classRow("Robotics::Joints::" + name)), order) << name;
    }
}

// A member that several classes of the chain declare or narrow is visited by each of them and
// initialised once.
TEST(RoboticsClassesTest, RepeatedVisitsOfANarrowedMemberInitialiseItOnce) {
    // The parameter made is generic because the Counted instances have different types, and the
    // counters are reachable only through the concrete one. The joint shares ownership with the
    // lambda, so the counters can be read after each call.
    auto check = [](const std::string& key, const std::string& member, auto made, int visits) {
        SCOPED_TRACE(key + "." + member);
        auto object = create(key);
        object->setDynamic(member, Any::fromObject(made));
        object->triggerOnInit();
        EXPECT_EQ(made->visits, visits);
        EXPECT_EQ(made->inits, 1);
        object->triggerOnInit();
        // The second call walks the same chain again, so the visits double, from 4 to 8 for the
        // mate below, while inits stays at 1.
        EXPECT_EQ(made->visits, 2 * visits);
        EXPECT_EQ(made->inits, 1);
    };
    // The two visits come from FlexibleTorqueJoint, which narrows drive_train, and from
    // FlexibleHingeJoint, which has the wider member.
    check("Robotics::Joints::FlexibleTorqueJoint", "drive_train", std::make_shared<Counted<Joints::TorqueDriveTrain>>(),
          2);
    // Its own step, the lock's and the mate's.
    check("Robotics::EndEffectors::SixDofSuctionCupJoint", "damping",
          std::make_shared<Counted<Physics3D::Interactions::Damping::LockMechanicalDamping>>(), 3);
    // One visit comes from PositionHingeJoint, which narrows the actuator, and one from
    // ActuatedJoint, which declares it.
    check("Robotics::Joints::PositionHingeJoint", "actuator",
          std::make_shared<Counted<Physics3D::Interactions::TorsionSpring>>(), 2);
    // Four classes of the chain visit mate: the damped elastic joint, the elastic one, HingeJoint
    // and Joint. PositionHingeJoint lies between them but leaves mate as it is, so it adds no
    // visit.
    check("Robotics::Joints::DampedElasticPositionHingeJoint", "mate",
          std::make_shared<Counted<Physics3D::Interactions::DampedElasticHinge>>(), 4);
}

TEST(RoboticsClassesTest, ListsAreNeverInitialisedThroughTheirHolder) {
    auto gripper = create("Robotics::EndEffectors::VacuumGripper");
    // The cup carries a probe just like the vacuum system. The log then holds "vacuum" alone,
    // which shows that the probes work and that the list element was left out on purpose, not for
    // want of a probe.
    gripper->setDynamic("suction_cups", Any::fromArray({Any::fromObject(tagged("Robotics::EndEffectors::SuctionCup", "cup"))}));
    gripper->setDynamic("vacuum_system", Any::fromObject(tagged("Robotics::EndEffectors::VacuumSystem", "vacuum")));
    initLog().clear();
    gripper->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("vacuum"));
    // The single field is vacuum_system; suction_cups is a list and takes no place in the walk,
    // even when it is filled.
    EXPECT_EQ(objectFields(*gripper).size(), 1u);

    auto joint = create("Robotics::Joints::HingeJoint");
    joint->setDynamic("links", Any::fromArray({Any::fromObject(tagged("Robotics::Links::RigidLink", "link"))}));
    joint->setDynamic("kinematically_controlled",
                      Any::fromArray({Any::fromObject(tagged("Physics3D::Bodies::RigidBody", "controlled"))}));
    initLog().clear();
    joint->triggerOnInit();
    EXPECT_TRUE(initLog().empty());
}

// --- narrowed members ----------------------------------------------------------------------

// An object of the wider class is stored empty by the narrowing class: read back Undefined,
// skipped by triggerOnInit, an empty entry in the object fields; through the base class's
// accessor the same empty slot.
TEST(RoboticsClassesTest, ANarrowedMemberKeepsOnlyObjectsOfTheNarrowerClass) {
    {
        auto joint = std::make_shared<Joints::HingeJoint>();
        // The assignment raises no error although HingeJoint cannot use a lock as its mate; the
        // mismatch shows only in the empty member. The lock is tagged so that a hidden remainder
        // would betray itself in the log.
        joint->setDynamic("mate", Any::fromObject(tagged("Physics3D::Interactions::Lock", "lock")));
        EXPECT_TRUE(joint->getDynamic("mate").isUndefined());
        // Reading through the base class guards against a second slot: a Joint that kept its own
        // copy of mate would still return the lock here.
        EXPECT_EQ(static_cast<const Joints::Joint&>(*joint).mate(), nullptr);
        initLog().clear();
        joint->triggerOnInit();
        EXPECT_TRUE(initLog().empty());
        EXPECT_EQ(objectFields(*joint), std::vector<std::shared_ptr<Object>>(6));
    }
    {
        auto joint = std::make_shared<Joints::FlexibleVelocityJoint>();
        joint->setDynamic("drive_train", Any::fromObject(create("Robotics::Joints::TorqueDriveTrain")));
        EXPECT_TRUE(joint->getDynamic("drive_train").isUndefined());
        EXPECT_EQ(static_cast<const Joints::FlexibleHingeJoint&>(*joint).drive_train(), nullptr);
        auto velocity = std::make_shared<Joints::AngularVelocityDriveTrain>();
        joint->setDynamic("drive_train", Any::fromObject(velocity));
        // The accepted object must be visible through the narrow accessor and the wide one alike,
        // as both stand for the same member.
        EXPECT_EQ(joint->drive_train(), velocity);
        EXPECT_EQ(static_cast<const Joints::FlexibleHingeJoint&>(*joint).drive_train(), velocity);
        // FlexibleHingeJoint has the wider member, so it stores each of the three drive train
        // classes, including the torque one that the velocity joint has just turned away.
        auto flexible = create("Robotics::Joints::FlexibleHingeJoint");
        for (const char* key : {"Robotics::Joints::TorqueDriveTrain", "Robotics::Joints::AngularVelocityDriveTrain",
                                "Robotics::Joints::FlexibleJointDriveTrain"}) {
            auto train = create(key);
            flexible->setDynamic("drive_train", Any::fromObject(train));
            EXPECT_EQ(flexible->getDynamic("drive_train"), Any::fromObject(train)) << key;
        }
    }
    {
        auto joint = std::make_shared<Joints::DampedElasticPositionHingeJoint>();
        // An elastic hinge is not enough here, since the most derived class decides what is kept
        // and it asks for the damped one. The accepted hinge is then read through HingeJoint,
        // three classes up.
        joint->setDynamic("mate", Any::fromObject(std::make_shared<Physics3D::Interactions::ElasticHinge>()));
        EXPECT_TRUE(joint->getDynamic("mate").isUndefined());
        auto damped = std::make_shared<Physics3D::Interactions::DampedElasticHinge>();
        joint->setDynamic("mate", Any::fromObject(damped));
        EXPECT_EQ(joint->getDynamic("mate"), Any::fromObject(damped));
        EXPECT_EQ(static_cast<const Joints::HingeJoint&>(*joint).mate(), damped);
        // The actuator is narrowed further up, by PositionHingeJoint, and the derived joint
        // inherits that limit: a torque motor leaves the member empty, and ActuatedJoint sees it
        // empty too.
        joint->setDynamic("actuator", Any::fromObject(create("Physics3D::Interactions::TorqueMotor")));
        EXPECT_EQ(static_cast<const Joints::ActuatedJoint&>(*joint).actuator(), nullptr);
    }
    {
        auto link = std::make_shared<Links::RigidTriMeshLink>();
        link->setDynamic("contact_geometry", Any::fromObject(std::make_shared<Physics3D::Charges::Box>()));
        EXPECT_EQ(link->contact_geometry(), nullptr);
        EXPECT_EQ(static_cast<const Links::RigidLink&>(*link).contact_geometry(), nullptr);
        auto mesh = std::make_shared<Physics3D::Charges::ExternalTriMeshGeometry>();
        link->setDynamic("contact_geometry", Any::fromObject(mesh));
        EXPECT_EQ(link->contact_geometry(), mesh);
        EXPECT_EQ(static_cast<const Links::RigidLink&>(*link).contact_geometry(), mesh);
        // The counterpart on the plain link: it keeps a box, so the refusal above comes from the
        // tri-mesh link's narrowing and not from the box.
        auto plain = std::make_shared<Links::RigidLink>();
        auto box = std::make_shared<Physics3D::Charges::Box>();
        plain->setDynamic("contact_geometry", Any::fromObject(box));
        EXPECT_EQ(plain->contact_geometry(), box);
    }
    {
        auto joint = std::make_shared<EndEffectors::SixDofSuctionCupJoint>();
        // A reference to the same object through its base class, taken before the members are set,
        // so later reads through it must show what the joint stored in the meantime.
        const Physics3D::Interactions::Lock& lock = *joint;
        joint->setDynamic("damping", Any::fromObject(create("Physics3D::Interactions::Damping::DefaultLockDamping")));
        joint->setDynamic("deformation",
                          Any::fromObject(create("Physics3D::Interactions::Deformation::DefaultLockDeformation")));
        EXPECT_EQ(joint->damping(), nullptr);
        EXPECT_EQ(lock.damping(), nullptr);
        EXPECT_EQ(joint->deformation(), nullptr);
        EXPECT_EQ(lock.deformation(), nullptr);
        // Damping and deformation are narrowed independently, so both are set and read through
        // both views after having been refused above.
        auto damping = std::make_shared<Physics3D::Interactions::Damping::LockMechanicalDamping>();
        auto deformation = std::make_shared<Physics3D::Interactions::Deformation::LockElasticityDeformation>();
        joint->setDynamic("damping", Any::fromObject(damping));
        joint->setDynamic("deformation", Any::fromObject(deformation));
        EXPECT_EQ(joint->damping(), damping);
        EXPECT_EQ(lock.damping(), damping);
        EXPECT_EQ(joint->deformation(), deformation);
        EXPECT_EQ(lock.deformation(), deformation);
    }
}

// --- lists and scalars ---------------------------------------------------------------------

TEST(RoboticsClassesTest, ObjectListsKeepTheirLengthAndTheirOldValueOnAFailure) {
    struct Case {
        std::string key;
        std::string member;
        std::string elementKey;
    };
    for (const Case& c : std::vector<Case>{{"Robotics::Joints::Joint", "links", "Robotics::Links::RigidLink"},
                                           {"Robotics::EndEffectors::VacuumGripper", "suction_cups",
                                            "Robotics::EndEffectors::SuctionCup"}}) {
        SCOPED_TRACE(c.key);
        auto holder = create(c.key);
        auto first = Any::fromObject(create(c.elementKey));
        auto last = Any::fromObject(create(c.elementKey));
        // The middle element is an object, but of a class that neither list accepts. For links it
        // is even a base class of the element class, which shows that an element must be at least
        // a RigidLink.
        holder->setDynamic(c.member,
                           Any::fromArray({first, Any::fromObject(create("Physics3D::Bodies::RigidBody")), last}));
        // The refused element leaves an empty place instead of closing the gap, so first and last
        // keep the indices 0 and 2.
        const Any stored = Any::fromArray({first, Any(), last});
        EXPECT_EQ(holder->getDynamic(c.member), stored);
        Testing::expectThrowsMessage([&] { holder->setDynamic(c.member, Any(1.0)); }, "Any does not represent an Array");
        // Here the first element is valid and the second one fails. The old three-element list
        // must survive, so the holder may not be changed until the whole array has been converted.
        Testing::expectThrowsMessage([&] { holder->setDynamic(c.member, Any::fromArray({first, Any(2.0)})); },
                                     "Any does not represent an Object");
        EXPECT_EQ(holder->getDynamic(c.member), stored);
        // A valid list replaces the old one entirely: one element remains, not one merged into the
        // former three.
        holder->setDynamic(c.member, Any::fromArray({last}));
        EXPECT_EQ(holder->getDynamic(c.member), Any::fromArray({last}));
    }
}

// --- callDynamic ---------------------------------------------------------------------------

// Only the robot input and output have a native, "process".
TEST(RoboticsClassesTest, AnUnknownNativeGivesUndefinedWithOneErrorLine) {
    for (const auto& row : roboticsClasses()) {
        // The leading "::" and the match at the end select exactly the two classes with a native;
        // RobotInputSignal and RobotOutputSignal do not end that way and stay in the test.
        const bool processes = row.key.ends_with("::RobotInput") || row.key.ends_with("::RobotOutput");
        for (const std::string name : {"foo", "process"}) {
            if (processes && name == "process") {
                continue;
            }
            SCOPED_TRACE(row.key + " " + name);
            auto object = create(row.key);
            // The capture starts after the object has been made, so that the single expected line
            // can come only from callDynamic.
            Testing::LogCapture log;
            EXPECT_TRUE(object->callDynamic(name, {}).isUndefined());
            EXPECT_THAT(log.lines(), ElementsAre(Testing::LoggedLine{
                                         spdlog::level::err, name + " was not found and will return Any::Undefined"}));
        }
    }
}

}  // namespace
}  // namespace Quarn::Robotics
