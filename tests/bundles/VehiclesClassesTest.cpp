// The generated classes of the Simulation, Visuals, Vehicles and Urdf bundles against their
// class tables, and what is particular to them: the narrowed members of the track classes, the
// lists that initialisation and extraction pass over, and the order of initialisation.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClassTableChecks.h"
#include "VehiclesTestSupport.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/Charges/Cylinder.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Charges/Sphere.h"
#include "bundles/Physics3D/Transform.h"
#include "bundles/Simulation/CollisionGroup.h"
#include "bundles/Simulation/DisableCollisionPair.h"
#include "bundles/Vehicles/Tracks/Belt.h"
#include "bundles/Vehicles/Tracks/BoxLinkDescription.h"
#include "bundles/Vehicles/Tracks/BoxLinkVariation.h"
#include "bundles/Vehicles/Tracks/CylindricalRoller.h"
#include "bundles/Vehicles/Tracks/FixedLinkCountBelt.h"
#include "bundles/Vehicles/Tracks/RigidCylindricalIdler.h"
#include "bundles/Vehicles/Tracks/RigidCylindricalRoadWheelBody.h"
#include "bundles/Vehicles/Tracks/RigidCylindricalRoller.h"
#include "bundles/Vehicles/Tracks/RoadWheel.h"
#include "bundles/Vehicles/Tracks/System.h"
#include "bundles/Visuals/Geometries/Box.h"
#include "bundles/Visuals/Geometries/ConvexMesh.h"
#include "bundles/Visuals/Materials/Material.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Vehicles::Tracks {
namespace {

using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::initLog;
using Testing::logged;
using Testing::objectFields;
using Testing::VehiclesBundles::allTables;
using Testing::VehiclesBundles::anyClassRow;
using Testing::VehiclesBundles::create;
using Testing::VehiclesBundles::make;
using ::testing::ElementsAre;

using Objects = std::vector<std::shared_ptr<Object>>;

// The two lookups the shared checks work with: anyClassRow finds the row of a key, falling back to
// the Physics3D tables, and create makes an object from the same key.
const Testing::ClassTables kTables{anyClassRow, create};

// --- the class tables ------------------------------------------------------------------------

TEST(VehiclesClassesTest, FreshObjectsListTheirTypesEntriesAndEmptyObjectFields) {
    // kTables goes along with each row because a row holds only its direct base and its own
    // members. RigidCylindricalSprocket, for example, states just body; its radius and width stand
    // two rows further up, and its chain leaves these four tables at Physics3D::System.
    for (const auto* table : allTables()) {
        for (const auto& row : *table) {
            Testing::expectFreshObjectMatchesItsRow(row, kTables);
        }
    }
}

// Narrowed members meet this check from two sides: body has a row in IntertialRoadWheel and
// another in RigidCylindricalRoller, and an object that suits the first may be refused by the
// second.
TEST(VehiclesClassesTest, EveryMemberStoresItsKindAndRefusesOthers) {
    for (const auto* table : allTables()) {
        for (const auto& row : *table) {
            Testing::expectEveryMemberStoresItsKindAndRefusesOthers(row, kTables);
        }
    }
}

// The lists as they are written down for the readers of these classes, independent of the
// tables above: a mistake in a table row must not hide a mistake in a class.
TEST(VehiclesClassesTest, TypeListsAndEntryOrdersAsTheReadersSeeThem) {
    // Keys given to create leave out the leading "Quarn::", while the type lists carry it, so the
    // prefix here is longer than the one in the keys.
    const std::string T = "Quarn::Vehicles::Tracks::";
    // Type lists run from the root down to the class itself. ElementsAre compares length as well
    // as order, so a base added or dropped anywhere in the chain fails here.
    EXPECT_THAT(create("Vehicles::Tracks::RigidCylindricalSprocket")->getTypeList(),
                ElementsAre("Quarn::Core::Object", "Quarn::Physics::System", "Quarn::Physics3D::System",
                            T + "RoadWheel", T + "IntertialRoadWheel", T + "CylindricalRoadWheel",
                            T + "CylindricalSprocket", T + "RigidCylindricalSprocket"));
    // The table row of System gives only StructuralPlane as its base; this literal list also pins
    // the steps above it.
    EXPECT_THAT(create("Vehicles::Tracks::System")->getTypeList(),
                ElementsAre("Quarn::Core::Object", "Quarn::Physics::System", "Quarn::Physics3D::System",
                            "Quarn::Physics3D::StructuralComponent", "Quarn::Physics3D::StructuralPlane", T + "System"));
    // The wheel body descends through the Body classes and not through System, unlike the wheels
    // that hold it.
    EXPECT_THAT(create("Vehicles::Tracks::RigidCylindricalRoadWheelBody")->getTypeList(),
                ElementsAre("Quarn::Core::Object", "Quarn::Physics::Bodies::Body", "Quarn::Physics3D::Bodies::Body",
                            "Quarn::Physics3D::Bodies::RigidBody", T + "RigidCylindricalRoadWheelBody"));

    // Entries are sorted by name across the whole chain, not grouped by class. CylindricalIdler
    // adds none of its own: radius and width come from CylindricalRoadWheel, body from
    // IntertialRoadWheel, and they mix with those of the bases above.
    EXPECT_THAT(entryNames(*create("Vehicles::Tracks::CylindricalIdler")),
                ElementsAre("body", "center_connector", "kinematically_controlled", "local_center_axis",
                            "local_transform", "radius", "width"));
    EXPECT_THAT(entryNames(*create("Vehicles::Tracks::System")),
                ElementsAre("belt", "initial_distance_tension", "kinematically_controlled", "local_transform",
                            "road_wheels"));
    // A redeclared member is listed once. The rows along this chain give 4 + 1 + 3 = 8 members,
    // but contact_geometry and variation each occur twice, which leaves six names.
    EXPECT_THAT(entryNames(*create("Vehicles::Tracks::BoxLinkDescription")),
                ElementsAre("contact_geometry", "height", "inertia", "local_cm_transform", "variation", "width"));
    // The table row has radius before height, so this also shows that the entry order does not
    // follow the order of declaration.
    EXPECT_THAT(entryNames(*create("Visuals::Geometries::Cylinder")),
                ElementsAre("height", "local_transform", "material", "radius"));
    EXPECT_THAT(entryNames(*create("Simulation::CollisionGroup")), ElementsAre("bodies", "geometries", "systems"));
    EXPECT_THAT(entryNames(*create("Urdf::PackagePath")), ElementsAre("name", "path"));
    EXPECT_TRUE(entryNames(*create("Vehicles::Tracks::CyclicVariation")).empty());

    // Object fields in byte order of the names, whatever the order of setting.
    auto wheel = create("Vehicles::Tracks::RoadWheel");
    // Objects(3) is three null pointers: an object member that is not set still takes its place in
    // the list. The Boolean-like and numeric entries take none.
    EXPECT_EQ(objectFields(*wheel), Objects(3));
    auto transform = create("Physics3D::Transform");
    auto axis = Math::Vec3::fromXYZ(0, 0, 1);
    auto connector = create("Physics3D::Charges::RedirectedMateConnector");
    // The members are set in exactly the reverse of the expected order, so a list that followed
    // the setting order could not pass.
    wheel->setDynamic("local_transform", Any::fromObject(transform));
    wheel->setDynamic("local_center_axis", Any::fromObject(axis));
    wheel->setDynamic("center_connector", Any::fromObject(connector));
    EXPECT_EQ(objectFields(*wheel), (Objects{connector, axis, transform}));

    auto box = create("Visuals::Geometries::Box");
    auto size = Math::Vec3::fromXYZ(1, 2, 3);
    auto material = create("Visuals::Materials::Material");
    box->setDynamic("size", Any::fromObject(size));
    box->setDynamic("material", Any::fromObject(material));
    // local_transform stays unset and sorts first, so its null comes before the two set members
    // instead of being left out.
    EXPECT_EQ(objectFields(*box), (Objects{nullptr, material, size}));

    // A pair lists both groups, empty or not; a group lists none of what it gathers.
    auto pair = create("Simulation::DisableCollisionPair");
    EXPECT_EQ(objectFields(*pair), Objects(2));
    auto group = create("Simulation::CollisionGroup");
    // The list is given a body so that the empty result for the group further down shows that
    // arrays are passed over, not merely that there was nothing to list.
    group->setDynamic("bodies", Any::fromArray({Any::fromObject(create("Physics3D::Bodies::RigidBody"))}));
    pair->setDynamic("group2", Any::fromObject(group));
    // Only group2 is set, and it stays in the second place; position tells the members apart even
    // when one is empty.
    EXPECT_EQ(objectFields(*pair), (Objects{nullptr, group}));
    EXPECT_TRUE(objectFields(*group).empty());
}

// --- narrowed members --------------------------------------------------------------------------

TEST(VehiclesClassesTest, NarrowedMembersKeepOnlyObjectsOfTheNarrowerClass) {
    // A fixed-count belt needs a description with a contact geometry; a plain belt takes any.
    auto plainDescription = create("Vehicles::Tracks::DefaultLinkDescription");
    // The typed pointer is needed for the accessors, since create gives only an Object.
    auto fixed = make<FixedLinkCountBelt>("Vehicles::Tracks::FixedLinkCountBelt");
    fixed->setDynamic("link_description", Any::fromObject(plainDescription));
    EXPECT_EQ(fixed->link_description(), nullptr);
    // The cast picks the accessor as Belt declares it. Both views have to agree, or code that
    // holds the belt as a plain Belt would see a description the narrower class has refused.
    EXPECT_EQ(static_cast<const Belt&>(*fixed).link_description(), nullptr);
    // An object of the wrong class is no error: the call returns normally and the member reads as
    // undefined.
    EXPECT_TRUE(fixed->getDynamic("link_description").isUndefined());
    auto belt = make<Belt>("Vehicles::Tracks::Belt");
    belt->setDynamic("link_description", Any::fromObject(plainDescription));
    // The same object is kept here, so the refusal above comes from the narrower member type and
    // not from the description.
    EXPECT_EQ(belt->link_description(), plainDescription);
    auto boxDescription = make<BoxLinkDescription>("Vehicles::Tracks::BoxLinkDescription");
    // BoxLinkDescription derives from ContactGeometryLinkDescription, so it meets the narrower
    // type without being exactly that class.
    fixed->setDynamic("link_description", Any::fromObject(boxDescription));
    EXPECT_EQ(fixed->link_description(), boxDescription);
    EXPECT_EQ(static_cast<const Belt&>(*fixed).link_description(), boxDescription);
    // One element, not two: the narrowed member and the one it narrows share a single place among
    // the object fields.
    EXPECT_EQ(objectFields(*fixed), (Objects{boxDescription}));

    // The rigid kinds need the wheel's rigid cylinder body; the others take any body.
    auto plainBody = create("Physics3D::Bodies::Body");
    auto rigid = make<RigidCylindricalRoller>("Vehicles::Tracks::RigidCylindricalRoller");
    rigid->setDynamic("body", Any::fromObject(plainBody));
    EXPECT_EQ(rigid->body(), nullptr);
    // The body is declared in IntertialRoadWheel, three classes above the rigid roller, so the
    // view through that class is the one to compare.
    EXPECT_EQ(static_cast<const IntertialRoadWheel&>(*rigid).body(), nullptr);
    EXPECT_TRUE(rigid->getDynamic("body").isUndefined());
    auto roller = make<CylindricalRoller>("Vehicles::Tracks::CylindricalRoller");
    roller->setDynamic("body", Any::fromObject(plainBody));
    EXPECT_EQ(roller->body(), plainBody);
    auto wheelBody = make<RigidCylindricalRoadWheelBody>("Vehicles::Tracks::RigidCylindricalRoadWheelBody");
    rigid->setDynamic("body", Any::fromObject(wheelBody));
    EXPECT_EQ(rigid->body(), wheelBody);
    EXPECT_EQ(static_cast<const IntertialRoadWheel&>(*rigid).body(), wheelBody);
    // front() is the body because its name sorts before center_connector, local_center_axis and
    // local_transform, which are all still empty here.
    EXPECT_EQ(objectFields(*rigid).front(), wheelBody);

    // A box link takes a box and a box variation; its base takes any geometry.
    auto sphere = create("Physics3D::Charges::Sphere");
    boxDescription->setDynamic("contact_geometry", Any::fromObject(sphere));
    // DefaultLinkVariation is the base of BoxLinkVariation. A base object does not fit a member of
    // the derived class, so it is dropped just as the unrelated sphere is.
    boxDescription->setDynamic("variation", Any::fromObject(create("Vehicles::Tracks::DefaultLinkVariation")));
    EXPECT_EQ(boxDescription->contact_geometry(), nullptr);
    EXPECT_EQ(boxDescription->variation(), nullptr);
    auto contactDescription = create("Vehicles::Tracks::ContactGeometryLinkDescription");
    contactDescription->setDynamic("contact_geometry", Any::fromObject(sphere));
    // The sphere kept by the base class shows that it is a valid contact geometry and that only
    // the box link narrows it away.
    EXPECT_EQ(contactDescription->getDynamic("contact_geometry"), Any::fromObject(sphere));
    auto box = make<Physics3D::Charges::Box>("Physics3D::Charges::Box");
    boxDescription->setDynamic("contact_geometry", Any::fromObject(box));
    EXPECT_EQ(boxDescription->contact_geometry(), box);
    EXPECT_EQ(static_cast<const ContactGeometryLinkDescription&>(*boxDescription).contact_geometry(), box);

    // A connector that is not redirected does not fit a wheel's centre.
    auto wheel = create("Vehicles::Tracks::RoadWheel");
    // RoadWheel declares this member itself, so here the class filter of an ordinary member is at
    // work, without any redeclaration.
    wheel->setDynamic("center_connector", Any::fromObject(create("Physics3D::Charges::MateConnector")));
    EXPECT_TRUE(wheel->getDynamic("center_connector").isUndefined());
}

// --- lists -------------------------------------------------------------------------------------

TEST(VehiclesClassesTest, ListsKeepTheirLengthAndAreReplacedAllOrNothing) {
    auto group = make<Simulation::CollisionGroup>("Simulation::CollisionGroup");
    auto a = create("Physics3D::Bodies::RigidBody");
    auto b = create("Physics1D::Bodies::RotationalBody");
    // Three entries go in: a 3D body, a vector and a 1D body. The vector is an object but no body,
    // so its place becomes null while the others keep their indexes. The 1D body stays because the
    // list is typed on the common Physics body.
    group->setDynamic("bodies", Any::fromArray({Any::fromObject(a), Any::fromObject(Math::Vec3::fromXYZ(0, 0, 0)),
                                                Any::fromObject(b)}));
    // create returns Object pointers, so they are cast to the element type before the typed
    // vectors can be compared.
    EXPECT_EQ(group->bodies(), (std::vector<std::shared_ptr<Physics::Bodies::Body>>{
                                   std::dynamic_pointer_cast<Physics::Bodies::Body>(a), nullptr,
                                   std::dynamic_pointer_cast<Physics::Bodies::Body>(b)}));
    // Read back dynamically, the null entry appears as an undefined Any, and the length is still
    // three.
    EXPECT_EQ(group->getDynamic("bodies"), Any::fromArray({Any::fromObject(a), Any(), Any::fromObject(b)}));

    // A failed conversion leaves every list exactly as it was.
    auto system = create("Physics3D::System");
    // Each of the three lists starts with one valid element, so that a list cleared or partly
    // filled by a failed call would differ from it afterwards.
    group->setDynamic("systems", Any::fromArray({Any::fromObject(system)}));
    auto track = make<System>("Vehicles::Tracks::System");
    auto wheel = create("Vehicles::Tracks::CylindricalIdler");
    track->setDynamic("road_wheels", Any::fromArray({Any::fromObject(wheel)}));
    auto mesh = make<Visuals::Geometries::ConvexMesh>("Visuals::Geometries::ConvexMesh");
    auto vertex = Math::Vec3::fromXYZ(1, 0, 0);
    mesh->setDynamic("vertices", Any::fromArray({Any::fromObject(vertex)}));
    // An object of the wrong class gives an empty entry, but a value that is no object at all
    // throws, and so does an undefined one. In the element cases a valid object comes first: a
    // setter that filled the member while still converting would leave that new object behind.
    Testing::expectRuntimeErrors(std::vector<Testing::ErrorCase>{
        {"a Real for systems", [&] { group->setDynamic("systems", Any(1.0)); }, "Any does not represent an Array"},
        {"a Real among the road wheels",
         [&] { track->setDynamic("road_wheels", Any::fromArray({Any::fromObject(create("Vehicles::Tracks::RoadWheel")),
                                                                Any(1.0)})); },
         "Any does not represent an Object"},
        {"road wheels not an array", [&] { track->setDynamic("road_wheels", Any(2L)); },
         "Any does not represent an Array"},
        {"an undefined vertex", [&] { mesh->setDynamic("vertices", Any::fromArray({Any::fromObject(vertex), Any()})); },
         "Any does not represent an Object"},
    });
    EXPECT_EQ(group->getDynamic("systems"), Any::fromArray({Any::fromObject(system)}));
    EXPECT_EQ(track->getDynamic("road_wheels"), Any::fromArray({Any::fromObject(wheel)}));
    EXPECT_EQ(mesh->vertices(), (std::vector<std::shared_ptr<Math::Vec3>>{vertex}));

    // A road wheel list takes wheels of every kind, an empty entry for anything else.
    auto sprocket = create("Vehicles::Tracks::RigidCylindricalSprocket");
    // The plain system is refused although RoadWheel derives from it, since being the base of a
    // wheel does not make it one. The sprocket, four classes below RoadWheel, is kept.
    track->setDynamic("road_wheels", Any::fromArray({Any::fromObject(sprocket), Any::fromObject(system)}));
    EXPECT_EQ(track->getDynamic("road_wheels"), Any::fromArray({Any::fromObject(sprocket), Any()}));
    // An empty array is a valid value and clears the list; it is not treated as a missing one.
    track->setDynamic("road_wheels", Any::fromArray({}));
    EXPECT_TRUE(track->road_wheels().empty());
}

// --- initialisation ----------------------------------------------------------------------------

TEST(VehiclesClassesTest, InitialisationRunsMembersFirstAndPassesOverLists) {
    // A visual box: its size, then the geometry's members, then itself.
    initLog().clear();
    // The init log is shared by all logged objects, so each section clears it first; names left
    // from the section before would break the exact comparison.
    auto box = logged<Visuals::Geometries::Box>("box");
    box->setDynamic("material", Any::fromObject(logged<Visuals::Materials::Material>("material")));
    box->setDynamic("local_transform", Any::fromObject(logged<Math::AffineTransform>("local_transform")));
    box->setDynamic("size", Any::fromObject(logged<Math::Vec3>("size")));
    box->triggerOnInit();
    // The order is neither that of setting, which was material, local_transform, size, nor the
    // byte order of objectFields, where size would come last. The members of the class itself
    // precede the inherited ones.
    EXPECT_THAT(initLog(), ElementsAre("size", "local_transform", "material", "box"));

    // A convex mesh leaves its vertices alone.
    initLog().clear();
    auto mesh = logged<Visuals::Geometries::ConvexMesh>("mesh");
    // The vertex is a logged object, so its absence from the log shows that the array was not
    // entered. The mesh's other object members are unset and are passed without effect.
    mesh->setDynamic("vertices", Any::fromArray({Any::fromObject(logged<Math::Vec3>("vertex"))}));
    mesh->triggerOnInit();
    EXPECT_THAT(initLog(), ElementsAre("mesh"));

    // A track system reaches its belt and the belt's links, no road wheel.
    initLog().clear();
    auto track = logged<System>("track");
    auto belt = logged<FixedLinkCountBelt>("belt");
    auto links = logged<BoxLinkDescription>("links");
    links->setDynamic("variation", Any::fromObject(logged<BoxLinkVariation>("variation")));
    links->setDynamic("contact_geometry", Any::fromObject(logged<Physics3D::Charges::Box>("box")));
    belt->setDynamic("link_description", Any::fromObject(links));
    track->setDynamic("belt", Any::fromObject(belt));
    // The wheel is set but must not show up in the log: triggering a track system does not
    // initialise its wheels.
    track->setDynamic("road_wheels", Any::fromArray({Any::fromObject(logged<CylindricalRoller>("wheel"))}));
    track->triggerOnInit();
    // The walk goes depth first, and an object logs only after its members: track enters belt,
    // belt enters links, and links enters box and variation before the names come out on the way
    // back.
    EXPECT_THAT(initLog(), ElementsAre("box", "variation", "links", "belt", "track"));

    // A rigid idler: the body (reached twice) and its cylinder once, then axis and connector.
    initLog().clear();
    auto idler = logged<RigidCylindricalIdler>("idler");
    auto body = logged<RigidCylindricalRoadWheelBody>("body");
    body->setDynamic("geometry", Any::fromObject(logged<Physics3D::Charges::Cylinder>("cylinder")));
    idler->setDynamic("body", Any::fromObject(body));
    idler->setDynamic("center_connector", Any::fromObject(logged<Physics3D::Charges::RedirectedMateConnector>("connector")));
    idler->setDynamic("local_center_axis", Any::fromObject(logged<Math::Vec3>("axis")));
    idler->setDynamic("local_transform", Any::fromObject(logged<Physics3D::Transform>("local_transform")));
    // The body is a member of both RigidCylindricalIdler and IntertialRoadWheel, so the walk meets
    // the same object at two levels. It runs only on the first meeting.
    idler->triggerOnInit();
    // Levels go from the derived class upwards: body first, then the RoadWheel members, then the
    // inherited local_transform. Within RoadWheel the axis precedes the connector, which is their
    // order in the table and the opposite of byte order.
    EXPECT_THAT(initLog(), ElementsAre("cylinder", "body", "axis", "connector", "local_transform", "idler"));

    // A pair initialises its groups (each once, however often it is triggered), not what they
    // gather.
    initLog().clear();
    auto pair = logged<Simulation::DisableCollisionPair>("pair");
    auto group = logged<Simulation::CollisionGroup>("group");
    // The listed system makes the check meaningful: an empty list would leave the log the same
    // whether or not lists are entered.
    group->setDynamic("systems", Any::fromArray({Any::fromObject(logged<Physics3D::System>("listed"))}));
    pair->setDynamic("group1", Any::fromObject(group));
    pair->setDynamic("group2", Any::fromObject(logged<Simulation::CollisionGroup>("other")));
    pair->triggerOnInit();
    pair->triggerOnInit();
    // Two triggers give three names and not six. The groups come in the order of their members,
    // group1 before group2, and the pair last.
    EXPECT_THAT(initLog(), ElementsAre("group", "other", "pair"));
}

TEST(VehiclesClassesTest, NoClassAnswersANativeCall) {
    for (const auto* table : allTables()) {
        for (const auto& row : *table) {
            // Adds the key to a failure message, which would otherwise not tell which row of the
            // loop it came from.
            SCOPED_TRACE(row.key);
            auto object = create(row.key);
            // The capture starts after the object is created and ends with each round, so the
            // single expected message belongs to this one call.
            Testing::LogCapture log;
            // An unknown call does not throw: it returns undefined and logs one error. Both are
            // checked, so a change to either behaviour shows up for each class.
            EXPECT_TRUE(object->callDynamic("length", {Any(1.0)}).isUndefined());
            EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("length was not found and will return Any::Undefined"));
        }
    }
}

}  // namespace
}  // namespace Quarn::Vehicles::Tracks
