// The mapper's driver: what each kind of root object becomes, and its tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/System.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace quarn_to_kyn_mapper_test {
namespace {

using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using Quarn::Testing::LogCapture;

// Maps models through one inherited mapper and checks both the assembly that mapObject returns and
// what the mapper keeps afterwards: its error list, power line, and tables of assemblies and
// frames. Apart from the test of a fresh mapper, each test builds a root object, calls mapObject
// once per root and then reads these results, since the tables are filled by that call. An
// unusable root is told apart by where it is reported: a missing model goes to the debug log,
// while a wrong kind of model or a layer that is shut down goes to the error reporter.
class QuarnKynMapObjectTest : public MapperTest {
protected:
    // The names of the assembly's sub-assemblies, in order.
    static std::vector<std::string> partNames(const kynSDK::Assembly& assembly) {
        // Only direct children are listed. A deeper level needs another call on the child, as the
        // nesting test does with its middle assembly.
        std::vector<std::string> names;
        for (const auto& part : assembly.getAssemblies()) {
            names.push_back(part->getName().str());
        }
        return names;
    }
};

TEST_F(QuarnKynMapObjectTest, ObjectsWithoutModelMapToThePowerLineAlone) {
    // An object without a model and a null pointer take the same path. Both rounds share one
    // mapper, so the second also shows that nothing from the first mapping piles up in the new
    // assembly.
    for (const auto& root : {std::make_shared<Quarn::Core::Object>(), std::shared_ptr<Quarn::Core::Object>()}) {
        // Made anew in each round and before mapObject, so that the match below sees exactly the
        // one line of this mapping.
        LogCapture log;
        const auto assembly = mapper.mapObject(root);
        ASSERT_TRUE(assembly.valid());
        EXPECT_THAT(partNames(*assembly), ElementsAre("QuarnPowerLine"));
        // The same object, not merely one with the same name: the mapper keeps a handle to the
        // power line it put into the assembly.
        EXPECT_EQ(assembly->getAssemblies()[0].get(), mapper.getPowerLine().get());
        EXPECT_TRUE(assembly->getRigidBodies().empty());
        // Only at debug level: a user never sees an address.
        EXPECT_THAT(log.texts(spdlog::level::debug), ElementsAre(MatchesRegex("Runtime Object (0x[0-9a-f]+|0x0) was missing type")));
        EXPECT_THAT(log.texts(spdlog::level::err), ::testing::IsEmpty());
    }
    // A missing model is not an error, so the reporter stays empty after both rounds.
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
}

TEST_F(QuarnKynMapObjectTest, AModelThatIsNeitherBodyNorSystemIsErrorOneAtItsName) {
    const auto root = evaluate("\nThing:\n    x is Real: 1\n");
    const auto assembly = mapper.mapObject(root);
    EXPECT_THAT(lines(mapper.getErrorReporter()->getErrors()),
                ElementsAre("mapped.quarn:2:1 Expected Model to inherit one of Body, Geometry or System"));
    // The error does not stop the mapping from returning an assembly; it holds the power line,
    // just as for an object without a model.
    EXPECT_THAT(partNames(*assembly), ElementsAre("QuarnPowerLine"));
}

TEST_F(QuarnKynMapObjectTest, AfterShutdownOnlyErrorThreeIsReported) {
    const auto root = evaluate(kTwoSystems);
    // The model has to be evaluated before this object is made, and the object has to live until
    // the last check, because its scope is the time the layer is down.
    const LayerShutDown down;
    const auto assembly = mapper.mapObject(root);
    ASSERT_TRUE(assembly.valid());
    // Not even the power line is added here, unlike in the other cases where the root cannot be
    // mapped.
    EXPECT_TRUE(assembly->getAssemblies().empty());
    EXPECT_TRUE(mapper.getAssemblies().empty()) << "nothing of the model was read";
    const auto errors = mapper.getErrorReporter()->getErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->getErrorCode(), KynNotInitialized);
    // The failure belongs to no place in the model, so line and column are 0 rather than those of
    // the root.
    EXPECT_EQ(errors[0]->getLine(), 0u);
    EXPECT_EQ(errors[0]->getColumn(), 0u);
    EXPECT_EQ(errors[0]->getSourceId(), "");
}

