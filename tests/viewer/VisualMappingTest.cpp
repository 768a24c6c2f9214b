// The visuals a mapped model gets in the viewer's scene: one layer geometry per visual geometry
// on the body's layer body, never colliding nor adding mass, a node below the scene root each;
// cached meshes, errors of mesh files, and the functions a host calls.
#include <cmath>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/Group>
#include <osg/MatrixTransform>

#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "kyn/kyn.h"
#include "quarnkyn/KynCache.h"
#include "quarnkyn/QuarnKynTestSupport.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/viewer/QuarnToOsgMapper.h"
#include "quarnkyn/viewer/ViewerFunctions.h"
#include "support/LogCapture.h"

namespace QuarnKyn::Testing {
namespace {

using ::testing::ElementsAre;

// A model evaluated and mapped onto the layer with a shape cache, and a scene root for visuals.
class VisualMappingTest : public ::testing::Test {
protected:
    // Evaluates the text, maps it with the fixture's mapper and adds the assembly to the
    // simulation. The assertions end this helper, not the test that called it. It fills root and
    // assembly, which result() and body() read, so it has to run before them.
    void map(const std::string& text) {
        auto [evaluated, errors] = parse_and_evaluate_string(standardBundles(), text, "");
        ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
        root = evaluated;
        assembly = mapper->mapObject(root);
        ASSERT_TRUE(mapper->getErrorReporter()->getErrors().empty())
            << ::testing::PrintToString(lines(mapper->getErrorReporter()->getErrors()));
        simulation->add(assembly.get());
    }
    Result result() const { return Result(assembly.get(), root, {}, mapper); }
    // Bodies are found by their full path in the model, for example "Top.cube".
    kyn::RigidBody* body(const std::string& name) const { return assembly->getRigidBody(kyn::Name(name)); }

