// Contact geometries and their shapes: kind order, shapes and frames, meshes inline and from
// files, cached shapes, and the spiral wedge of angle ranges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "quarnkyn/KynCache.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace geometries_test {
namespace {

namespace fs = std::filesystem;
using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Quarn::Testing::LogCapture;

// Fixture for tests that write a model as text, map it and inspect the resulting geometries. It
// takes evaluate, mapper and simulation from MapperTest; tests that check error text or use a
// cache make their own mapper, because they need a set file name or a clean error list.
class QuarnKynGeometriesTest : public MapperTest {
protected:
    // The geometries of the body that the model's root rigid body became, in order.
    std::vector<kyn::ref_ptr<kynCollide::Geometry>> geometriesOfRootBody(QuarnToKynMapper& into,
                                                                         const std::string& members) {
        const auto assembly = into.mapObject(evaluate("Body is Physics3D.Bodies.RigidBody:\n" + members));
        // ADD_FAILURE records the failure but does not leave the function, so the empty return is
        // what prevents indexing into an empty list. Callers must then assert the size before they
        // index.
        if (assembly->getRigidBodies().empty()) {
            ADD_FAILURE() << "no body mapped";
            return {};
        }
        return assembly->getRigidBodies()[0]->getGeometries();
    }

    static std::vector<std::string> names(const std::vector<kyn::ref_ptr<kynCollide::Geometry>>& geometries) {
        std::vector<std::string> found;
        for (const auto& geometry : geometries) {
            found.push_back(geometry->getName().str());
        }
        return found;
    }
};

// The model lists sphere, capsule, box, cylinder, while the result is expected as box, cylinder,
// capsule, sphere. The indices 0 to 3 used below follow the result order, not the text.
TEST_F(QuarnKynGeometriesTest, GeometriesComeInKindOrderWithTheirShapesFramesAndSwitches) {
    const auto geometries = geometriesOfRootBody(mapper,
                                                 "    s is Physics3D.Charges.Sphere:\n"
                                                 "        radius: 0.25\n"
                                                 "    p is Physics3D.Charges.Capsule:\n"
                                                 "        radius: 0.1\n"
                                                 "        height: 1\n"
                                                 "    b is Physics3D.Charges.Box:\n"
                                                 "        size: Math.Vec3.fromXYZ(2, 4, 6)\n"
                                                 "        local_transform.position: Math.Vec3.fromXYZ(0, 0, 1)\n"
                                                 "    c is Physics3D.Charges.Cylinder:\n"
                                                 "        radius: 0.3\n"
                                                 "        height: 2\n"
                                                 "        enable_collisions: false\n");
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
    // An ASSERT, since the lines below index up to geometries[3].
    ASSERT_THAT(names(geometries), ElementsAre("Body.b", "Body.c", "Body.p", "Body.s"));
    EXPECT_EQ(mapper.getGeometries().size(), 4u);

    // The cast gives null for a shape of another kind, so the ASSERT after it checks the kind and
    // also guards the dereference.
    const auto* box = dynamic_cast<const kynCollide::Box*>(geometries[0]->getShape());
    ASSERT_NE(box, nullptr);
    // The model gives full edge lengths and the shape stores halves: size (2, 4, 6) becomes (1, 2,
    // 3).
    EXPECT_EQ(box->getHalfExtents(), kyn::Vec3(1, 2, 3));
    EXPECT_EQ(geometries[0]->getFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 1));
    EXPECT_TRUE(geometries[0]->getEnableCollisions());

    const auto* cylinder = dynamic_cast<const kynCollide::Cylinder*>(geometries[1]->getShape());
    ASSERT_NE(cylinder, nullptr);
    // Exact comparison of doubles works here because radius and height are expected to arrive
    // without any arithmetic on them.
    EXPECT_EQ(cylinder->getRadius(), 0.3);
    EXPECT_EQ(cylinder->getHeight(), 2);
    EXPECT_FALSE(geometries[1]->getEnableCollisions()) << "switched off, yet named and placed";

    const auto* capsule = dynamic_cast<const kynCollide::Capsule*>(geometries[2]->getShape());
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->getRadius(), 0.1);
    EXPECT_EQ(capsule->getHeight(), 1);

    const auto* sphere = dynamic_cast<const kynCollide::Sphere*>(geometries[3]->getShape());
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getRadius(), 0.25);
}

TEST_F(QuarnKynGeometriesTest, AGeometryIsMappedOnce) {
    const auto root = evaluate(
        "Body is Physics3D.Bodies.RigidBody:\n"
        "    b is Physics3D.Charges.Box\n");
    // The call returns what it has newly mapped: one box the first time, nothing the second time,
    // because the mapper remembers the objects it has handled.
    EXPECT_EQ(mapper.mapObjectGeometries(*root).size(), 1u);
    EXPECT_TRUE(mapper.mapObjectGeometries(*root).empty());
}