TEST_F(QuarnKynMapObjectTest, SystemsBecomeNestedPlacedAssemblies) {
    const auto root = evaluate(
        "Leaf is Physics3D.System:\n"
        "    local_transform.rotation: Math.Quat.fromXYZW(0, 0, 0.6, 0.8)\n"
        "\n"
        "Middle is Physics3D.System:\n"
        "    local_transform.position: Math.Vec3.fromXYZ(1, 2, 3)\n"
        "    leaf is Leaf\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    middle is Middle\n");
    const auto assembly = mapper.mapObject(root);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());

    // The assembly table is keyed by the model's system, so the root has to be cast to that type
    // before it can be looked up.
    const auto system = std::dynamic_pointer_cast<Quarn::Physics3D::System>(root);
    ASSERT_NE(mapper.getAssemblies().find(system), nullptr);
    EXPECT_EQ(mapper.getAssemblies().find(system)->get(), assembly.get());
    // Top, middle and leaf give three entries in each table. The power line is an assembly too but
    // is not counted, as it comes from no system.
    EXPECT_EQ(mapper.getAssemblies().size(), 3u);
    EXPECT_EQ(mapper.getFrames().size(), 3u);

    // Names are full paths from the root. The power line follows the mapped systems and is added
    // to the root alone: the list for middle below has none.
    EXPECT_THAT(partNames(*assembly), ElementsAre("Top.middle", "QuarnPowerLine"));
    const auto& middle = assembly->getAssemblies()[0];
    EXPECT_EQ(middle->getFrame()->getLocalTranslate(), kyn::Vec3(1, 2, 3));
    EXPECT_THAT(partNames(*middle), ElementsAre("Top.middle.leaf"));
    const auto& leaf = middle->getAssemblies()[0];
    EXPECT_EQ(leaf->getFrame()->getLocalRotate(), kyn::Quat(0, 0, 0.6, 0.8));
    // Frames are relative to the parent: middle's offset of (1, 2, 3) does not show up in the
    // leaf's own translation.
    EXPECT_EQ(leaf->getFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 0));
    EXPECT_EQ(mapper.getFrames().at(2).second.get(), leaf->getFrame());
}

TEST_F(QuarnKynMapObjectTest, MembersWhoseMappingIsMissingAreSkippedWithADebugLine) {
    const auto root = evaluate(
        "Top is Physics3D.System:\n"
        "    joint is Physics1D.Interactions.Mate\n");
    // Capturing starts after the evaluation, so only lines written while mapping are searched.
    // Other debug lines may be among them, hence Contains.
    LogCapture log;
    const auto assembly = mapper.mapObject(root);
    EXPECT_THAT(log.texts(spdlog::level::debug), ::testing::Contains("Not mapped yet: interaction Top.joint of system Top"));
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
}

TEST_F(QuarnKynMapObjectTest, ANewMapperHoldsNothingAndLooksUpNothing) {
    EXPECT_EQ(mapper.getPowerLine(), nullptr);
    EXPECT_EQ(mapper.getSimulation(), simulation.get());
    EXPECT_EQ(mapper.getKynCache(), nullptr);
    EXPECT_TRUE(mapper.getTracks().empty());
    EXPECT_TRUE(mapper.getEventListeners().empty());
    // Lookups answer null both for a null key and, on the next line, for a body that was never
    // mapped, so callers can test the result instead of checking first.
    EXPECT_EQ(mapper.lookupKynRigidBody(nullptr), nullptr);
    EXPECT_EQ(mapper.lookupKynRigidBody(std::make_shared<Quarn::Physics3D::Bodies::RigidBody>()), nullptr);
    EXPECT_EQ(mapper.getKynTerrainFor(nullptr), nullptr);
    // A null reporter is replaced by one of the mapper's own.
    QuarnToKynMapper withoutReporter(simulation, "m", nullptr, "", nullptr);
    EXPECT_NE(withoutReporter.getErrorReporter(), nullptr);
}

}  // namespace
}  // namespace quarn_to_kyn_mapper_test
}  // namespace QuarnKyn