    // Declared before the mapper, which is constructed from it. A test that replaces the
    // simulation must also make a new mapper, because the old one was given the old simulation.
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // Shared by the test and the mapper, so a shape a test writes here can be found while visuals
    // are mapped.
    std::shared_ptr<KynCache> cache = std::make_shared<KynCache>();
    std::shared_ptr<QuarnToKynMapper> mapper = std::make_shared<QuarnToKynMapper>(simulation.get(), "mapped.quarn", cache);
    // Separate from the mapper's own reporter, so errors found while mapping visuals are told
    // apart from those of the physics mapping.
    std::shared_ptr<Quarn::ErrorReporter> reporter = std::make_shared<Quarn::ErrorReporter>();
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    std::shared_ptr<Quarn::Core::Object> root;
    kyn::ref_ptr<kynSDK::Assembly> assembly;
};

// A system holding one falling 1 m cube, a body model of its own whose visual geometries
// `visuals` declares (members indented by four spaces).
std::string fallingCube(const std::string& visuals) {
    return "Cube is Physics3D.Bodies.RigidBody:\n"
           "    shape is Physics3D.Charges.Box\n" +
           visuals +
           "\n"
           "Top is Physics3D.System:\n"
           "    cube is Cube\n";
}

// Takes the mass properties before and after the visual is mapped, then switches the visual's
// share on and off again to show that this switch is what keeps it out.
TEST_F(VisualMappingTest, ABoxVisualShowsTheBodyWithoutCollidingOrAddingMass) {
    map(fallingCube("    look is Visuals.Geometries.Box:\n"
                    "        size: Math.Vec3.fromXYZ(2, 4, 6)\n"
                    "        local_transform.position: Math.Vec3.fromXYZ(0, 0, 1)\n"));
    kyn::RigidBody* cube = body("Top.cube");
    ASSERT_NE(cube, nullptr);
    // The model gives the mass (1 kg); centre of mass and inertia come from the geometries.
    const double massBefore = cube->getMassProperties()->getMass();
    // Read before the visuals are mapped; reading them later would hide a change the mapping made.
    const kyn::Vec3 centreBefore = cube->getCmPosition();
    const kyn::SPDMatrix3x3 inertiaBefore = cube->getMassProperties()->getInertiaTensor();

    // The visuals are attached to bodies that the given mapper has already made, so map() must
    // have run with the same mapper.
    QuarnToOsgMapper visuals(mapper, scene.get(), reporter);
    EXPECT_TRUE(visuals.mapObject(root));
    EXPECT_TRUE(reporter->getErrors().empty());
    ASSERT_EQ(cube->getGeometries().size(), 2u);
    // The charge's box comes first in the list and the visual is appended after it.
    const kynCollide::Geometry& look = *cube->getGeometries()[1];
    EXPECT_EQ(look.getName().str(), "Top.cube.look");
    const auto* box = dynamic_cast<const kynCollide::Box*>(look.getShape());
    ASSERT_NE(box, nullptr);
    // The model states full sizes and the layer takes half extents, so (2, 4, 6) becomes (1, 2,
    // 3).
    EXPECT_EQ(box->getHalfExtents(), kyn::Vec3(1, 2, 3));
    EXPECT_EQ(look.getFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 1));
    EXPECT_FALSE(look.getEnableCollisions());
    EXPECT_FALSE(look.getEnableMassProperties());
    // The 2 x 4 x 6 m box a metre above would have dominated centre of mass and inertia.
    EXPECT_EQ(cube->getMassProperties()->getMass(), massBefore);
    // Compared exactly and not within a tolerance: the visual must have no share at all in these
    // values.
    EXPECT_EQ(cube->getCmPosition(), centreBefore);
    EXPECT_EQ(cube->getMassProperties()->getInertiaTensor(), inertiaBefore);
    // Counted, it would (the generated centre follows the switch either way).
    cube->getGeometries()[1]->setEnableMassProperties(true);
    // At equal density the volumes of 1 and 48 cubic metres would put the common centre 48/49,
    // about 0.98 m, above the cube's own, hence the bound of 0.9.
    EXPECT_GT(cube->getCmPosition().z(), centreBefore.z() + 0.9);
    cube->getGeometries()[1]->setEnableMassProperties(false);
    // Switching it off again restores the former values exactly, so nothing of the visual remains
    // in them.
    EXPECT_EQ(cube->getCmPosition(), centreBefore);
    EXPECT_EQ(cube->getMassProperties()->getInertiaTensor(), inertiaBefore);
    ASSERT_EQ(scene->getNumChildren(), 1u);
    // The scene node takes the geometry's full name, which ties a drawn visual to its member in
    // the model.
    EXPECT_EQ(scene->getChild(0)->getName(), "Top.cube.look");
}

// The members are declared in the same order in which the kinds are mapped, so the expected list
// follows the text.
TEST_F(VisualMappingTest, EachVisualKindGetsItsShapeOnce) {
    map(fallingCube("    box is Visuals.Geometries.Box\n"
                    "    round is Visuals.Geometries.Cylinder:\n"
                    "        radius: 0.2\n"
                    "        height: 3\n"
                    "    ball is Visuals.Geometries.Sphere:\n"
                    "        radius: 0.7\n"
                    "    hull is Visuals.Geometries.ConvexMesh:\n"
                    "        vertices: [Math.Vec3.fromXYZ(0, 0, 0), Math.Vec3.fromXYZ(1, 0, 0),\n"
                    "                   Math.Vec3.fromXYZ(0, 1, 0), Math.Vec3.fromXYZ(0, 0, 1)]\n"
                    "    flat is Visuals.Geometries.ConvexMesh:\n"
                    "        vertices: [Math.Vec3.fromXYZ(0, 0, 0), Math.Vec3.fromXYZ(1, 0, 0)]\n"));
    QuarnToOsgMapper visuals(mapper, scene.get(), reporter);
    EXPECT_TRUE(visuals.mapObject(root));
    // A second mapping of the same body finds every geometry mapped already.
    EXPECT_FALSE(visuals.mapBody(root->getValues<Quarn::Physics3D::Bodies::RigidBody>().front()));
    const auto& geometries = body("Top.cube")->getGeometries();
    // The cube's charge plus five visuals, the hull without volume included.
    ASSERT_EQ(geometries.size(), 6u);
    // Kind order: box, cylinder, sphere, (external meshes), convex meshes.
    struct Expected {
        const char* name;
        int type;
    };
    // Two points span no volume, so "flat" stands as a geometry without a shape; -1 marks that
    // here.
    const Expected expected[] = {{"Top.cube.box", kynCollide::Shape::BOX},       {"Top.cube.round", kynCollide::Shape::CYLINDER},
                                 {"Top.cube.ball", kynCollide::Shape::SPHERE},    {"Top.cube.hull", kynCollide::Shape::CONVEX},
                                 {"Top.cube.flat", -1}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        // Index 0 is the geometry of the charge, so the visuals start one further on.
        const kynCollide::Geometry& geometry = *geometries[i + 1];
        EXPECT_EQ(geometry.getName().str(), expected[i].name);
        EXPECT_EQ(geometry.getShape() ? geometry.getShape()->getType() : -1, expected[i].type);
        EXPECT_FALSE(geometry.getEnableCollisions());
    }
    const auto* cylinder = dynamic_cast<const kynCollide::Cylinder*>(geometries[2]->getShape());
    ASSERT_NE(cylinder, nullptr);
    EXPECT_EQ(cylinder->getRadius(), 0.2);
    EXPECT_EQ(cylinder->getHeight(), 3);
    // A geometry without a shape still gets its node, so all five visuals are in the scene.
    EXPECT_EQ(scene->getNumChildren(), 5u);
    EXPECT_TRUE(reporter->getErrors().empty()) << "a hull without volume is not reported";
}

// The first path is refused for being relative, the second is absolute but leads to no file. Both
// keep their geometry, without a shape.
TEST_F(VisualMappingTest, MeshFilesThatCannotBeReadAreReportedAtTheirMember) {
    map(fallingCube("    relative is Visuals.Geometries.ExternalTriMeshGeometry:\n"
                    "        path: \"meshes/part.obj\"\n"
                    "    missing is Visuals.Geometries.ExternalTriMeshGeometry:\n"
                    "        path: \"/nonexistent/part.obj\"\n"));
    bool mapped = false;
    // printedBy runs the call and returns what it printed, so the result of addVisuals has to
    // leave the lambda through a captured variable.
    const std::string printed = printedBy([&] { mapped = addVisuals(result(), scene.get()); });
    EXPECT_TRUE(mapped) << "the failed meshes still stand as (empty) visuals";
    // Without a document of their own, the members of model text are placed in their model; plain
    // lines, as standard output is no terminal here.
    EXPECT_EQ(printed, "Cube:3:5 Path meshes/part.obj is not absolute\nCube:5:5 Invalid .obj file\n");
    const auto& geometries = body("Top.cube")->getGeometries();
    ASSERT_EQ(geometries.size(), 3u);
    // The geometry is kept although its mesh failed, so the count of geometries and scene nodes
    // still matches the model.
    EXPECT_EQ(geometries[1]->getShape(), nullptr);
    EXPECT_EQ(geometries[2]->getShape(), nullptr);
    EXPECT_EQ(scene->getNumChildren(), 2u);

    // A member added in an inline extension of a bundle model, which no model declares: where the
    // user wrote the mesh.
    simulation = new kynSDK::Simulation;
    // The mapper is tied to the simulation it was constructed with, so the new simulation needs a
    // new one; the cache is carried on.
    mapper = std::make_shared<QuarnToKynMapper>(simulation.get(), "mapped.quarn", cache);
    map("Top is Physics3D.System:\n"
        "    body is Physics3D.Bodies.RigidBody:\n"
        "        shape is Physics3D.Charges.Sphere\n"
        "        mesh is Visuals.Geometries.ExternalTriMeshGeometry:\n"
        "            path: \"part.obj\"\n");
    EXPECT_EQ(printedBy([&] { addVisuals(result(), scene.get()); }),
              "mapped.quarn:4:9 Path part.obj is not absolute\n");
}

// A visual's rotation of zero length names none: an error where it is written, and the visual
// stands unturned. One that is not of unit length turns the visual as it points.
TEST_F(VisualMappingTest, AVisualsRotationOfZeroLengthIsAnErrorWhereItIsWritten) {
    // Setting w to 0 clears the one part that is not zero by default and leaves a quaternion of
    // length zero. The other visual has a length of the square root of 8 and still names a
    // direction.
    map("Top is Physics3D.System:\n"
        "    body is Physics3D.Bodies.RigidBody:\n"
        "        shape is Physics3D.Charges.Sphere\n"
        "        flat is Visuals.Geometries.Box:\n"
        "            local_transform.rotation.w: 0\n"
        "        turned is Visuals.Geometries.Box:\n"
        "            local_transform.rotation: Math.Quat.fromXYZW(0, 0, 2, 2)\n");
    // Column 38 is the "w" of the member's path, behind twelve spaces and
    // "local_transform.rotation.". The second visual causes no message.
    EXPECT_EQ(printedBy([&] { addVisuals(result(), scene.get()); }),
              "mapped.quarn:5:38 local_transform.rotation must not be of zero length\n");
    const auto& geometries = body("Top.body")->getGeometries();
    ASSERT_EQ(geometries.size(), 3u);
    // The identity, so the visual stands as if no rotation had been given.
    EXPECT_EQ(geometries[1]->getFrame()->getLocalRotate(), kyn::Quat());
    const kyn::Quat turned = geometries[2]->getFrame()->getLocalRotate();
    // Scaled to unit length, 2 divided by the square root of 8 is the square root of 0.5 for both
    // z and w: a quarter turn about z.
    EXPECT_NEAR(turned.z(), std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(turned.w(), std::sqrt(0.5), 1e-15);
}

// Two visuals name the same cached shape, one names an entry without render data and one has a key
// that is a number. The first two must take the cached box although the model calls them spheres;
// the others fall back to their own kind.
TEST_F(VisualMappingTest, ACachedVisualIsUsedOnceAndItsKeyConsumed) {
    kyn::ref_ptr<kynCollide::Shape> cached = new kynCollide::Box(kyn::Vec3(1, 2, 3));
    // An empty object is enough, since the test looks at whether render data is there and whether
    // the copies point to the same object.
    cached->setRenderData(new kyn::Referenced);
    // An offset within the shape itself, so that the test can tell whether a copy keeps it.
    cached->setLocalTransform(kyn::AffineMatrix4x4::translate(kyn::Vec3(0, 0, 2)));
    cache->writeCollisionShape(cached);
    // Left without render data on purpose, to have an entry that is found by its key but not used.
    kyn::ref_ptr<kynCollide::Shape> bare = new kynCollide::Sphere(1);
    cache->writeCollisionShape(bare);
    const std::string key = cached->getUuid().str();
    const std::string bareKey = bare->getUuid().str();
    map(fallingCube("    first is Visuals.Geometries.Sphere:\n"
                    "        .uuid: \"" + key + "\"\n"
                    "    second is Visuals.Geometries.Sphere:\n"
                    "        .uuid: \"" + key + "\"\n"
                    "    third is Visuals.Geometries.Sphere:\n"
                    "        .uuid: \"" + bareKey + "\"\n"
                    "        radius: 0.25\n"
                    "    fourth is Visuals.Geometries.Sphere:\n"
                    "        .uuid: 7\n"
                    "        radius: 0.5\n"));
    // The physics mapping has already run at this point and has not consumed the key; mapping the
    // visuals does.
    EXPECT_FALSE(cache->isConsumed(key));
    QuarnToOsgMapper visuals(mapper, scene.get(), reporter);
    EXPECT_TRUE(visuals.mapObject(root));
    EXPECT_TRUE(cache->isConsumed(key));
    EXPECT_FALSE(cache->isConsumed(bareKey)) << "a shape without render data is not used";
    const auto& geometries = body("Top.cube")->getGeometries();
    // The charge plus four visuals. A visual served from the cache must not be mapped a second
    // time when the spheres have their turn.
    ASSERT_EQ(geometries.size(), 5u) << "one visual per model geometry, none from its kind pass again";
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        const auto* box = dynamic_cast<const kynCollide::Box*>(geometries[i]->getShape());
        ASSERT_NE(box, nullptr) << "a copy of the cached shape";
        // Each visual has a shape object of its own, while the render data checked below is the
        // same object as in the cache.
        EXPECT_NE(box, cached.get());
        EXPECT_EQ(box->getHalfExtents(), kyn::Vec3(1, 2, 3));
        EXPECT_EQ(box->getRenderData(), cached->getRenderData());
        EXPECT_EQ(box->getLocalTransform().getTranslate(), kyn::Vec3(0, 0, 2)) << "placed as cached";
        EXPECT_FALSE(geometries[i]->getEnableCollisions());
        EXPECT_FALSE(geometries[i]->getEnableMassProperties());
    }
    // An entry without render data, and a key that is no text, leave the geometry to its kind.
    for (int i : {3, 4}) {
        SCOPED_TRACE(i);
        const auto* sphere = dynamic_cast<const kynCollide::Sphere*>(geometries[i]->getShape());
        ASSERT_NE(sphere, nullptr);
        // These radii come from the model text, which shows that the spheres were built from their
        // own members.
        EXPECT_EQ(sphere->getRadius(), i == 3 ? 0.25 : 0.5);
    }
    EXPECT_EQ(scene->getNumChildren(), 4u);
}

// The cases run one after the other in a single test, each with its own simulation, mapper and
// scene, so nothing drawn or mapped earlier is counted again.
TEST_F(VisualMappingTest, WhatGetsNoVisual) {
    struct Case {
        const char* name;
        const char* model;
    };
    // The terrain must stay the last case, because the child count after the loop looks at the
    // scene that case leaves behind.
    const Case cases[] = {
        {"an empty system", "Top is Physics3D.System\n"},
        {"a body without visual geometries", "Top is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
                                              "        shape is Physics3D.Charges.Sphere\n"},
        {"only a terrain", "Top is Physics3D.System:\n    ground is Terrain.Terrain:\n        num_elements_x: 4\n"
                           "        num_elements_y: 4\n"},
    };
    // Created before the loop, so that it holds the messages of all cases together.
    Quarn::Testing::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulation = new kynSDK::Simulation;
        mapper = std::make_shared<QuarnToKynMapper>(simulation.get(), "mapped.quarn", cache);
        scene = new osg::Group;
        map(c.model);
        // Starts as true, so the expected false has to come from the call itself.
        bool mapped = true;
        EXPECT_EQ(printedBy([&] { mapped = addVisuals(result(), scene.get()); }), "");
        EXPECT_FALSE(mapped);
    }
    // A terrain is drawn by a renderer of its heights, not by a visual of a body: the last case
    // leaves that one child, and nothing is reported.
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
    EXPECT_EQ(scene->getNumChildren(), 1u);

