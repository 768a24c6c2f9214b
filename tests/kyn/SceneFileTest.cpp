/*
 * Builds scenes in memory, writes them with kynIO, reads the result into a fresh Scene and
 * compares the two. The central check is that writing the read scene again gives identical text,
 * and direct getter checks back it up, since a value the writer left out would be absent from both
 * texts. richScene supplies the input for several tests, and BadFilesAreRefusedWhole also searches
 * its text for exact key and value pairs, so changing a number there can break a lookup further
 * down. Objects read back are matched to their originals by position, which relies on the file
 * keeping the order in which they were added.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kyn/kyn.h"

using namespace kyn;
using namespace kynCollide;

namespace scene_file_test {
namespace {

// A simulation and an assembly that start out unconnected. Reading a scene is what adds the
// assembly to the simulation, so a test can tell a completed read by getAssemblies(). Returning a
// Scene by value shares the two objects rather than cloning them.
struct Scene {
    ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
};

// A scene touching every kind of part a scene file holds, with numbers that print badly in
// decimal and values outside the finite range.
Scene richScene()
{
    Scene s;
    s.simulation->setTimeStep(1.0 / 240);
    // The value 0.1 has no exact binary form, so it tests that enough digits are written. The -0.0
    // compares equal to 0.0 as a number, so a lost sign could show only where texts are compared.
    s.simulation->setUniformGravity(Vec3(0.1, -0.0, -9.81));
    s.assembly->setName("scene");
    s.assembly->getFrame()->setLocalTranslate(Vec3(1.0 / 3, 0, 0));

    ref_ptr<Material> steel = new Material("steel");
    steel->getBulkMaterial()->setDensity(7800.1);
    ref_ptr<Material> rubber = new Material("rubber");
    // JSON has no number for infinity, so this value and the NaN restitution below make the file
    // format carry them in some other way.
    rubber->getBulkMaterial()->setYoungsModulus(std::numeric_limits<double>::infinity());
    s.simulation->getMaterialManager()->add(steel.get());
    s.simulation->getMaterialManager()->add(rubber.get());

    ref_ptr<RigidBody> body = new RigidBody("body");
    // BadFilesAreRefusedWhole looks for a motion control of 2 in the text and turns it into 9;
    // this setting is what puts it there.
    body->setMotionControl(RigidBody::KINEMATICS);
    body->getFrame()->setLocalTranslate(Vec3(0.1, 0.2, 0.3));
    body->getFrame()->setLocalRotate(Quat(0.3, Vec3(0, 0, 1)));
    body->getMassProperties()->setMass(2.5);
    // A notation with a fixed count of decimals would turn 1e-300 into zero, though it is an
    // ordinary non-zero double.
    body->setVelocity(Vec3(1e-300, 0, 5));
    ref_ptr<Geometry> g = new Geometry(new Box(Vec3(0.5, 1, 2)));
    g->setName("hull");
    g->setMaterial(steel.get());
    // Groups may be names or numbers, and the file keeps them in separate lists, so the geometry
    // gets one of both.
    g->addGroup(Name("wheels"));
    g->addGroup(7u);
    // Both switches are turned off because the bad-file cases search for them as false. The mass
    // switch is left out of the file when it is on, so only false makes it appear at all.
    g->setEnableCollisions(false);
    g->setEnableMassProperties(false);
    // Only the first shape gets render data. The file records just whether there is any, so a bare
    // Referenced is enough, and the shapes added next show that the flag belongs to a shape and
    // not to the whole geometry.
    g->getShapes()[0]->setRenderData(new Referenced);
    // The radius 0.25 and the type name Sphere are both replaced by bad-file cases.
    g->add(new Sphere(0.25), AffineMatrix4x4::translate(Vec3(0, 0, 1)));
    g->add(new Cylinder(0.1, 0.7));
    g->add(new Capsule(0.2, 0.4));
    body->add(g.get());
    // A shape that holds another shape, so writing and reading have to descend more than one
    // level.
    ref_ptr<Container> nested = new Container;
    nested->add(new Box(Vec3(1, 1, 1)));
    body->add(new Geometry(nested.get()));
    // Three vertices and one triangle, so the valid mesh indices are 0 to 2. The bad-file case
    // puts 9, 9, 9 in front of them, which points past the vertices.
    ref_ptr<Trimesh> tri = kynUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    body->add(new Geometry(tri.get()));
    ref_ptr<Convex> hull = kynUtil::ConvexReaderWriter::createConvex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    body->add(new Geometry(hull.get()));
    s.assembly->add(body.get());

    // With an empty name this body can't be looked up by name, so the test reaches it by index
    // through the sub-assembly.
    ref_ptr<RigidBody> other = new RigidBody("");
    other->getMassProperties()->setAutoGenerateMask(0);
    other->getMassProperties()->setMass(std::numeric_limits<double>::infinity());
    // A 3 by 2 grid holds 6 heights, and (2, 1) below is its last point. Replacing the count with
    // [2, 2] would call for 4, which is how the bad-file case makes heights and grid disagree. The
    // geometry goes straight into the assembly, so geometries without a body are covered too.
    ref_ptr<HeightField> field = new HeightField(3, 2, 0.5, -1);
    field->setHeight(2, 1, 0.125);
    s.assembly->add(new Geometry(field.get()));
    ref_ptr<kynSDK::Assembly> sub = new kynSDK::Assembly;
    sub->setName("sub");
    sub->add(other.get());
    s.assembly->add(sub.get());

    ref_ptr<Frame> f1 = new Frame, f2 = new Frame;
    f2->setLocalTranslate(Vec3(0, 0, 0.5));
    // The hinge lives in the outer assembly but its second body lives in the sub-assembly, so a
    // joint can refer to a body at another level, and reading has to resolve that.
    ref_ptr<Hinge> hinge = new Hinge(body.get(), f1.get(), other.get(), f2.get());
    hinge->setName("hinge");
    hinge->getMotor1D()->setEnable(true);
    hinge->getMotor1D()->setSpeed(0.7);
    // A range open at one end mixes a finite and an infinite number in one pair.
    hinge->getRange1D()->setRange(-1, std::numeric_limits<double>::infinity());
    hinge->setCompliance(1e-7, 2);
    hinge->setSolveType(Constraint::ITERATIVE);
    // Differs from the default of true, so a switch lost on the way through the file is noticed.
    // The slack joint below keeps the default for contrast.
    hinge->setEnableContacts(false);
    // The extra constraint works on the hinge's own attachment pair and angle, so it can be
    // rebuilt only after the hinge it belongs to.
    ref_ptr<LockController> extra = new LockController(
        ConstraintAngleBasedData(hinge->getAttachmentPair(), hinge->getAttachmentPair()->getAngle(0)));
    extra->setPosition(0.3);
    hinge->addSecondaryConstraint("spring", extra.get());
    s.assembly->add(hinge.get());
    // A null second body attaches the joint to the world.
    ref_ptr<SlackPrismaticJoint> slack = new SlackPrismaticJoint(body.get(), nullptr, nullptr, nullptr);
    slack->setSlackParameters(Vec2(0.01, 0.02), 0.03);
    s.assembly->add(slack.get());
    s.assembly->add(new ObserverFrame(body.get(), AffineMatrix4x4::translate(Vec3(0, 1, 0))));
    // An observer frame without a body, beside the one above that follows a body.
    s.assembly->add(new ObserverFrame(nullptr, AffineMatrix4x4()));

    ref_ptr<ContactMaterial> cm = new ContactMaterial(steel.get(), rubber.get());
    cm->setFrictionCoefficient(0.3, ContactMaterial::SECONDARY_DIRECTION);
    cm->setRestitution(std::nan(""));
    // The friction model refers to the frame of a body, which links the material data to the
    // assembly. After reading, it must point at the frame of the body that was read.
    cm->setFrictionModel(new OrientedScaleBoxFrictionModel(body->getFrame(), Vec3(1, 0, 0)));
    s.simulation->getMaterialManager()->add(cm.get());
    // One pair is disabled by name and one by number. The test asks for both in reverse order, so
    // a pair must hold whichever group comes first.
    s.simulation->getSpace()->setEnablePair(Name("wheels"), Name("hull"), false);
    s.simulation->getSpace()->setEnablePair(3u, 4u, false);
    return s;
}

TEST(KynSceneFile, EverythingReadsBackAsWritten)
{
    Scene original = richScene();
    std::string text = kynIO::writeString(original.simulation.get(), original.assembly.get());

    Scene read;
    std::string error;
    ASSERT_TRUE(kynIO::readString(text, read.simulation.get(), read.assembly.get(), &error)) << error;
    // Writing what was read gives the same text: every value, name and UUID came back exactly.
    EXPECT_EQ(kynIO::writeString(read.simulation.get(), read.assembly.get()), text);

    // Equal texts can't reveal something the writer omits, because it would be missing from both.
    // The checks from here on look at the objects themselves.
    EXPECT_EQ(read.assembly->getUuid(), original.assembly->getUuid());
    EXPECT_EQ(read.assembly->getName().str(), "scene");
    ASSERT_EQ(read.simulation->getAssemblies().size(), 1u) << "the read assembly is simulated";
    EXPECT_EQ(read.simulation->getTimeStep(), 1.0 / 240);
    EXPECT_EQ(read.simulation->getUniformGravity().x(), 0.1);
    RigidBody* body = read.assembly->getRigidBody("body");
    ASSERT_TRUE(body);
    // Compared exactly and not within a tolerance: a rotation already of unit length must not
    // drift when it is read.
    EXPECT_EQ(body->getFrame()->getLocalRotate(), original.assembly->getRigidBody("body")->getFrame()->getLocalRotate());
    EXPECT_EQ(body->getVelocity().x(), 1e-300);
    EXPECT_TRUE(body->getGeometries()[0]->getShapes()[0]->getRenderData());
    EXPECT_FALSE(body->getGeometries()[0]->getEnableMassProperties());
    EXPECT_TRUE(body->getGeometries()[1]->getEnableMassProperties()) << "absent from the file: adds mass";
    EXPECT_FALSE(body->getGeometries()[0]->getShapes()[1]->getRenderData());
    EXPECT_TRUE(std::isinf(read.assembly->getAssemblies()[0]->getRigidBodies()[0]->getMassProperties()->getMass()));
    auto* hinge = dynamic_cast<Hinge*>(read.assembly->getConstraint("hinge"));
    ASSERT_TRUE(hinge);
    EXPECT_EQ(hinge->getMotor1D()->getSpeed(), 0.7);
    EXPECT_FALSE(hinge->getEnableContacts()) << "the joined bodies stay apart";
    // Index 1 is the slack joint, added after the hinge and left at its default.
    EXPECT_TRUE(read.assembly->getConstraints()[1]->getEnableContacts());
    EXPECT_EQ(hinge->getSecondaryConstraint("spring")->getName().str(), "spring");
    auto* cm = read.simulation->getMaterialManager()->getContactMaterials()[0].get();
    // NaN is not equal to itself, so EXPECT_EQ could not check this value.
    EXPECT_TRUE(std::isnan(cm->getRestitution()));
    auto* friction = dynamic_cast<OrientedScaleBoxFrictionModel*>(cm->getFrictionModel());
    ASSERT_TRUE(friction);
    // Compares pointers: the model must use the frame of the body in this scene, not a copy
    // holding the same numbers.
    EXPECT_EQ(friction->getReferenceFrame(), body->getFrame());
    EXPECT_FALSE(read.simulation->getSpace()->getEnablePair(Name("hull"), Name("wheels")));
    EXPECT_FALSE(read.simulation->getSpace()->getEnablePair(4u, 3u));
}

// Each joint and friction model kind the file holds is read back as a joint or model of its
// kind: a kind named or made wrongly by the file's tables shows here, and so does a new kind
// the list below (and so the tables) leaves out.
TEST(KynSceneFile, EveryJointAndFrictionKindReadsBackAsItsKind)
{
    Scene original;
    ref_ptr<RigidBody> body = new RigidBody("body");
    original.assembly->add(body.get());
    const std::vector<ref_ptr<Constraint>> joints = {
        new Hinge(body.get(), nullptr, nullptr, nullptr),
        new Prismatic(body.get(), nullptr, nullptr, nullptr),
        new CylindricalJoint(body.get(), nullptr, nullptr, nullptr),
        new LockJoint(body.get(), nullptr, nullptr, nullptr),
        new SlackHingeJoint(body.get(), nullptr, nullptr, nullptr),
        new SlackPrismaticJoint(body.get(), nullptr, nullptr, nullptr),
        new SlackCylindricalJoint(body.get(), nullptr, nullptr, nullptr),
        new SlackLockJoint(body.get(), nullptr, nullptr, nullptr),
    };
    // A set drops duplicates, so its size is the number of distinct kinds. The eight joints match
    // LastConstraintKind + 1 - 1 only while that last code is 8. A ninth joint kind would raise
    // the expected size to 9 and fail until it is listed above.
    std::set<ConstraintKind> jointKinds;
    for (const auto& joint : joints) {
        original.assembly->add(joint.get());
        jointKinds.insert(joint->getKind());
    }
    // Every kind but the power line's drive, which is no joint of the file.
    EXPECT_EQ(jointKinds.size(), std::size_t(LastConstraintKind) + 1 - 1);
    // The count alone would still pass if this kind stood in the list in place of a real joint.
    EXPECT_FALSE(jointKinds.contains(ConstraintKind::PowerLineVelocity));

    // The two oriented models differ on purpose: one has no reference frame and the other uses the
    // body's, so both forms go through the file.
    const std::vector<ref_ptr<FrictionModel>> models = {
        new FrictionModel,
        new IterativeProjectedConeFriction,
        new OrientedIterativeProjectedConeFrictionModel(nullptr, Vec3(1, 0, 0)),
        new BoxFrictionModel,
        new ScaleBoxFrictionModel,
        new OrientedScaleBoxFrictionModel(body->getFrame(), Vec3(0, 1, 0)),
    };
    std::set<FrictionModelKind> frictionKinds;
    for (std::size_t i = 0; i < models.size(); ++i) {
        // A separate pair of materials for each model (a0 and b0, a1 and b1, and so on) keeps the
        // contact materials from sharing a pair, and lets index i identify the model after
        // reading.
        ref_ptr<Material> a = new Material("a" + std::to_string(i)), b = new Material("b" + std::to_string(i));
        original.simulation->getMaterialManager()->add(a.get());
        original.simulation->getMaterialManager()->add(b.get());
        ref_ptr<ContactMaterial> cm = new ContactMaterial(a.get(), b.get());
        cm->setFrictionModel(models[i].get());
        original.simulation->getMaterialManager()->add(cm.get());
        frictionKinds.insert(models[i]->getKind());
    }
    // No friction kind is exempt, so codes 0 to LastFrictionModelKind must all occur, six with the
    // present list.
    EXPECT_EQ(frictionKinds.size(), std::size_t(LastFrictionModelKind) + 1);

    std::string text = kynIO::writeString(original.simulation.get(), original.assembly.get());
    Scene read;
    std::string error;
    ASSERT_TRUE(kynIO::readString(text, read.simulation.get(), read.assembly.get(), &error)) << error;
    // The sizes must match before the loop indexes both lists with the same i.
    ASSERT_EQ(read.assembly->getConstraints().size(), joints.size());
    for (std::size_t i = 0; i < joints.size(); ++i)
        EXPECT_EQ(read.assembly->getConstraints()[i]->getKind(), joints[i]->getKind()) << "joint " << i;
    const auto& contacts = read.simulation->getMaterialManager()->getContactMaterials();
    ASSERT_EQ(contacts.size(), models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        ASSERT_TRUE(contacts[i]->getFrictionModel());
        EXPECT_EQ(contacts[i]->getFrictionModel()->getKind(), models[i]->getKind()) << "friction model " << i;
    }
    EXPECT_EQ(kynIO::writeString(read.simulation.get(), read.assembly.get()), text);
}

// One shape of the kind; null for a code between the kinds' codes. A new kind does not build
// until it has its case here, and the test below then writes and reads it.
ref_ptr<Shape> shapeOfKind(ShapeKind kind)
{
    // There is no default label, which lets the compiler report a kind without a case.
    switch (kind) {
    case ShapeKind::Container: {
        ref_ptr<Container> container = new Container;
        container->add(new Sphere(0.5));
        return container;
    }
    case ShapeKind::Box:
        return new Box(Vec3(0.5, 1, 2));
    case ShapeKind::Cylinder:
        return new Cylinder(0.1, 0.7);
    case ShapeKind::Sphere:
        return new Sphere(0.25);
    case ShapeKind::Trimesh:
        return kynUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    case ShapeKind::Capsule:
        return new Capsule(0.2, 0.4);
    case ShapeKind::Convex:
        return kynUtil::ConvexReaderWriter::createConvex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    case ShapeKind::HeightField:
        return new HeightField(3, 2, 0.5, -1);
    }
    // Reached when the caller casts an integer that no kind uses; the loop in the test skips it.
    return nullptr;
}

// Each shape kind is written and read back as a shape of its kind, with its type code and name:
// a kind named or made wrongly by the file's table shows here.
TEST(KynSceneFile, EveryShapeKindReadsBackAsItsKind)
{
    Scene original;
    ref_ptr<RigidBody> body = new RigidBody("body");
    original.assembly->add(body.get());
    std::vector<ref_ptr<Shape>> shapes;
    for (int code = 0; code <= int(LastShapeKind); ++code) {
        ref_ptr<Shape> shape = shapeOfKind(ShapeKind(code));
        if (!shape)
            continue;
        // Checks the input before the file is involved: the case must build the kind asked for,
        // and the kind and the type code must be the same number.
        ASSERT_TRUE(shape->getKind() == ShapeKind(code) && shape->getType() == code) << code;
        // One geometry per shape, with skipped codes adding neither, so geometry i of the read
        // body corresponds to shapes[i].
        body->add(new Geometry(shape.get()));
        shapes.push_back(shape);
    }

    // The search below includes the surrounding quotes, so a type name is not found inside a
    // longer one.
    std::string text = kynIO::writeString(original.simulation.get(), original.assembly.get());
    // The file names each kind by its class's type name, as files written before hold them.
    for (const auto& shape : shapes)
        EXPECT_NE(text.find('"' + std::string(shape->getTypeName()) + '"'), std::string::npos) << shape->getTypeName();
    Scene read;
    std::string error;
    ASSERT_TRUE(kynIO::readString(text, read.simulation.get(), read.assembly.get(), &error)) << error;
    RigidBody* readBody = read.assembly->getRigidBody("body");
    ASSERT_TRUE(readBody);
    ASSERT_EQ(readBody->getGeometries().size(), shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape* shape = readBody->getGeometries()[i]->getShape();
        ASSERT_TRUE(shape) << shapes[i]->getTypeName();
        EXPECT_TRUE(shape->getKind() == shapes[i]->getKind()) << shapes[i]->getTypeName();
        // Type names are C strings, so their characters are compared and not their addresses.
        EXPECT_STREQ(shape->getTypeName(), shapes[i]->getTypeName());
    }
    EXPECT_EQ(kynIO::writeString(read.simulation.get(), read.assembly.get()), text);
}

// Makes a file without the switch by cutting the key out of a current one. The hinge in richScene
// has contacts off, so it can read as on only through the reader's default.
TEST(KynSceneFile, JointsOfFilesWithoutTheContactsSwitchLetTheirBodiesTouch)
{
    Scene original = richScene();
    std::string text = kynIO::writeString(original.simulation.get(), original.assembly.get());
    // Erasing shifts the text, so the search starts again from the beginning until no key is left.
    for (auto at = text.find("\"contacts\": "); at != std::string::npos; at = text.find("\"contacts\": ")) {
        // The value is a bare true or false, so the first comma or brace after the key ends it.
        // For "contacts": false, the erased length is 18 with the comma; a closing brace is kept,
        // because it belongs to the enclosing object.
        auto end = text.find_first_of(",}", at);
        text.erase(at, end + (text[end] == ',' ? 1 : 0) - at);
    }
    Scene read;
    std::string error;
    ASSERT_TRUE(kynIO::readString(text, read.simulation.get(), read.assembly.get(), &error)) << error;
    for (const auto& joint : read.assembly->getConstraints())
        EXPECT_TRUE(joint->getEnableContacts()) << joint->getName().str();
}

TEST(KynSceneFile, BodiesOutsideTheAssemblyAreWrittenAsTheWorld)
{
    Scene s;
    // The outside body is joined and observed but never added to the assembly, so the file has no
    // body for those references to name.
    ref_ptr<RigidBody> inside = new RigidBody("inside"), outside = new RigidBody("outside");
    s.assembly->add(inside.get());
    s.assembly->add(new Hinge(inside.get(), nullptr, outside.get(), nullptr));
    s.assembly->add(new ObserverFrame(outside.get(), AffineMatrix4x4()));
    Scene read;
    ASSERT_TRUE(kynIO::readString(kynIO::writeString(s.simulation.get(), s.assembly.get()), read.simulation.get(),
                                  read.assembly.get()));
    ASSERT_EQ(read.assembly->getConstraints().size(), 1u);
    EXPECT_EQ(read.assembly->getConstraints()[0]->getBodyAt(0), read.assembly->getRigidBody("inside"));
    EXPECT_EQ(read.assembly->getConstraints()[0]->getBodyAt(1), nullptr);
    EXPECT_EQ(read.assembly->getObserverFrames()[0]->getRigidBody(), nullptr);
}

TEST(KynSceneFile, FilesFollowTheFileRules)
{
    Scene original = richScene();
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("kyn_scene_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "scene.kyn").string();
    ASSERT_TRUE(kynIO::writeFile(path, original.simulation.get(), original.assembly.get()));
    Scene read;
    EXPECT_TRUE(kynIO::readFile(path, read.simulation.get(), read.assembly.get(), 13));
    // One, though the scene has two bodies: the other belongs to the sub-assembly and is not
    // counted here.
    EXPECT_EQ(read.assembly->getRigidBodies().size(), 1u);

    // A path that exists but is a directory and a path that doesn't exist must both fail, with the
    // path in the message.
    for (std::string bad : {dir.string(), (dir / "missing.kyn").string()}) {
        Scene none;
        std::string error;
        EXPECT_FALSE(kynIO::readFile(bad, none.simulation.get(), none.assembly.get(), 13, &error));
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    // Writing does not create missing parent directories; it reports failure.
    EXPECT_FALSE(kynIO::writeFile((dir / "no" / "such" / "dir.kyn").string(), nullptr, original.assembly.get()));
    std::filesystem::remove_all(dir);
}

// A rotation written off unit length (a box's shape turned by the quaternion (0, 1, 0, 1)) reads
// as the unit rotation it points at, and what is written then reads back and writes the same
// text: read as it stood, it scaled the shape's placement by its length squared, and its second
// writing differed from its first.
TEST(KynSceneFile, ARotationOffUnitLengthReadsAsItsUnitRotation)
{
    // A transform lists three translation numbers and then the quaternion with its scalar last.
    // The shape has (0, 1, 0, 1), of length about 1.414, and the geometry has (0, 2, 0, 2), of
    // length about 2.828. Divided by their lengths, both become (0, 0.7071, 0, 0.7071), so one
    // expected value serves both.
    const std::string text =
        R"({"assembly":{"assemblies":[],"bodies":[{"angular_velocity":[0,0,0],"cm_transform":[0,0,0,0,0,0,1],)"
        R"("geometries":[{"enable":true,"enable_collisions":true,"groups":{"ids":[],"names":[]},"material":null,)"
        R"("name":"","sensor":[false,false],"shapes":[{"half_extents":[0.5,0.5,0.5],"name":"","render":false,)"
        R"("transform":[0,0,0,0,1,0,1],"type":"Box","uuid":"d76a8692-589d-4080-b80c-8c788580e95c"}],)"
        R"("transform":[0,0,0,0,2,0,2],"uuid":"65e911b7-7ce6-4295-9561-4f29d8ed1762"}],)"
        R"("inertia_tensor":[166.66666666666666,0,0,0,166.66666666666666,0,0,0,166.66666666666666],"mass":1000,)"
        R"("mass_generation":7,"motion_control":3,"name":"box","transform":[5,0,1,0,0,0,1],)"
        R"("uuid":"5cd36c99-ea1b-4d1f-887e-4979bfe1426b","velocity":[0,0,0]}],"constraints":[],"geometries":[],)"
        R"("name":"boxes","observer_frames":[],"transform":[0,0,0,0,0,0,1],"uuid":"6d2caebc-e37d-49d0-bd22-2809848958d9"},)"
        R"("contact_materials":[],"disabled_pairs":{"ids":[],"names":[]},"format":"kyn-scene",)"
        R"("gravity":[0,0,-9.80665],"materials":[],"time_step":0.016666666666666666,"version":1})";
    Scene first;
    std::string error;
    ASSERT_TRUE(kynIO::readString(text, first.simulation.get(), first.assembly.get(), &error)) << error;
    const auto& geometry = *first.assembly->getRigidBody("box")->getGeometries().front();
    const Quat half(0, std::sqrt(0.5), 0, std::sqrt(0.5));
    const Quat shape = geometry.getShapes().front()->getLocalTransform().getRotate();
    const Quat frame = geometry.getFrame()->getLocalRotate();
    for (int k = 0; k < 4; ++k) {
        // A quaternion and its negation are the same rotation, and the one taken out of a
        // transform may have either sign, so only sizes are compared. The frame keeps its
        // quaternion's sign.
        EXPECT_NEAR(std::abs(shape[k]), half[k], 1e-15) << k;
        EXPECT_NEAR(frame[k], half[k], 1e-15) << k;
    }
    // The comparison starts from this text and not from the input, because the input's rotations
    // are rewritten at unit length.
    const std::string written = kynIO::writeString(first.simulation.get(), first.assembly.get());
    Scene second;
    ASSERT_TRUE(kynIO::readString(written, second.simulation.get(), second.assembly.get(), &error)) << error;
    EXPECT_EQ(kynIO::writeString(second.simulation.get(), second.assembly.get()), written);
}

TEST(KynSceneFile, BadFilesAreRefusedWhole)
{
    Scene original = richScene();
    const std::string text = kynIO::writeString(original.simulation.get(), original.assembly.get());
    // Changes the first occurrence only. If the pattern is missing the test fails here, so a
    // change in the written format can't quietly leave a case with the valid text.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    // The list written under the key, replaced whole.
    auto listReplaced = [&](const std::string& key, const std::string& to) {
        std::string t = text;
        auto at = t.find("\"" + key + "\": [");
        EXPECT_NE(at, std::string::npos) << key;
        if (at == std::string::npos)
            return t;
        // Stops at the first closing bracket, so this works only for lists without lists inside,
        // such as transform and count.
        auto end = t.find(']', at);
        return t.replace(at, end + 1 - at, "\"" + key + "\": " + to);
    };
    // A million assemblies, one inside the other, about 108 bytes a level. The openings go into
    // deep and the matching closings into tail, so the text is balanced and depth is what it is
    // refused for. They all share one UUID, so the depth limit has to be reported before the
    // repeated UUID. Recursion without a limit could use up the stack.
    std::string deep = R"({"format": "kyn-scene", "version": 1, "assembly": )";
    std::string tail;
    for (int i = 0; i < 1000000; ++i) {
        deep += R"({"uuid": "00000000-0000-4000-8000-000000000000", "name": "", "transform": [0,0,0,0,0,0,1], "assemblies": [)";
        tail += "]}";
    }
    deep += tail + "}";
    std::string rename = text;
    const std::string bodyUuid = original.assembly->getRigidBody("body")->getUuid().str();
    const std::string hingeUuid = original.assembly->getConstraint("hinge")->getUuid().str();

    // The reason is a part of the expected message. Matching it shows that the case failed for its
    // own fault and not on some other check.
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    // The two oversized height fields meet different limits. A count of 4000000000 is too large
    // for a signed 32-bit integer and is refused by itself, while 100000 by 100000 has acceptable
    // counts but asks for 10000000000 heights. The transform case inserts a number, giving 8
    // entries where 7 are required, and the rows case puts an extra row before the real ones.
    const Case cases[] = {
        {"truncated", text.substr(0, text.size() / 2), "not valid JSON"},
        {"empty", "", "not valid JSON"},
        {"not a scene", R"({"format": "other"})", "not a scene file"},
        {"unknown version", replaced("\"version\": 1", "\"version\": 2"), "version 2"},
        {"a radius as text", replaced("\"radius\": 0.25", "\"radius\": \"0.25\""), "'radius' is not a number"},
        {"a flag as a number", replaced("\"enable_collisions\": false", "\"enable_collisions\": 0"), "not true or false"},
        {"the mass flag as a number", replaced("\"mass_properties\": false", "\"mass_properties\": 0"), "not true or false"},
        {"a short transform", replaced("\"transform\": [", "\"transform\": [1,"), "'transform' is not a list of 7"},
        {"a rotation of no length", listReplaced("transform", "[0, 0, 0, 0, 0, 0, 0]"), "'transform' has no rotation"},
        {"nested a million deep", deep, "nested more than"},
        {"a huge height field", listReplaced("count", "[4000000000, 4000000000]"), "'nx' is out of range"},
        {"a height field bigger than allowed", listReplaced("count", "[100000, 100000]"), "too many heights"},
        {"heights not filling the grid", listReplaced("count", "[2, 2]"), "do not fill its grid"},
        {"a mesh index past the vertices", replaced("\"indices\": [", "\"indices\": [9, 9, 9, "), "mesh index"},
        {"a UUID twice", replaced(hingeUuid, bodyUuid), "used twice"},
        {"a bad UUID", replaced(bodyUuid, "body"), "is not a UUID"},
        {"an unknown shape", replaced("\"Sphere\"", "\"Blob\""), "'Blob' is not known"},
        {"a joint without its rows", replaced("\"rows\": [", "\"rows\": [[1, 2, 3, 4], "), "rows do not match"},
        {"a motion control out of range", replaced("\"motion_control\": 2", "\"motion_control\": 9"), "out of range"},
        {"a contacts switch as a number", replaced("\"contacts\": false", "\"contacts\": 0"), "not true or false"},
    };
    for (const Case& c : cases) {
        Scene read;
        // The scene text names its assembly "scene", so a read that applied anything before
        // failing would be likely to overwrite this mark.
        read.assembly->setName("untouched");
        std::string error;
        EXPECT_FALSE(kynIO::readString(c.text, read.simulation.get(), read.assembly.get(), &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(read.assembly->getName().str(), "untouched") << c.what;
        EXPECT_TRUE(read.assembly->getRigidBodies().empty() && read.assembly->getAssemblies().empty() &&
                    read.assembly->getGeometries().empty() && read.assembly->getConstraints().empty())
            << c.what;
        EXPECT_TRUE(read.simulation->getMaterialManager()->getMaterials().empty()) << c.what;
        EXPECT_TRUE(read.simulation->getAssemblies().empty()) << c.what;
        // The default of a new simulation. The scene text holds 1/240, so a time step applied
        // before the failure would show.
        EXPECT_EQ(read.simulation->getTimeStep(), 1.0 / 60) << c.what;
    }
}

}  // namespace
}  // namespace scene_file_test
