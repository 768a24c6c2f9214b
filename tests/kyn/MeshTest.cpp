/*
 * Checks reading and writing triangle meshes as OBJ text, building meshes and convex hulls from
 * lists, and using a mesh as simulated ground. File tests write small OBJ texts into a directory
 * of their own and pass the path to the reader, which gives a mesh or null. Results are asserted
 * non-null before they are dereferenced, so a failed load ends the test instead of crashing it.
 * The list tests need no files, and the last one steps a simulation and judges the mesh by where a
 * box ends up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "kyn/kyn.h"

using namespace kyn;
using kynUtil::ConvexReaderWriter;
using kynUtil::TrimeshReaderWriter;

namespace mesh_test {
namespace {

// The directory is named after the running test, so tests of this fixture do not see each other's
// files. TearDown runs even after a fatal assertion, so the directory goes then too.
class MeshFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("kyn-mesh-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text)
    {
        auto path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. Binary mode keeps "\r\n" as given, and an existing file of the
        // same name is replaced, which lets loops reuse one name.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::filesystem::path dir_;
};

// Four vertices and no face; each case appends its own face lines.
const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST_F(MeshFiles, ObjFacesInEveryReferenceForm)
{
    struct Case {
        const char* faces;
        std::vector<std::uint32_t> indices;
    };
    // OBJ counts from 1 and the mesh from 0. Negative references count back from the latest
    // vertex: with four given, -4 is index 0. A face of four corners becomes a fan around its
    // first, 0 1 2 and 0 2 3.
    const Case cases[] = {
        {"f 1 2 3\n", {0, 1, 2}},
        {"f 1/1 2/2 3/3\n", {0, 1, 2}},
        {"f 1//1 2//1 3//1\n", {0, 1, 2}},
        {"f 1/1/1 2/2/1 3/3/1\n", {0, 1, 2}},
        {"f -4 -3 -2\n", {0, 1, 2}},
        {"f 1 2 3 4\n", {0, 1, 2, 0, 2, 3}},
        {"# a comment\nvn 0 0 1\nvt 0 0\no thing\ng group\ns off\nusemtl red\nf 2 3 4 # trailing\r\n", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        auto mesh = TrimeshReaderWriter::createTrimesh(write("m.obj", square + c.faces));
        ASSERT_TRUE(mesh) << c.faces;
        EXPECT_EQ(mesh->getIndices(), c.indices) << c.faces;
        ASSERT_EQ(mesh->getVertices().size(), 4u);
        EXPECT_EQ(mesh->getVertices()[2], Vec3(1, 1, 0)) << "vertices kept one per line, in order";
    }
    // Placement: v·M + t.
    auto scaled = TrimeshReaderWriter::createTrimesh(write("m.obj", square + "f 1 2 3\n"), 64,
                                                     Matrix3x3::diagonal(Vec3(0.5, 2, 1)), Vec3(0, 0, 3));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->getVertices()[2], Vec3(0.5, 2, 3));
}

TEST_F(MeshFiles, BadObjInputGivesNull)
{
    // With three vertices given, 4 is one past the end and -4 one before the start.
    const char* bad[] = {
        "v 0 0 0\nv 1 x 0\nv 0 1 0\nf 1 2 3\n",  // a bad number
        "v 0 0 0\nv 1 0 0\nv 0 1 nan\nf 1 2 3\n",
        "v 0 0\nf 1 1 1\n",                      // too few coordinates
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n",  // index 0
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n",  // out of range
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n",
        "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n",  // refers to vertices not yet given
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n",    // two references
        "v 0 0 0\nv 1 0 0\nv 0 1 0\n",           // no face
        "",
    };
    for (const char* text : bad)
        EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(write("bad.obj", text))) << text;
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh((dir_ / "missing.obj").string()));
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(dir_.string())) << "a directory";
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh("/dev/null")) << "not a regular file";
    // A FIFO, also behind a link, is refused without waiting for a writer; a file past the size
    // cap is refused without being read (a sparse file costs no disk).
    const auto fifo = dir_ / "pipe.obj";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dir_ / "link.obj");
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(fifo.string())) << "a FIFO";
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh((dir_ / "link.obj").string())) << "a link to a FIFO";
    const std::string large = write("large.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Loading the small file first shows that its text is good before it is grown to one byte over
    // 256 MiB.
    ASSERT_TRUE(TrimeshReaderWriter::createTrimesh(large));
    std::filesystem::resize_file(large, (256u << 20) + 1);
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(large)) << "past the size cap";
}

TEST_F(MeshFiles, ExportedMeshReadsBackEqual)
{
    // 1e-300, 1/3 and pi come back equal only if the text carries enough digits; fixed notation
    // with a few decimals would lose them.
    auto mesh = TrimeshReaderWriter::createTrimesh({Vec3(0.1, 1e-300, -3), Vec3(1.0 / 3, 2, 0), Vec3(0, 0, M_PI), Vec3(5, 5, 5)},
                                                   {0, 1, 2, 2, 1, 3});
    ASSERT_TRUE(mesh);
    std::string path = (dir_ / "out.obj").string();
    ASSERT_TRUE(TrimeshReaderWriter::exportTrimesh(mesh, path));
    auto back = TrimeshReaderWriter::createTrimesh(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getVertices(), mesh->getVertices());
    EXPECT_EQ(back->getIndices(), mesh->getIndices());
    // The directory "no" was never created, so the file cannot be opened.
    EXPECT_FALSE(TrimeshReaderWriter::exportTrimesh(mesh, (dir_ / "no" / "dir.obj").string()));
    EXPECT_FALSE(TrimeshReaderWriter::exportTrimesh(nullptr, path));
}

TEST(KynMeshLists, ListsAndConvexHulls)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Vec3> tri = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh({}, {}));
    // Refused in turn: no indices, a count that is not a multiple of three, index 3 with only
    // three vertices, and a coordinate that is not a number.
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(tri, {}));
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(tri, {0, 1}));
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh(tri, {0, 1, 3}));
    EXPECT_FALSE(TrimeshReaderWriter::createTrimesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, nan, 0)}, {0, 1, 2}));
    auto degenerate = TrimeshReaderWriter::createTrimesh(tri, {0, 1, 2, 0, 0, 1});
    ASSERT_TRUE(degenerate);
    EXPECT_EQ(degenerate->getNumTriangles(), 2u) << "degenerate triangles are kept";

    std::vector<Vec3> cube;
    // The bits of i give the corner's x, y and z: i = 5 gives (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        cube.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    cube.emplace_back(0.5, 0.5, 0.5);  // inside: not a hull vertex
    // Doubling and then shifting x by 1 makes a cube of side 2 with x from 1 to 3, hence volume 8
    // and centre x = 2.
    auto convex = ConvexReaderWriter::createConvex(cube, Matrix3x3::diagonal(Vec3(2, 2, 2)), Vec3(1, 0, 0));
    ASSERT_TRUE(convex);
    EXPECT_NEAR(convex->getVolume(), 8, 1e-9);
    EXPECT_EQ(convex->getVertices().size(), 8u);
    // The inner point stays among the points though it is no hull vertex.
    EXPECT_EQ(convex->getPoints().size(), 9u);
    EXPECT_NEAR(convex->getVolumeProperties().centre.x(), 2, 1e-9);
    // A box's m(b² + c²)/12 with the volume as mass, about 5.33. It is taken about the centre:
    // about the origin, the centre's y = z = 1 would add 16.
    EXPECT_NEAR(convex->getVolumeProperties().inertia(0, 0), 8 * (4 + 4) / 12.0, 1e-9);
    EXPECT_FALSE(ConvexReaderWriter::createConvex(tri));
    EXPECT_FALSE(ConvexReaderWriter::createConvex({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0)}))
        << "no volume";
    // One bad point is enough to refuse a set that was accepted above.
    cube[3] = Vec3(nan, 0, 0);
    EXPECT_FALSE(ConvexReaderWriter::createConvex(cube));
}

TEST(KynMeshLists, MeshGroundHoldsABoxAndDegenerateTrianglesGiveNoContacts)
{
    for (bool degenerate : {false, true}) {
        ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
        std::vector<Vec3> v = {Vec3(-5, -5, 0), Vec3(5, -5, 0), Vec3(5, 5, 0), Vec3(-5, 5, 0)};
        // Each degenerate triangle repeats a corner, 0 1 1 and 2 3 3, so it has no area; the other
        // list splits the square into two real triangles.
        std::vector<std::uint32_t> i = degenerate ? std::vector<std::uint32_t>{0, 1, 1, 2, 3, 3}
                                                  : std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3};
        ref_ptr<RigidBody> ground = new RigidBody;
        ground->setMotionControl(RigidBody::STATIC);
        ground->add(new kynCollide::Geometry(TrimeshReaderWriter::createTrimesh(v, i)));
        sim->add(ground);
        ref_ptr<RigidBody> box = new RigidBody;
        box->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.5, 0.5, 0.5))));
        // The box's half-height is 0.5, so it starts with a gap of 0.5 above the ground and rests
        // with its centre at 0.5.
        box->setPosition(Vec3(0, 0, 1));
        sim->add(box);
        for (int n = 0; n < 90; ++n)
            sim->stepForward();
        // A centre below 0 shows that the box fell through, as it could not if the degenerate
        // triangles held it.
        if (degenerate)
            EXPECT_LT(box->getPosition().z(), 0);
        else
            EXPECT_NEAR(box->getPosition().z(), 0.5, 0.02);
    }
}

}  // namespace
}  // namespace mesh_test
