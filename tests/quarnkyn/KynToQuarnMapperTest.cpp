/*
 * Tests the writing of kyn scenes as Quarn model text, from single numbers and names up to
 * complete assemblies. The helper tests compare exact strings. The export tests build a small
 * assembly in memory, run a mapper over it and search the text for the fragments that matter, so
 * unrelated output may change without breaking them. Mappers and name registries keep what they
 * recorded in a run, which is why some tests export first and query the mapper afterwards. The
 * last two tests go the other way as well: they load model text into a new simulation and compare
 * the resulting bodies with the ones they started from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <unistd.h>

#include "QuarnKynTestSupport.h"
#include "kyn/kyn.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/KynToQuarnMapper.h"

using namespace QuarnKyn;
using kyn::ref_ptr;

namespace kyn_to_quarn_mapper_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each call uses a new visitor, so the result holds this node alone. The expected strings end in a
// newline because the printed assignment does.
std::string print(const std::shared_ptr<Quarn::VarAssignment>& node)
{
    Quarn::NodeToStringVisitor printer;
    node->accept(printer);
    return printer.getString();
}

// The mapper gets no simulation, so the tests that use it cover what the assembly itself holds.
// The precision is the number of decimals in fixed text: 1.5 is written 1.500000 at 6 and 1.500 at
// 3.
KynToQuarnMapper inlineMapper(std::uint32_t precision = 6)
{
    return KynToQuarnMapper(nullptr, KynToQuarnTrimeshMode::INLINE, precision);
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character after the last match, not after its end, so overlapping
    // matches count: "aa" is found twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The rule under test is that fixed text is used only if it reads back as the same double. At
// precision 3, 0.1 becomes 0.100, which does; at precision 0, 2.4 would become 2, which does not,
// so 2.4 is written.
TEST(KynToQuarnHelpers, NumbersAreFixedWithThePrecisionWhereThatIsExactElseShortestInAnyLocale)
{
    struct Case {
        double value;
        std::uint32_t precision;
        std::string text;
    };
    // The largest double in full.
    const std::string kLargest =
        "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955863276687817154045"
        "89535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423"
        "04583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368";
    // At six decimals 5.7e-7 would round up to 0.000001 and 4e-7 down to 0.000000, so both fall
    // back to the exponent form, and the negative one keeps its sign. A NaN is expected as plain
    // zero, in the fixed form.
    const Case cases[] = {{1.5, 6, "1.500000"},   {1.5, 3, "1.500"},    {0.1, 3, "0.100"},
                          {-0.25, 6, "-0.250000"}, {1e20, 1, "100000000000000000000.0"},
                          {std::nan(""), 6, "0.000000"},
                          // Fixed text that would lose digits: the shortest text that reads back.
                          {2.4, 0, "2.4"}, {5.7e-7, 6, "5.7e-07"}, {4e-7, 6, "4e-07"}, {-4e-7, 6, "-4e-07"},
                          {1.0 / 3, 6, "0.3333333333333333"}, {1e-300, 6, "1e-300"},
                          // The bundles' unbounded effort: its fixed text, all 309 digits, reads back.
                          {std::numeric_limits<double>::max(), 6, kLargest + ".000000"},
                          {-std::numeric_limits<double>::max(), 0, "-" + kLargest}};
    // The call returns the locale that was active, which is kept for the restore at the end. It
    // also makes the classic locale the fallback if the next step fails.
    std::locale before = std::locale::global(std::locale::classic());
    try {
        // The constructor throws when the system lacks this locale. The handler is empty on
        // purpose: the cases then run in the classic locale and must give the same texts. A named
        // global locale also sets the C library's locale, so formatting through either library
        // would show a comma.
        std::locale::global(std::locale("de_DE.UTF-8"));  // a decimal comma, where installed
    } catch (const std::exception&) {
    }
    for (const Case& c : cases)
        EXPECT_EQ(std::string(inlineMapper(c.precision).realToken(c.value).lexeme.view()), c.text) << c.value;
    // EXPECT does not leave the function, so the restore is reached after a failed case too. An
    // ASSERT in the loop could return early and leave the comma locale on for later tests in the
    // process.
    std::locale::global(before);
}

TEST(KynToQuarnHelpers, AssignmentsPrintAsModelText)
{
    // At the default precision of 6 a plain 2 prints as 2.000000, while infinities and symbols
    // take no notice of the precision.
    KynToQuarnMapper m = inlineMapper();
    struct Case {
        std::shared_ptr<Quarn::VarAssignment> node;
        const char* text;
    };
    // A symbol is put in backticks when it could not stand as one plain name: a.b would read as a
    // path of two names, "is" is a word of the language itself, and 9lives starts with a digit.
    // The plain name steel stays bare.
    const Case cases[] = {
        {m.realAssignment("inertia.mass", 2), "inertia.mass: 2.000000\n"},
        {m.realAssignment("a", kInf), "a: Math.INF\n"},
        {m.realAssignment("a", -kInf), "a: Math.NEG_INF\n"},
        // Infinities are written so that the text loads, also inside a prefix.
        {m.realAssignmentIn({Quarn::Token(Quarn::TokenType::Identifier, "p", 0, 0)}, "e00", kInf), "p.e00: Math.INF\n"},
        {m.boolAssignment("enable_collisions", false), "enable_collisions: false\n"},
        {m.symbolAssignment("material", "steel"), "material: steel\n"},
        {m.symbolAssignment("material", "a.b"), "material: `a.b`\n"},
        {m.symbolAssignment("material", "is"), "material: `is`\n"},
        {m.symbolAssignment("material", "9lives"), "material: `9lives`\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print(c.node), c.text);
}

// The assignments are joined and compared as one string, so their order is checked along with
// their values.
TEST(KynToQuarnHelpers, TransformsAndTensorsInTheirOrder)
{
    KynToQuarnMapper m = inlineMapper(1);
    ref_ptr<kyn::Frame> frame = new kyn::Frame;
    frame->setLocalTranslate(kyn::Vec3(1, 2, 3));
    // All four components are 0.5, a unit quaternion (4 times 0.25 is 1) that binary numbers hold
    // exactly, so one decimal is enough and no rounding can disturb the text.
    frame->setLocalRotate(kyn::Quat(0.5, 0.5, 0.5, 0.5));
    std::string text;
    // One frame gives seven assignments under the given prefix: three for the position, then four
    // for the rotation with w last.
    for (const auto& a : m.mapFrame(frame, "local_cm_transform"))
        text += print(a);
    EXPECT_EQ(text,
              "local_cm_transform.position.x: 1.0\nlocal_cm_transform.position.y: 2.0\n"
              "local_cm_transform.position.z: 3.0\nlocal_cm_transform.rotation.x: 0.5\n"
              "local_cm_transform.rotation.y: 0.5\nlocal_cm_transform.rotation.z: 0.5\n"
              "local_cm_transform.rotation.w: 0.5\n");

    // The matrix is symmetric with six different values: 1, 4 and 6 on the diagonal, 2, 3 and 5
    // beside it. In the text each of the last three therefore appears twice, for example 2.0 at
    // both e10 and e01.
    kyn::SPDMatrix3x3 tensor(kyn::Matrix3x3(1, 2, 3, 2, 4, 5, 3, 5, 6));
    // The string still holds the frame's lines and has to be emptied before the tensor's are
    // collected.
    text.clear();
    // Here the prefix is given as a list of tokens instead of a string, and it is put before all
    // nine entries.
    for (const auto& a : m.mapSPDMatrix3x3({Quarn::Token(Quarn::TokenType::Identifier, "t", 0, 0)}, tensor))
        text += print(a);
    EXPECT_EQ(text, "t.e00: 1.0\nt.e10: 2.0\nt.e20: 3.0\nt.e11: 4.0\nt.e01: 2.0\nt.e02: 3.0\nt.e22: 6.0\n"
                    "t.e12: 5.0\nt.e21: 5.0\n");
}

TEST(KynToQuarnHelpers, NamesAndUniqueIds)
{
    kyn::Uuid u1 = kyn::UuidGenerator::shared().generate(), u2 = kyn::UuidGenerator::shared().generate();
    // Dots become underscores because a dot separates the parts of a path; a name that kept them
    // would read as nested members.
    EXPECT_EQ(KynToQuarnMapper::nameOrUuid("a.b.c", u1), "a_b_c");
    EXPECT_EQ(KynToQuarnMapper::nameOrUuid("", u1), u1.str());
    EXPECT_EQ(KynToQuarnMapper::nameWithIndexOrUuid("wheel", 2, u1), "wheel_2");
    // Without a name the index is dropped as well: the result is the bare UUID, not the UUID with
    // _2 behind it.
    EXPECT_EQ(KynToQuarnMapper::nameWithIndexOrUuid("", 2, u1), u1.str());

    // The registry remembers the id given to each UUID, while the set of names already taken
    // belongs to the caller and is passed to each call. Calls that must not collide have to share
    // both.
    EnsureUniqueId ids;
    std::unordered_set<std::string> names;
    EXPECT_EQ(ids.ensureUniqueId("box", u1, names), "box");
    // The first box took the plain name, so the second one gets its own UUID as a suffix. Both ids
    // can then be told apart without renaming the first.
    EXPECT_EQ(ids.ensureUniqueId("box", u2, names), "box_" + u2.str());
    // The inner handler checks the message and then rethrows. Without the rethrow the exception
    // would end there and EXPECT_THROW would report that nothing was thrown.
    EXPECT_THROW(
        try { ids.ensureUniqueId("box", u1, names); } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "UUID " + u1.str() + " used twice");
            throw;
        },
        std::runtime_error);
    // The refused call for the first UUID did not disturb the entry of the second one.
    EXPECT_EQ(ids.lookupId(u2), "box_" + u2.str());

    // A second registry with its own set of names starts empty, so the UUIDs used above can be
    // registered again without the used-twice error.
    EnsureUniqueId dotted;
    std::unordered_set<std::string> taken;
    kyn::Uuid u3 = kyn::UuidGenerator::shared().generate();
    EXPECT_EQ(dotted.ensureUniqueId("a_b", u1, taken), "a_b");
    // Names are compared after the dot is replaced: a.b turns into a_b, which the first UUID
    // holds, so the suffix is added.
    EXPECT_EQ(dotted.ensureUniqueId("a.b", u2, taken), "a_b_" + u2.str()) << "equal once the dot is replaced";
    EXPECT_EQ(dotted.ensureUniqueId("", u3, taken), u3.str());
    EXPECT_EQ(dotted.ensureUniqueId("", u3, taken), u3.str()) << "unnamed UUIDs may come again";
    // Clearing forgets the recorded ids. The lookup below asks for a UUID that was registered as
    // a_b a moment ago and must now throw.
    dotted.clear();
    EXPECT_THROW(dotted.lookupId(u1), std::runtime_error);
}

TEST(KynToQuarnExport, AnEmptyAssemblyIsItsRootWithItsTransform)
{
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    assembly->setName("my.robot");
    KynToQuarnMapper m = inlineMapper();
    // The complete text is compared, including the blank line at its end. An untouched assembly
    // still writes all seven transform values: zero position and the identity rotation, whose w is
    // 1.
    EXPECT_EQ(m.assemblyToQuarn(assembly),
              "my_robot is Physics3D.System:\n"
              "    local_transform.position.x: 0.000000\n    local_transform.position.y: 0.000000\n"
              "    local_transform.position.z: 0.000000\n    local_transform.rotation.x: 0.000000\n"
              "    local_transform.rotation.y: 0.000000\n    local_transform.rotation.z: 0.000000\n"
              "    local_transform.rotation.w: 1.000000\n\n");
    auto document = m.assemblyToDocument(assembly);
    EXPECT_EQ(document->getSourceId(), "quarn_from_kyn");

    ref_ptr<kynSDK::Assembly> unnamed = new kynSDK::Assembly;
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this header. An id made from a UUID is written in backticks.
    EXPECT_EQ(m.assemblyToQuarn(unnamed).rfind("`" + unnamed->getUuid().str() + "` is Physics3D.System:", 0), 0u);
}

// Two bodies share the name box and a third is named like the assembly, so all of the naming rules
// meet in one scene: body against body, body against root, and geometry against body.
TEST(KynToQuarnExport, BodiesGetUniqueNamesTheirKinematicsMassAndShapes)
{
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    assembly->setName("scene");
    ref_ptr<kyn::RigidBody> first = new kyn::RigidBody("box"), second = new kyn::RigidBody("box"),
                            third = new kyn::RigidBody("scene");
    // The box takes half extents while the model text holds full sizes, so 0.5, 1 and 2 are
    // expected as size 1, 2 and 4 further down.
    ref_ptr<kynCollide::Geometry> boxGeometry = new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(0.5, 1, 2)));
    boxGeometry->setName("box");
    first->add(boxGeometry.get());
    ref_ptr<kynCollide::Geometry> unnamed = new kynCollide::Geometry(new kynCollide::Sphere(1));
    third->add(unnamed.get());
    // The mask is cleared before the mass is set, so that the text shows the 2 given here and not
    // a mass worked out from the geometry.
    first->getMassProperties()->setAutoGenerateMask(0);
    first->getMassProperties()->setMass(2);
    // A static body is not marked in its own model here. It is expected in the
    // kinematically_controlled list, under its unique name box_2.
    second->setMotionControl(kyn::RigidBody::STATIC);
    third->getMassProperties()->setAutoGenerateMask(0);
    third->getMassProperties()->setMass(kInf);
    // The order of adding decides the names: the first box keeps the plain name and the second
    // becomes box_2.
    for (auto* b : {first.get(), second.get(), third.get()})
        assembly->add(b);

    std::string text = inlineMapper().assemblyToQuarn(assembly);
    const std::string u2 = second->getUuid().str(), u3 = third->getUuid().str();
    EXPECT_NE(text.find("box is Physics3D.Bodies.RigidBody:\n    .uuid: \"" + first->getUuid().str() + "\"\n"
                        "    kinematics:\n        local_transform.position.x: 0.000000\n"),
              std::string::npos)
        << text;
    // Each body after its own name, made unique by a number.
    EXPECT_NE(text.find("box_2 is Physics3D.Bodies.RigidBody:\n    .uuid: \"" + u2 + "\""), std::string::npos);
    // The root system model's name is taken, so a body named like the assembly gets another.
    EXPECT_NE(text.find("scene_2 is Physics3D.Bodies.RigidBody:\n    .uuid: \"" + u3 + "\""), std::string::npos)
        << text;
    // The two masses belong to different bodies. The infinite one must come out as the named
    // constant, not as digits.
    EXPECT_NE(text.find("    inertia.mass: 2.000000\n"), std::string::npos);
    EXPECT_NE(text.find("    inertia.mass: Math.INF\n"), std::string::npos);
    // The geometry's model: the body model has its name, so it is named after its body too.
    EXPECT_NE(text.find("box_box is Physics3D.Charges.Box:"), std::string::npos);
    EXPECT_NE(text.find("    size.x: 1.000000\n    size.y: 2.000000\n    size.z: 4.000000\n"), std::string::npos);
    // The member inside the body keeps the geometry's own name, box, and only the model it refers
    // to carries the longer name box_box.
    EXPECT_NE(text.find("    box is box_box\n"), std::string::npos) << "the body's geometry member";
    EXPECT_NE(text.find("    kinematically_controlled: [box_2]\n"), std::string::npos);
    // An unnamed geometry is named by its shape's UUID.
    EXPECT_NE(text.find("`" + unnamed->getShapes()[0]->getUuid().str() + "` is Physics3D.Charges.Sphere:"),
              std::string::npos);
    // One block for each of the three bodies.
    EXPECT_EQ(count(text, "kinematics:"), 3u);
    // The first and the last occurrence are the same, so the root's header is not written twice.
    // The colon and the type keep scene_2 from matching.
    EXPECT_EQ(text.rfind("scene is Physics3D.System:"), text.find("scene is Physics3D.System:"));
    EXPECT_GT(text.find("scene is Physics3D.System:"), text.find("box_box is")) << "the root comes last";

    // The fourth argument leaves the kinematics out. The inertia tensor then follows the UUID line
    // directly, which the second check below reads as one continuous fragment.
    std::string discarded = KynToQuarnMapper(nullptr, KynToQuarnTrimeshMode::INLINE, 6, true).assemblyToQuarn(assembly);
    EXPECT_EQ(count(discarded, "kinematics:"), 0u);
    EXPECT_NE(discarded.find(".uuid: \"" + first->getUuid().str() + "\"\n    inertia.tensor.e00:"), std::string::npos);
}

TEST(KynToQuarnExport, GeometriesKeepTheirOwnNamesAndTheShapesOfAContainerAreNumbered)
{
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    ref_ptr<kyn::RigidBody> wheel = new kyn::RigidBody("wheel");
    // A geometry with several shapes gives one model for each shape, numbered from 0: rim_0 and
    // rim_1. The tire has a single shape and keeps its plain name.
    ref_ptr<kynCollide::Geometry> rim = new kynCollide::Geometry;
    rim->setName("rim");
    rim->add(new kynCollide::Box(kyn::Vec3(1, 1, 1)));
    rim->add(new kynCollide::Box(kyn::Vec3(1, 1, 1)), kyn::AffineMatrix4x4::translate(kyn::Vec3(0, 0, 1)));
    // The flag is set once on the geometry but has to appear in the model of each of its shapes,
    // hence the count of 2 below.
    rim->setEnableCollisions(false);
    ref_ptr<kynCollide::Geometry> tire = new kynCollide::Geometry(new kynCollide::Cylinder(0.5, 0.2));
    tire->setName("tire");
    tire->setLocalTransform(kyn::AffineMatrix4x4::translate(kyn::Vec3(1, 0, 0)));
    // An empty object is enough here, since its presence alone is what makes the export write
    // tire_visual beside the tire.
    tire->getShapes()[0]->setRenderData(new kyn::Referenced);
    wheel->add(rim.get());
    wheel->add(tire.get());
    assembly->add(wheel.get());

    KynToQuarnMapper m = inlineMapper();
    std::string text = m.assemblyToQuarn(assembly);
    // The first four headers are models; the indented ones are the members by which the body
    // refers to them under the same names.
    for (const char* header : {"rim_0 is Physics3D.Charges.Box:", "rim_1 is Physics3D.Charges.Box:",
                               "tire is Physics3D.Charges.Cylinder:", "tire_visual is Visuals.Geometries.Geometry:",
                               "    rim_0 is rim_0\n", "    tire is tire\n", "    tire_visual is tire_visual\n"})
        EXPECT_NE(text.find(header), std::string::npos) << header << "\n" << text;
    EXPECT_EQ(count(text, "enable_collisions: false"), 2u);
    // The second shape's own offset of 1 along z must reach its model, because the rim has no
    // model of its own that could carry a transform.
    EXPECT_NE(text.find("rim_1 is Physics3D.Charges.Box:\n    local_transform.position.x: 0.000000\n"
                        "    local_transform.position.y: 0.000000\n    local_transform.position.z: 1.000000\n"),
              std::string::npos);
    EXPECT_NE(text.find("    radius: 0.500000\n    height: 0.200000\n"), std::string::npos);
    // After an export the mapper can be asked where a shape went. The path starts at the body and
    // leaves out the root's name.
    EXPECT_EQ(m.getShapeIdentifiers().at(tire->getShapes()[0].get()), "wheel.tire");
    // The rim was split into two models, so it has two paths under the same key.
    EXPECT_EQ(m.getGeometryPaths().count(rim), 2u);
}

// A friction model may point to a frame. The test checks how such a frame is traced back to its
// geometry, and from there to the path the export gave that geometry.
TEST(KynToQuarnExport, FrictionReferenceFramesNameTheirGeometry)
{
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly, sub = new kynSDK::Assembly;
    ref_ptr<kyn::RigidBody> body = new kyn::RigidBody("belt");
    ref_ptr<kynCollide::Geometry> surface = new kynCollide::Geometry;
    surface->setName("surface");
    // acos(-1) is pi, so this turns the shape by 90 degrees about z inside its geometry. A
    // direction along x given for the geometry must therefore come out along y.
    surface->add(new kynCollide::Box(kyn::Vec3(1, 1, 1)),
                 kyn::AffineMatrix4x4::rotate(kyn::Quat(std::acos(-1.0) / 2, kyn::Vec3(0, 0, 1))));
    body->add(surface.get());
    assembly->add(body.get());
    // A height field, which the export leaves out.
    ref_ptr<kynCollide::Geometry> deep = new kynCollide::Geometry(new kynCollide::HeightField(3, 2, 0.5, -1));
    sub->add(deep.get());
    assembly->add(sub.get());

    KynToQuarnMapper::FrameGeometryMap map;
    // The map is filled from the scene alone and needs no export. It holds both geometries, also
    // the one that the export will not write.
    KynToQuarnMapper::appendAssemblyFrameGeometryMap(assembly, map);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(deep->getFrame()), deep.get()) << "sub-assemblies too";

    KynToQuarnMapper m = inlineMapper();
    // The export is run for the geometry paths the mapper records, which the lookups below depend
    // on; the returned document itself is not used.
    m.assemblyToDocument(assembly)->unbind();
    std::vector<std::shared_ptr<Quarn::VarAssignment>> members;
    // The direction is both input and output: it is turned in place when the lookup succeeds and
    // has to stay as it was when it fails.
    kyn::Vec3 direction(1, 0, 0);
    ref_ptr<kyn::Frame> elsewhere = new kyn::Frame;
    // A frame that belongs to no geometry in the map makes the lookup return false.
    EXPECT_FALSE(m.appendReferenceGeometryIdentifierAndRotatePrimaryDirection(members, map, elsewhere.get(), direction));
    EXPECT_FALSE(m.appendReferenceGeometryIdentifierAndRotatePrimaryDirection(members, map, deep->getFrame(), direction))
        << "a geometry the export did not write";
    // Neither failed call may leave anything behind, so the caller can go on with the same list
    // and direction.
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(direction, kyn::Vec3(1, 0, 0));
    ASSERT_TRUE(m.appendReferenceGeometryIdentifierAndRotatePrimaryDirection(members, map, surface->getFrame(), direction));
    // The tolerance is needed because the cosine of the rounded pi/2 is about 6e-17 and not
    // exactly zero.
    EXPECT_NEAR(direction.x(), 0, 1e-15);
    EXPECT_NEAR(direction.y(), 1, 1e-15);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(print(members[0]), "reference_geometry: belt.surface\n");
}

TEST(KynToQuarnExport, MeshesInlineInFilesOrCached)
{
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    ref_ptr<kyn::RigidBody> body = new kyn::RigidBody("body");
    // A single triangle with coordinates of 0 and 1, which survive text and file without rounding,
    // so the vertices can later be compared for equality.
    ref_ptr<kynCollide::Trimesh> mesh =
        kynUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    mesh->setRenderData(new kyn::Referenced);
    ref_ptr<kynCollide::Geometry> geometry = new kynCollide::Geometry(mesh.get());
    geometry->setName("mesh");
    body->add(geometry.get());
    assembly->add(body.get());

    // One decimal keeps the expected vertex list short. Indices are integers and are written
    // without decimals at any precision.
    std::string inlined = inlineMapper(1).assemblyToQuarn(assembly);
    EXPECT_NE(inlined.find("mesh is Physics3D.Charges.TriMesh:"), std::string::npos);
    EXPECT_NE(inlined.find("    indices: [0, 1, 2]\n    vertices: [Math.Vec3.fromXYZ(0.0, 0.0, 0.0), "
                           "Math.Vec3.fromXYZ(1.0, 0.0, 0.0), Math.Vec3.fromXYZ(0.0, 1.0, 0.0)]\n"),
              std::string::npos)
        << inlined;

    // The process id keeps parallel runs apart. The export goes into a folder one level below the
    // one the test owns, so that removing the parent clears everything.
    auto folder = std::filesystem::temp_directory_path() / ("kyn_export_" + std::to_string(::getpid())) / "out";
    std::filesystem::create_directories(folder);
    KynToQuarnMapper relative(folder.string(), true);
    std::string text = relative.assemblyToQuarn(assembly);
    EXPECT_NE(text.find("mesh is Physics3D.Charges.ExternalTriMeshGeometry:"), std::string::npos);
    EXPECT_NE(text.find("    path: @\"mesh.obj\"\n"), std::string::npos) << text;
    // Reading the file back shows that the export wrote the mesh itself and not only its path into
    // the text.
    ref_ptr<kynCollide::Trimesh> back = kynUtil::TrimeshReaderWriter::createTrimesh((folder / "mesh.obj").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getVertices(), mesh->getVertices());
    // With false as the second argument the path is written in full and as an ordinary string,
    // without the @ that marks the relative one.
    std::string absolute = KynToQuarnMapper(folder.string(), false).assemblyToQuarn(assembly);
    EXPECT_NE(absolute.find("    path: \"" + std::filesystem::absolute(folder / "mesh.obj").string() + "\"\n"),
              std::string::npos);

    // A name that would lead out of the folder stays a file name inside it.
    geometry->setName("../../escape");
    KynToQuarnMapper(folder.string(), true).assemblyToQuarn(assembly);
    EXPECT_TRUE(std::filesystem::exists(folder / "_escape.obj"));
    std::filesystem::remove_all(folder.parent_path());
    // The name was changed for the file name check and is set back because the checks below look
    // for mesh and mesh_visual.
    geometry->setName("mesh");

    // This mode with the last argument set gives the mesh a new UUID, so the export changes the
    // scene object. The old one is saved before the run, and the new one can only be read after
    // it.
    const kyn::Uuid before = mesh->getUuid();
    std::string cached = KynToQuarnMapper(nullptr, KynToQuarnTrimeshMode::CACHED, 6, false, true).assemblyToQuarn(assembly);
    const std::string fresh = mesh->getUuid().str();
    EXPECT_NE(mesh->getUuid(), before);
    EXPECT_NE(cached.find("mesh is Physics3D.Charges.ContactGeometry:\n    .uuid: \"" + fresh + "\"\n"),
              std::string::npos)
        << cached;
    // The collision model and the visual one carry the same UUID, that of the one mesh they were
    // both made from.
    EXPECT_NE(cached.find("mesh_visual is Visuals.Geometries.Geometry:\n    .uuid: \"" + fresh + "\"\n"),
              std::string::npos);
    EXPECT_EQ(cached.find("indices"), std::string::npos);
}

// A round trip: a scene with many kinds of content is exported, the text is loaded into a new
// simulation, and values are compared on the evaluated model and on the mapped bodies.
TEST(KynToQuarnExport, ExportedTextLoadsWithoutErrors)
{
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    assembly->setName("scene.v2");
    ref_ptr<kyn::RigidBody> body = new kyn::RigidBody("cart");
    body->getFrame()->setLocalTranslate(kyn::Vec3(0.1, 0.2, 0.3));
    ref_ptr<kynCollide::Geometry> hull = new kynCollide::Geometry;
    hull->setName("hull");
    // The third half extent of 0.125 comes back as a size.z of 0.25 under hull_0, the first of the
    // hull's four shapes.
    hull->add(new kynCollide::Box(kyn::Vec3(0.5, 0.25, 0.125)));
    hull->add(new kynCollide::Sphere(0.2), kyn::AffineMatrix4x4::translate(kyn::Vec3(0, 0, 1)));
    hull->add(new kynCollide::Cylinder(0.1, 0.3));
    hull->add(new kynCollide::Capsule(0.1, 0.3));
    hull->getShapes()[0]->setRenderData(new kyn::Referenced);
    hull->setEnableCollisions(false);
    body->add(hull.get());
    ref_ptr<kynCollide::Trimesh> mesh =
        kynUtil::TrimeshReaderWriter::createTrimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    body->add(new kynCollide::Geometry(mesh.get()));
    assembly->add(body.get());
    // This name equals the assembly's, dot included. The root turns it into scene_v2, while the
    // body is found as v2, so the two do not collide.
    ref_ptr<kyn::RigidBody> ground = new kyn::RigidBody("scene.v2");
    ground->setMotionControl(kyn::RigidBody::STATIC);
    assembly->add(ground.get());
    ref_ptr<kyn::RigidBody> unnamed = new kyn::RigidBody;
    assembly->add(unnamed.get());
    // Bodies without geometries carry their mass and inertia themselves.
    for (kyn::RigidBody* b : {ground.get(), unnamed.get()}) {
        b->getMassProperties()->setAutoGenerateMask(0);
        b->getMassProperties()->setMass(3);
        b->getMassProperties()->setInertiaTensor(kyn::SPDMatrix3x3(kyn::Vec3(1, 2, 3)));
    }
    // This geometry belongs to no body and hangs directly in the assembly.
    assembly->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(5, 5, 0.1))));
    // An infinite mass is written as the Math bundle's infinity and loads back as one.
    ref_ptr<kyn::RigidBody> anchor = new kyn::RigidBody("anchor");
    anchor->getMassProperties()->setAutoGenerateMask(0);
    anchor->getMassProperties()->setMass(kInf);
    // The tensor stays finite, so the infinite mass is the only infinity written for this body.
    anchor->getMassProperties()->setInertiaTensor(kyn::SPDMatrix3x3(kyn::Vec3(1, 1, 1)));
    assembly->add(anchor.get());

    const std::string text = inlineMapper().assemblyToQuarn(assembly);
    EXPECT_NE(text.find("    inertia.mass: Math.INF\n"), std::string::npos) << text;
    ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // The result is filled inside the lambda but read after it, so it has to be declared outside
    // and start empty.
    std::optional<Result> result;
    Testing::printedBy([&] { result = load_quarn_string(simulation.get(), text, Testing::standardBundles()); });
    EXPECT_THAT(Testing::lines(result->errors()), ::testing::IsEmpty()) << text;
    // The model evaluated as written: the body where it stood, its geometry's size.
    auto root = result->quarn_object();
    ASSERT_TRUE(root);
    // Exact equality is right here: a number is written in fixed form only if that reads back as
    // the same double, so 0.200000 gives 0.2 again.
    EXPECT_EQ(root->getNumber("cart.kinematics.local_transform.position.y"), 0.2);
    EXPECT_EQ(root->getNumber("cart.hull_0.size.z"), 0.25);
    EXPECT_FALSE(root->getBool("cart.hull_0.enable_collisions"));
    EXPECT_EQ(root->getNumber("anchor.inertia.mass"), kInf);
    ASSERT_TRUE(result->assembly());
    // Bodies are looked up by their full path, which starts with the root's name after its dot was
    // replaced.
    kyn::RigidBody* mappedAnchor = result->assembly()->getRigidBody("scene_v2.anchor");
    ASSERT_TRUE(mappedAnchor);
    EXPECT_EQ(mappedAnchor->getMassProperties()->getMass(), kInf);
    // The body named "scene.v2" is written under its own name.
    EXPECT_TRUE(root->getObject("v2"));
}

// The scene goes through a file this time: it is written to disk, and a small model imports it
// under a name of its own. Bodies, shapes and the hinge must then be found under that name.
TEST(KynToQuarnExport, AModelImportingASceneFileMapsItsBodies)
{
    ref_ptr<kynSDK::Simulation> source = new kynSDK::Simulation;
    ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    ref_ptr<kyn::RigidBody> box = new kyn::RigidBody("box");
    box->getFrame()->setLocalTranslate(kyn::Vec3(0.25, -1.5, 2));
    box->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(0.5, 0.5, 0.5))));
    assembly->add(box.get());
    ref_ptr<kyn::RigidBody> ball = new kyn::RigidBody("ball");
    ball->add(new kynCollide::Geometry(new kynCollide::Sphere(0.3)));
    assembly->add(ball.get());
    // A sub-assembly's body, placed with it, and a hinge from it to the box.
    ref_ptr<kynSDK::Assembly> sub = new kynSDK::Assembly;
    // The arm stands at x 1 inside a sub-assembly that is raised by 1, so its world position is
    // (1, 0, 1). An import that forgot the sub-assembly's frame would place it 1 too low.
    sub->getFrame()->setLocalTranslate(kyn::Vec3(0, 0, 1));
    ref_ptr<kyn::RigidBody> arm = new kyn::RigidBody("arm");
    arm->getFrame()->setLocalTranslate(kyn::Vec3(1, 0, 0));
    // Four vertices and four triangles make a closed tetrahedron.
    arm->add(new kynCollide::Geometry(kynUtil::TrimeshReaderWriter::createTrimesh(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3}).get()));
    sub->add(arm.get());
    assembly->add(sub.get());
    ref_ptr<kyn::Frame> onBox = new kyn::Frame;
    // The box has a half extent of 0.5, so the hinge is attached at the middle of its top face.
    onBox->setLocalTranslate(kyn::Vec3(0, 0, 0.5));
    ref_ptr<kyn::Hinge> hinge = new kyn::Hinge(box.get(), onBox.get(), arm.get(), nullptr);
    hinge->setName("hinge");
    hinge->getRange1D()->setEnable(true);
    hinge->getRange1D()->setRange(-0.5, 0.5);
    assembly->add(hinge.get());
    const auto dir = std::filesystem::temp_directory_path() / ("kyn_scene_import_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "scene.kyn").string();
    // Without the file the import below would have nothing to read, so the test stops here if
    // writing fails.
    ASSERT_TRUE(kynIO::writeFile(path, source.get(), assembly.get()));

    ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
    // The file is imported as Scene and used for the member scene of Top, so everything in it is
    // found under Top.scene.
    const std::string text = "import \"" + path + "\" as Scene\n\nTop is Physics3D.System:\n    scene is Scene\n";
    Testing::printedBy([&] { result = load_quarn_string(simulation.get(), text, Testing::standardBundles()); });
    // The file is needed only during the load. Removing it before the checks means that a failed
    // ASSERT below leaves nothing behind.
    std::filesystem::remove_all(dir);
    EXPECT_THAT(Testing::lines(result->errors()), ::testing::IsEmpty());
    ASSERT_TRUE(result->assembly());
    kyn::RigidBody* mapped = result->assembly()->getRigidBody("Top.scene.box");
    ASSERT_TRUE(mapped);
    EXPECT_NEAR((mapped->getPosition() - box->getPosition()).length(), 0, 1e-9);
    EXPECT_TRUE(result->assembly()->getRigidBody("Top.scene.ball"));
    // The count is asserted first because the next line reads the element at index 0.
    ASSERT_EQ(mapped->getGeometries().size(), 1u);
    auto* shape = dynamic_cast<kynCollide::Box*>(mapped->getGeometries()[0]->getShape());
    ASSERT_TRUE(shape) << "the cached box";
    EXPECT_EQ(shape->getHalfExtents(), kyn::Vec3(0.5, 0.5, 0.5));

    // The arm is found directly under the scene: the sub-assembly adds no level to the path, only
    // its transform.
    kyn::RigidBody* mappedArm = result->assembly()->getRigidBody("Top.scene.arm");
    ASSERT_TRUE(mappedArm);
    EXPECT_NEAR((mappedArm->getPosition() - arm->getPosition()).length(), 0, 1e-9) << "placed with its assembly";
    ASSERT_EQ(mappedArm->getGeometries().size(), 1u);
    EXPECT_TRUE(dynamic_cast<kynCollide::Trimesh*>(mappedArm->getGeometries()[0]->getShape())) << "the cached mesh";
    auto* mappedHinge = dynamic_cast<kyn::Hinge*>(result->assembly()->getConstraint("Top.scene.hinge"));
    ASSERT_TRUE(mappedHinge);
    // The order of the bodies counts as well: the box was given first and the arm second, and
    // swapping them would reverse the sense of the joint.
    EXPECT_EQ(mappedHinge->getBodyAt(0), mapped);
    EXPECT_EQ(mappedHinge->getBodyAt(1), mappedArm);
    EXPECT_TRUE(mappedHinge->getRange1D()->getEnable());
    EXPECT_NEAR(mappedHinge->getRange1D()->getRange().lower(), -0.5, 1e-9);
    // The attachment frame on the box came back where it was.
    EXPECT_NEAR((mappedHinge->getAttachmentPair()->getAttachment(0)->getFrame()->getTranslate() -
                 hinge->getAttachmentPair()->getAttachment(0)->getFrame()->getTranslate())
                    .length(),
                0, 1e-9);
}

}  // namespace
}  // namespace kyn_to_quarn_mapper_test