    // A root that is no Physics3D system maps nothing and reports nothing.
    auto [plain, errors] = parse_and_evaluate_string(standardBundles(), "Plain:\n    x is Real: 1\n", "");
    // The mapper and the scene are those of the last case; neither a plain model nor a null root
    // may add to them.
    QuarnToOsgMapper visuals(mapper, scene.get(), reporter);
    EXPECT_FALSE(visuals.mapObject(plain));
    EXPECT_FALSE(visuals.mapObject(nullptr));
    EXPECT_TRUE(reporter->getErrors().empty());
}

// Maps one system and then asks for the visuals of another, whose body the mapper has never seen,
// before returning to the first.
TEST_F(VisualMappingTest, ABodyTheMappingSkippedIsLoggedAndTheOthersStillGetVisuals) {
    map("Top is Physics3D.System:\n"
        "    body is Physics3D.Bodies.RigidBody:\n"
        "        shape is Physics3D.Charges.Sphere\n"
        "        look is Visuals.Geometries.Sphere\n");
    // Evaluated but never passed to the physics mapper, so no layer body exists for "Other.stray".
    auto [other, errors] = parse_and_evaluate_string(standardBundles(),
                                                     "Other is Physics3D.System:\n"
                                                     "    stray is Physics3D.Bodies.RigidBody:\n"
                                                     "        look is Visuals.Geometries.Box\n",
                                                     "");
    ASSERT_TRUE(errors.empty());
    QuarnToOsgMapper visuals(mapper, scene.get(), reporter);
    Quarn::Testing::LogCapture log;
    // Nothing was mapped, so the result is false; the reason goes to the log, with the body's full
    // name.
    EXPECT_FALSE(visuals.mapObject(other));
    EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("Missing KYN rigid body for Other.stray"));
    // The same visual mapper goes on to work for the system it does know; the failed attempt has
    // left no node, so the scene ends up with one.
    EXPECT_TRUE(visuals.mapObject(root));
    EXPECT_EQ(scene->getNumChildren(), 1u);
}