// A directory of files that lives as long as the test.
class ScratchDirectory {
public:
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and not a
    // constant string. It returns a pointer into that same buffer, which path_ copies before
    // pattern goes out of scope.
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "quarnkyn-meshes-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Removes the directory with its contents, including the subfolder and the pipe that a test
    // puts there.
    ~ScratchDirectory() { fs::remove_all(path_); }
    // Not copyable: two copies would hold the same path, and the first one destroyed would delete
    // the files under the other.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

TEST_F(QuarnKynGeometriesTest, MeshFilesAreReadOnlyWhenAbsoluteAndRegular) {
    const ScratchDirectory scratch;
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // mapper reads it. OBJ faces count vertices from 1; these four faces close a tetrahedron.
    std::ofstream(scratch / "tetra.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    // The face names vertices 2 and 3, but the file defines just one.
    std::ofstream(scratch / "broken.obj") << "v 0 0 0\nf 1 2 3\n";
    // A valid binary STL of one triangle: meshes are read as OBJ only.
    {
        // The enclosing block closes the stream, which flushes the bytes to disk before the cases
        // run.
        std::ofstream stl(scratch / "triangle.stl", std::ios::binary);
        const std::string header(80, ' ');
        const std::uint32_t count = 1;
        // The facet normal (0, 0, 1) followed by the corners (0, 0, 0), (1, 0, 0) and (0, 1, 0).
        // The parts are written one by one so that no struct padding gets in: 80 + 4 + 48 + 2 =
        // 134 bytes.
        const float triangle[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
        const std::uint16_t attributes = 0;
        stl.write(header.data(), 80);
        stl.write(reinterpret_cast<const char*>(&count), sizeof count);
        stl.write(reinterpret_cast<const char*>(triangle), sizeof triangle);
        stl.write(reinterpret_cast<const char*>(&attributes), sizeof attributes);
    }
    fs::create_directory(scratch / "folder.obj");
    ASSERT_EQ(::mkfifo((scratch / "pipe.obj").c_str(), 0600), 0);

    constexpr const char* kPathNotAbsolute = "mapped.quarn:3:5 Path meshes/part.obj is not absolute";
    constexpr const char* kInvalid = "mapped.quarn:3:5 Invalid .obj file";
    struct Case {
        std::string path;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {(scratch / "tetra.obj").string(), {}},
        {"meshes/part.obj", {kPathNotAbsolute}},
        {(scratch / "missing.obj").string(), {kInvalid}},
        {(scratch / "broken.obj").string(), {kInvalid}},
        {(scratch / "triangle.stl").string(), {kInvalid}},
        {(scratch / "folder.obj").string(), {kInvalid}},
        {(scratch / "pipe.obj").string(), {kInvalid}},  // never opened, so nothing waits for a writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new mapper for each case, so that errors and mapped geometries of one path do not show
        // up in the next.
        QuarnToKynMapper into(simulation, "mapped.quarn");
        LogCapture log;
        // With a zero tensor the body depends on its geometry to be mapped. If a failed mesh gave
        // no geometry at all, the helper would report that no body was mapped.
        const auto geometries = geometriesOfRootBody(into,
                                                     "    inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n"
                                                     "    mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
                                                     "        path: \"" + c.path + "\"\n"
                                                     "        scale: Math.Vec3.fromXYZ(2, 1, 1)\n"
                                                     "        local_transform.position: Math.Vec3.fromXYZ(0, 0, 1)\n");
        EXPECT_EQ(lines(into.getErrorReporter()->getErrors()), c.errors);
        // The path is expected in the debug log in each case, also when it is refused. Contains
        // leaves room for other debug messages.
        EXPECT_THAT(log.texts(spdlog::level::debug), ::testing::Contains("External obj file path: " + c.path));
        // A mesh that cannot be read leaves a geometry without shape, named and placed, which
        // keeps the body (it has a geometry, so needs no tensor).
        ASSERT_EQ(geometries.size(), 1u);
        EXPECT_EQ(geometries[0]->getName().str(), "Body.mesh");
        EXPECT_EQ(geometries[0]->getFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 1));
        const auto* mesh = dynamic_cast<const kynCollide::Trimesh*>(geometries[0]->getShape());
        // The expected errors also decide the shape: a mesh must exist exactly when the case lists
        // no error.
        EXPECT_EQ(mesh != nullptr, c.errors.empty());
        if (mesh != nullptr) {
            EXPECT_EQ(mesh->getNumTriangles(), 4u);
            // The second vertex of tetra.obj, (1, 0, 0), times the scale (2, 1, 1) gives (2, 0,
            // 0). The check relies on vertices keeping their file order.
            EXPECT_EQ(mesh->getVertices()[1], kyn::Vec3(2, 0, 0)) << "scaled along x";
        }
    }
}

TEST_F(QuarnKynGeometriesTest, InlineMeshesAndHullsThatCannotBeBuiltLeaveGeometriesWithoutShape) {
    constexpr const char* kTriangle =
        "[Math.Vec3.fromXYZ(0, 0, 0), Math.Vec3.fromXYZ(1, 0, 0), Math.Vec3.fromXYZ(0, 1, 0)]";
    constexpr const char* kTetrahedron =
        "[Math.Vec3.fromXYZ(0, 0, 0), Math.Vec3.fromXYZ(1, 0, 0), Math.Vec3.fromXYZ(0, 1, 0), "
        "Math.Vec3.fromXYZ(0, 0, 1)]";
    // The geometry text is appended to "Physics3D.Charges.", so it starts with the type name and
    // must end its own last line.
    struct Case {
        std::string name;
        std::string geometry;
        int shapeType;  // -1: no shape
        std::vector<std::string> errors;
        std::string errorLog;
    };
    // Failures arrive by two routes: a triangle mesh that cannot be built is an error in the
    // reporter, while a flat hull leaves the reporter empty and writes to the error log. With
    // three vertices the valid indices are 0 to 2, so 5 is out of range. The mesh is the first
    // member here, hence position 2:5.
    const Case cases[] = {
        {"a triangle",
         std::string("TriMesh:\n        vertices: ") + kTriangle + "\n        indices: [0, 1, 2]\n",
         kynCollide::Shape::TRIMESH,
         {},
         ""},
        {"an index out of range",
         std::string("TriMesh:\n        vertices: ") + kTriangle + "\n        indices: [0, 1, 5]\n",
         -1,
         {"mapped.quarn:2:5 Unknown Error with error code 10"},
         ""},
        {"no triangle", "TriMesh\n", -1, {"mapped.quarn:2:5 Unknown Error with error code 10"}, ""},
        {"a hull",
         std::string("ConvexMesh:\n        vertices: ") + kTetrahedron + "\n",
         kynCollide::Shape::CONVEX,
         {},
         ""},
        {"a flat hull",
         std::string("ConvexMesh:\n        vertices: ") + kTriangle + "\n",
         -1,
         {},
         "Convex mesh Body.mesh spans no volume (it needs four points not in one plane): it has no shape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuarnToKynMapper into(simulation, "mapped.quarn");
        LogCapture log;
        const auto geometries = geometriesOfRootBody(into, "    mesh is Physics3D.Charges." + c.geometry);
        EXPECT_EQ(lines(into.getErrorReporter()->getErrors()), c.errors);
        ASSERT_EQ(geometries.size(), 1u);
        EXPECT_EQ(geometries[0]->getName().str(), "Body.mesh");
        const auto* shape = geometries[0]->getShape();
        // The -1 stands in for a null shape, so one comparison covers both the missing shape and
        // the wrong kind.
        EXPECT_EQ(shape ? shape->getType() : -1, c.shapeType);
        if (!c.errorLog.empty()) {
            EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre(c.errorLog));
        }
    }
}

TEST_F(QuarnKynGeometriesTest, ACachedShapeGoesToItsFirstGeometryAndCopiesToTheOthers) {
    const auto cache = std::make_shared<KynCache>();
    // The cached shape is a box while the model asks for spheres under the same key, so the kind
    // of the mapped shape tells whether it came from the cache or from the model.
    kyn::ref_ptr<kynCollide::Shape> cached = new kynCollide::Box(kyn::Vec3(1, 2, 3));
    cache->writeCollisionShape(cached);
    // The cache is looked up by the shape's own uuid, which the model repeats in its .uuid
    // annotation.
    const std::string key = cached->getUuid().str();
    const auto root = evaluate(
        "Top is Physics3D.System:\n"
        "    first is Physics3D.Bodies.RigidBody:\n"
        "        shape is Physics3D.Charges.Sphere:\n"
        "            .uuid: \"" + key + "\"\n"
        "            local_transform.position: Math.Vec3.fromXYZ(0, 0, 1)\n"
        "    second is Physics3D.Bodies.RigidBody:\n"
        "        shape is Physics3D.Charges.Sphere:\n"
        "            .uuid: \"" + key + "\"\n"
        "    floor is Physics3D.Charges.Box:\n"
        "        .uuid: \"not cached\"\n"
        "        .uuid: 7\n");
    QuarnToKynMapper into(simulation, "mapped.quarn", cache);
    const auto assembly = into.mapObject(root);
    EXPECT_TRUE(into.getErrorReporter()->getErrors().empty());
    ASSERT_EQ(assembly->getRigidBodies().size(), 2u);
    const auto& first = assembly->getRigidBodies()[0]->getGeometries();
    const auto& second = assembly->getRigidBodies()[1]->getGeometries();
    ASSERT_EQ(first.size(), 1u) << "the cached shape stands for the sphere of the model";
    ASSERT_EQ(second.size(), 1u);
    // Compares addresses: the first geometry holds the cached object itself. Name and frame still
    // come from the model, as the next two checks show.
    EXPECT_EQ(first[0]->getShape(), cached.get());
    EXPECT_EQ(first[0]->getName().str(), "Top.first.shape");
    EXPECT_EQ(first[0]->getFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 1));
    const auto* copy = dynamic_cast<const kynCollide::Box*>(second[0]->getShape());
    ASSERT_NE(copy, nullptr);
    // A different address with equal half extents proves a copy, so the two bodies do not share
    // one shape object.
    EXPECT_NE(copy, cached.get());
    EXPECT_EQ(copy->getHalfExtents(), kyn::Vec3(1, 2, 3));
    EXPECT_TRUE(cache->isConsumed(key));
    // A key the cache does not hold, or one that is no string: built from the model.
    ASSERT_EQ(assembly->getGeometries().size(), 1u);
    // The floor is a box in the model too. It belongs to no body, so it is found among the
    // assembly's own geometries.
    EXPECT_NE(dynamic_cast<const kynCollide::Box*>(assembly->getGeometries()[0]->getShape()), nullptr);
    // One geometry for each of the two bodies plus the floor.
    EXPECT_EQ(into.getGeometries().size(), 3u);

    // Without a cache the annotation is not looked at.
    QuarnToKynMapper uncached(simulation, "mapped.quarn");
    // The same evaluated model can be mapped again, since the record of mapped objects belongs to
    // the mapper and not to the model.
    const auto plain = uncached.mapObject(root);
    ASSERT_EQ(plain->getRigidBodies().size(), 2u);
    EXPECT_NE(dynamic_cast<const kynCollide::Sphere*>(plain->getRigidBodies()[0]->getGeometries()[0]->getShape()),
              nullptr);
}

// For a span of pi the wedge has 13 points: the origin, eleven rim points at angles 0 to pi in
// steps of pi/10, and a closing point. Rim point k lies at angle (k - 1) * step but at height rise
// * k * step, one step ahead of its angle.
TEST_F(QuarnKynGeometriesTest, TheSpiralWedgeRisesAlongItsSpanAndRefusesUnboundedOnes) {
    const auto half = mapper.generateConvexSpiralCake(0, std::numbers::pi);
    ASSERT_TRUE(half.valid());
    const auto& points = half->getPoints();
    // Must stop the test on failure, as points[11] is read below.
    ASSERT_EQ(points.size(), 13u);
    const double rise = 0.05 / 30;
    const double step = std::numbers::pi / 10;
    EXPECT_EQ(points.front(), kyn::Vec3(0, 0, 0));
    // The closing point is at the height of the span's end, about 0.00524, which is lower than the
    // last rim point.
    EXPECT_NEAR(points.back().z(), rise * std::numbers::pi, 1e-15);
    EXPECT_NEAR(points[1].x(), 0.05, 1e-15);
    EXPECT_NEAR(points[1].z(), rise * step, 1e-15);
    EXPECT_NEAR(points[11].x(), -0.05, 1e-15);
    // k = 11 gives angle pi, so x is -0.05, and height rise * 11 * step, about 0.00576.
    EXPECT_NEAR(points[11].z(), rise * (std::numbers::pi + step), 1e-15);

    // An empty span, a reversed one, one that is too long, an infinite one and one that is not a
    // number. Each must give a null reference and exactly one warning; the capture is made inside
    // the loop so that warnings are counted per range.
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{
             {1, 1}, {1, 0}, {0, 65 * std::numbers::pi}, {0, INFINITY}, {NAN, 1}}) {
        LogCapture log;
        EXPECT_FALSE(mapper.generateConvexSpiralCake(start, end).valid()) << start << " to " << end;
        EXPECT_EQ(log.texts(spdlog::level::warn).size(), 1u);
    }
    // A very short span is drawn with a bounded number of points.
    const auto narrow = mapper.generateConvexSpiralCake(0, 1e-9);
    // Such a thin wedge may or may not yield a hull, and the test accepts both; the bound on the
    // points applies when there is one.
    if (narrow.valid()) {
        EXPECT_LE(narrow->getPoints().size(), 4100u);
    }
}

}  // namespace
}  // namespace geometries_test
}  // namespace QuarnKyn