TEST_F(VisualMappingTest, VisualsFollowTheirBodiesAsTheyMove) {
    map(fallingCube("    look is Visuals.Geometries.Box:\n"
                    "        local_transform.position: Math.Vec3.fromXYZ(1, 0, 0)\n"));
    // The application runs on the simulation that already holds the cube, so each of its frames
    // moves the mapped body.
    kyn::ref_ptr<kynOSG::ExampleApplication> app = new kynOSG::ExampleApplication(simulation.get());
    // The visuals go below the application's own scene root and not below the fixture's group.
    ASSERT_TRUE(addVisuals(result(), app->getSceneRoot()));
    auto* visual = dynamic_cast<osg::MatrixTransform*>(app->getSceneRoot()->getChild(0));
    ASSERT_NE(visual, nullptr);
    kyn::RigidBody* cube = body("Top.cube");
    // Without a turn the visual's offset would stay along x; spinning about z at 1 rad/s makes it
    // swing sideways as well.
    cube->setAngularVelocity(kyn::Vec3(0, 0, 1));
    // Twenty frames are a third of a second. At about 9.8 m/s² the cube falls some 0.54 m, and a
    // turn of 1/3 rad carries the visual to y = sin(1/3), about 0.33.
    for (int frame = 0; frame < 20; ++frame) {
        app->frame();
    }
    EXPECT_NEAR(app->getTimeStamp(), 20.0 / 60, 1e-12);
    const osg::Vec3d shown = visual->getMatrix().getTrans();
    // Takes the visual's place in the body, (1, 0, 0), to world coordinates; the layer multiplies
    // a row vector by the matrix, so the point stands on the left.
    const kyn::Vec3 where = kyn::Vec3(1, 0, 0) * cube->getFrame()->getMatrix();
    EXPECT_LT(where.z(), -0.5) << "the cube fell";
    // The tight tolerance also rules out a lag: a visual still showing the previous frame's
    // position would be centimetres off.
    EXPECT_NEAR(shown.x(), where.x(), 1e-9);
    EXPECT_NEAR(shown.y(), where.y(), 1e-9);
    EXPECT_NEAR(shown.z(), where.z(), 1e-9);
    EXPECT_GT(where.y(), 0.1) << "and turned, carrying its visual around";
}

}  // namespace
}  // namespace QuarnKyn::Testing
