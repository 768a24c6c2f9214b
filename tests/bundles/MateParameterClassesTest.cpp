// The generated classes of the Physics3D mate parameter models (damping, deformation,
// breakableness, slack) against their class tables: type names, entries and object fields of
// fresh objects, every member through setDynamic, the narrowing of the variants, names a class
// lacks, the visits of triggerOnInit, callDynamic, and evaluation with the bundle defaults.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "MateParametersTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Physics/Interactions/Breakableness/DefaultBreakableness.h"
#include "bundles/Physics/Interactions/Breakableness/LimitStressBreakableness.h"
#include "bundles/Physics/Interactions/Breakableness/Unbreakable.h"
#include "bundles/Physics/Interactions/Damping/ConstraintRelaxationTimeDamping.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Damping/MechanicalDamping.h"
#include "bundles/Physics/Interactions/Deformation/DefaultDeformation.h"
#include "bundles/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "bundles/Physics/Interactions/Deformation/ElastoPlasticDeformation.h"
#include "bundles/Physics/Interactions/Deformation/RigidDeformation.h"
#include "bundles/Physics/Interactions/Slack/ConstantAngleSlack.h"
#include "bundles/Physics/Interactions/Slack/ConstantDistanceSlack.h"
#include "bundles/Physics3D/Interactions/Breakableness/CylindricalLimitStressBreakablenessBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/DefaultCylindricalBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/DefaultHingeBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/DefaultLockBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/DefaultMateBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/DefaultPrismaticBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/HingeLimitStressBreakablenessBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/LockLimitStressBreakableness.h"
#include "bundles/Physics3D/Interactions/Breakableness/PrismaticLimitStressBreakablenessBreakableness.h"
#include "bundles/Physics3D/Interactions/Damping/CylindricalMechanicalDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultCylindricalDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultHingeDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultLockDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultMateDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultPrismaticDamping.h"
#include "bundles/Physics3D/Interactions/Damping/HingeMechanicalDamping.h"
#include "bundles/Physics3D/Interactions/Damping/LockMechanicalDamping.h"
#include "bundles/Physics3D/Interactions/Damping/PrismaticMechanicalDamping.h"
#include "bundles/Physics3D/Interactions/Deformation/CylindricalElasticityDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultCylindricalDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultHingeDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultLockDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultMateDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultPrismaticDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/HingeElasticityDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/LockElasticityDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/PrismaticElasticityDeformation.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantCylindricalSlack.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantHingeSlack.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantLockSlack.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantPrismaticSlack.h"
#include "bundles/Physics3D/Interactions/Slack/DefaultMateSlack.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Interactions {
namespace {

namespace fs = std::filesystem;
namespace P = Quarn::Physics::Interactions;
using namespace Testing::MateParameters;
using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::objectFields;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// "Physics.Interactions.Damping.MechanicalDamping" -> "Physics::Interactions::Damping::MechanicalDamping"
std::string keyOf(const std::string& modelName) {
    // Borrows classKey() from a temporary row with an empty member name, so keys made here follow
    // the same conversion as the keys of the table's own members.
    return MemberRow{"", modelName}.classKey();
}

// Hands back a reference, which the tests keep for the length of a loop body, so the row must live
// in the table and not in a temporary.
const ClassRow& row(const std::string& key) {
    return mateParameterRow(key);
}

bool isVariant(const ClassRow& row) {
    // One narrowed member is enough to make a class a variant. A row without members gives false,
    // because any_of over an empty range is false.
    return std::any_of(row.members.begin(), row.members.end(), [](const MemberRow& m) { return m.narrowed; });
}

// The per-axis members the class declares, in declaration order.
std::vector<std::string> declaredAxes(const ClassRow& row) {
    // Reads row.members and not membersOf(row), because the visit order depends on what the class
    // itself declares. Real members such as a default value are left out, as they hold no object
    // that could be visited.
    std::vector<std::string> axes;
    for (const auto& member : row.members) {
        if (member.isObject()) {
            axes.push_back(member.name);
        }
    }
    return axes;
}

// --- probes ------------------------------------------------------------------------------------

std::vector<std::string>& calls() {
    // A function-local static gives all probes one log, so the relative order of calls on
    // different objects can be compared. It outlives a single test, so a test has to clear it just
    // before the call it measures.
    static std::vector<std::string> log;
    return log;
}

// A bundle class that records its triggerOnInit and onInit calls under a tag.
template <typename Base>
class Probe : public Base {
public:
    // The tag is the probe's identity in the log. Two probes of the same class stay
    // distinguishable only if their tags differ.
    explicit Probe(std::string tag) : tag_(std::move(tag)) {}
    void triggerOnInit() override {
        // Logged before the base runs, so the model's own visit line comes ahead of the lines of
        // the settings that the base implementation goes on to visit.
        calls().push_back("visit " + tag_);
        Base::triggerOnInit();
    }
    // Replaces the base onInit without calling it. The log therefore shows when initialisation was
    // requested, and whatever the bundle class does in its own onInit does not run in a probe.
    void onInit() override { calls().push_back("init " + tag_); }

private:
    std::string tag_;
};

using ProbeMaker = std::shared_ptr<Object> (*)(std::string);

// Returning the Object base pointer gives all instantiations one signature, which is what lets
// their addresses sit side by side as ProbeMaker values in the maps below.
template <typename T>
std::shared_ptr<Object> probe(std::string tag) {
    return std::make_shared<Probe<T>>(std::move(tag));
}

// Probes of the Physics setting classes, by factory key.
std::shared_ptr<Object> settingProbe(const std::string& key, const std::string& tag) {
    // Built once, on the first call. The keys must match what classKey() yields for the members of
    // the class tables, since the tests look probes up by that key.
    static const std::map<std::string, ProbeMaker> makers = {
        {"Physics::Interactions::Damping::DefaultDamping", &probe<P::Damping::DefaultDamping>},
        {"Physics::Interactions::Damping::MechanicalDamping", &probe<P::Damping::MechanicalDamping>},
        {"Physics::Interactions::Damping::ConstraintRelaxationTimeDamping",
         &probe<P::Damping::ConstraintRelaxationTimeDamping>},
        {"Physics::Interactions::Deformation::DefaultDeformation", &probe<P::Deformation::DefaultDeformation>},
        {"Physics::Interactions::Deformation::ElasticDeformation", &probe<P::Deformation::ElasticDeformation>},
        {"Physics::Interactions::Deformation::ElastoPlasticDeformation",
         &probe<P::Deformation::ElastoPlasticDeformation>},
        {"Physics::Interactions::Deformation::RigidDeformation", &probe<P::Deformation::RigidDeformation>},
        {"Physics::Interactions::Breakableness::DefaultBreakableness",
         &probe<P::Breakableness::DefaultBreakableness>},
        {"Physics::Interactions::Breakableness::LimitStressBreakableness",
         &probe<P::Breakableness::LimitStressBreakableness>},
        {"Physics::Interactions::Breakableness::Unbreakable", &probe<P::Breakableness::Unbreakable>},
        {"Physics::Interactions::Slack::ConstantDistanceSlack", &probe<P::Slack::ConstantDistanceSlack>},
        {"Physics::Interactions::Slack::ConstantAngleSlack", &probe<P::Slack::ConstantAngleSlack>},
    };
    // at() throws std::out_of_range for a key that has no entry, so a setting class added to the
    // tables but not to this map fails the test that asks for it instead of yielding a null probe.
    return makers.at(key)(tag);
}

// Probes of the 32 classes, by factory key.
std::shared_ptr<Object> modelProbe(const std::string& key, const std::string& tag) {
    // One entry for each row of mateParameterClasses(): nine each for damping, deformation and
    // breakableness and five for slack. A new table row needs an entry here too, because the
    // initialisation test asks for a probe of every row.
    static const std::map<std::string, ProbeMaker> makers = {
        {"Physics3D::Interactions::Damping::DefaultMateDamping", &probe<Damping::DefaultMateDamping>},
        {"Physics3D::Interactions::Damping::DefaultHingeDamping", &probe<Damping::DefaultHingeDamping>},
        {"Physics3D::Interactions::Damping::DefaultPrismaticDamping", &probe<Damping::DefaultPrismaticDamping>},
        {"Physics3D::Interactions::Damping::DefaultLockDamping", &probe<Damping::DefaultLockDamping>},
        {"Physics3D::Interactions::Damping::DefaultCylindricalDamping", &probe<Damping::DefaultCylindricalDamping>},
        {"Physics3D::Interactions::Damping::HingeMechanicalDamping", &probe<Damping::HingeMechanicalDamping>},
        {"Physics3D::Interactions::Damping::PrismaticMechanicalDamping", &probe<Damping::PrismaticMechanicalDamping>},
        {"Physics3D::Interactions::Damping::LockMechanicalDamping", &probe<Damping::LockMechanicalDamping>},
        {"Physics3D::Interactions::Damping::CylindricalMechanicalDamping",
         &probe<Damping::CylindricalMechanicalDamping>},
        {"Physics3D::Interactions::Deformation::DefaultMateDeformation", &probe<Deformation::DefaultMateDeformation>},
        {"Physics3D::Interactions::Deformation::DefaultHingeDeformation",
         &probe<Deformation::DefaultHingeDeformation>},
        {"Physics3D::Interactions::Deformation::DefaultPrismaticDeformation",
         &probe<Deformation::DefaultPrismaticDeformation>},
        {"Physics3D::Interactions::Deformation::DefaultLockDeformation", &probe<Deformation::DefaultLockDeformation>},
        {"Physics3D::Interactions::Deformation::DefaultCylindricalDeformation",
         &probe<Deformation::DefaultCylindricalDeformation>},
        {"Physics3D::Interactions::Deformation::HingeElasticityDeformation",
         &probe<Deformation::HingeElasticityDeformation>},
        {"Physics3D::Interactions::Deformation::PrismaticElasticityDeformation",
         &probe<Deformation::PrismaticElasticityDeformation>},
        {"Physics3D::Interactions::Deformation::LockElasticityDeformation",
         &probe<Deformation::LockElasticityDeformation>},
        {"Physics3D::Interactions::Deformation::CylindricalElasticityDeformation",
         &probe<Deformation::CylindricalElasticityDeformation>},
        {"Physics3D::Interactions::Breakableness::DefaultMateBreakableness",
         &probe<Breakableness::DefaultMateBreakableness>},
        {"Physics3D::Interactions::Breakableness::DefaultHingeBreakableness",
         &probe<Breakableness::DefaultHingeBreakableness>},
        {"Physics3D::Interactions::Breakableness::DefaultPrismaticBreakableness",
         &probe<Breakableness::DefaultPrismaticBreakableness>},
        {"Physics3D::Interactions::Breakableness::DefaultLockBreakableness",
         &probe<Breakableness::DefaultLockBreakableness>},
        {"Physics3D::Interactions::Breakableness::DefaultCylindricalBreakableness",
         &probe<Breakableness::DefaultCylindricalBreakableness>},
        {"Physics3D::Interactions::Breakableness::HingeLimitStressBreakablenessBreakableness",
         &probe<Breakableness::HingeLimitStressBreakablenessBreakableness>},
        {"Physics3D::Interactions::Breakableness::PrismaticLimitStressBreakablenessBreakableness",
         &probe<Breakableness::PrismaticLimitStressBreakablenessBreakableness>},
        {"Physics3D::Interactions::Breakableness::LockLimitStressBreakableness",
         &probe<Breakableness::LockLimitStressBreakableness>},
        {"Physics3D::Interactions::Breakableness::CylindricalLimitStressBreakablenessBreakableness",
         &probe<Breakableness::CylindricalLimitStressBreakablenessBreakableness>},
        {"Physics3D::Interactions::Slack::DefaultMateSlack", &probe<Slack::DefaultMateSlack>},
        {"Physics3D::Interactions::Slack::ConstantHingeSlack", &probe<Slack::ConstantHingeSlack>},
        {"Physics3D::Interactions::Slack::ConstantLockSlack", &probe<Slack::ConstantLockSlack>},
        {"Physics3D::Interactions::Slack::ConstantPrismaticSlack", &probe<Slack::ConstantPrismaticSlack>},
        {"Physics3D::Interactions::Slack::ConstantCylindricalSlack", &probe<Slack::ConstantCylindricalSlack>},
    };
    // As with the settings, an unknown key throws here and does not return null.
    return makers.at(key)(tag);
}

// --- the class tables ----------------------------------------------------------------------------

TEST(MateParameterClassesTest, TheTablesHoldThirtyTwoClassesAllRegistered) {
    // The fixed count guards the loops of the other tests: with an empty or shortened table they
    // would run fewer rounds and still pass.
    ASSERT_EQ(mateParameterClasses().size(), 32u);
    for (const auto& row : mateParameterClasses()) {
        // A non-fatal check, so one run lists all the classes that cannot be created.
        EXPECT_NE(create(row.key), nullptr) << row.key;
    }
}

TEST(MateParameterClassesTest, FreshObjectsListTheirTypesEntriesAndNullFields) {
    // One plain Object serves all rounds. It is compared by pointer, so the field list must return
    // this very object and not an equal one.
    const auto extra = std::make_shared<Object>();
    for (const auto& row : mateParameterClasses()) {
        SCOPED_TRACE(row.key);
        auto object = create(row.key);
        ASSERT_NE(object, nullptr);
        // The list is compared in order, from the root class down to the class itself.
        EXPECT_EQ(object->getTypeList(), typeNamesOf(row));

        // A name that differs from a member only in case is a dynamic field, listed after them.
        object->setDynamic("Along_main", Any::fromObject(extra));
        // The expectation is derived from the table: an object member starts undefined, a Real
        // member starts at 0.0. Only object members count as object fields, where they show up as
        // null. PrismaticElasticityDeformation, with five axes and default_stiffness, thus gives
        // seven entries and six fields once Along_main is added.
        std::vector<std::pair<std::string, Any>> expectedEntries;
        std::vector<std::shared_ptr<Object>> expectedFields;
        for (const auto& member : membersOf(row)) {
            expectedEntries.emplace_back(member.name, member.isObject() ? Any() : Any(0.0));
            if (member.isObject()) {
                expectedFields.push_back(nullptr);
            }
        }
        expectedEntries.emplace_back("Along_main", Any::fromObject(extra));
        expectedFields.push_back(extra);
        std::vector<std::pair<std::string, Any>> entries;
        object->extractEntriesTo(entries);
        EXPECT_EQ(entries, expectedEntries);
        EXPECT_EQ(objectFields(*object), expectedFields);
    }
}

TEST(MateParameterClassesTest, EntryOrdersPutAxesAlphabeticallyAndTheDefaultMemberLast) {
    // The names are written out by hand here, unlike in the table-driven test above, so a wrong
    // order in the table itself would also be noticed. A lock mate has all six axes.
    const std::string lock = familyKey("Damping", "DefaultLockDamping");
    EXPECT_THAT(entryNames(*create(lock)), ElementsAre("along_cross", "along_main", "along_normal", "around_cross",
                                                       "around_main", "around_normal"));
    // The prismatic variant has no along_main. Its default member comes after the axes although
    // default_stiffness would not sort last by accident of the alphabet alone: the d would place
    // it behind the a names as well, so both rules agree here.
    EXPECT_THAT(entryNames(*create(familyKey("Deformation", "PrismaticElasticityDeformation"))),
                ElementsAre("along_cross", "along_normal", "around_cross", "around_main", "around_normal",
                            "default_stiffness"));
    EXPECT_THAT(entryNames(*create(familyKey("Breakableness", "LockLimitStressBreakableness"))),
                ElementsAre("along_cross", "along_main", "along_normal", "around_cross", "around_main",
                            "around_normal", "default_limit"));
    // The slack models have a single around_all_axes member in place of separate rotation axes,
    // and the hinge keeps along_main, which the cylindrical one below lacks.
    EXPECT_THAT(entryNames(*create(familyKey("Slack", "ConstantHingeSlack"))),
                ElementsAre("along_cross", "along_main", "along_normal", "around_all_axes"));
    EXPECT_THAT(entryNames(*create(familyKey("Slack", "ConstantCylindricalSlack"))),
                ElementsAre("along_cross", "along_normal", "around_all_axes"));
    // Four axes are counted; the Real default member is an entry but not an object field.
    EXPECT_EQ(objectFields(*create(familyKey("Damping", "CylindricalMechanicalDamping"))).size(), 4u);
    // Spells out the full chain once: Object, the mate root of the family, the default model of
    // the mate type, then the variant that derives from it.
    EXPECT_EQ(create(familyKey("Damping", "CylindricalMechanicalDamping"))->getTypeList(),
              (std::vector<std::string>{"Quarn::Core::Object",
                                        "Quarn::Physics3D::Interactions::Damping::DefaultMateDamping",
                                        "Quarn::Physics3D::Interactions::Damping::DefaultCylindricalDamping",
                                        "Quarn::Physics3D::Interactions::Damping::CylindricalMechanicalDamping"}));
}

// Every member of every class: its own kind is stored (an Int in a Real member as a Real), an
// object of its class is stored and one of another class is stored empty; a value of another
// kind is refused with the text of the Any accessor and the member keeps its value.
TEST(MateParameterClassesTest, EveryMemberStoresItsKindAndKeepsItsValueOnAFailure) {
    // A plain Object belongs to none of the setting classes, so it is an object of the right kind
    // but the wrong class for every object member.
    const auto foreign = std::make_shared<Object>();
    for (const auto& row : mateParameterClasses()) {
        for (const auto& member : membersOf(row)) {
            SCOPED_TRACE(row.key + "." + member.name);
            // A new object for each member, so no value set for one member can influence the check
            // of the next.
            auto object = create(row.key);
            auto set = [&](Any value) { object->setDynamic(member.name, std::move(value)); };
            Any kept;
            std::vector<Any> wrong;
            std::string message;
            if (member.isObject()) {
                set(Any::fromObject(foreign));
                // A wrong class is not an error: the call returns normally and leaves the member
                // undefined. A wrong kind, tested further down, throws instead.
                EXPECT_TRUE(object->getDynamic(member.name).isUndefined());
                // Stores a real setting before the failing values are tried. With the member still
                // empty, a failure that wiped it could not be told from one that left it alone.
                kept = Any::fromObject(create(member.classKey()));
                set(kept);
                // The undefined Any is among the refused values, so assigning it is not a way to
                // clear an object member.
                wrong = {Any(1.0), Any::fromString("s"), Any()};
                message = "Any does not represent an Object";
            } else {
                set(Any(3L));
                // The integer 3 must come back as the Real 3.0, since the comparison below is made
                // against a Real.
                kept = Any(3.0);
                // The string "3" is refused although it reads as a number: the member converts
                // integers but does not parse text.
                wrong = {Any::fromString("3"), Any()};
                message = "Any does not represent a Real";
            }
            EXPECT_EQ(object->getDynamic(member.name), kept);
            for (const auto& value : wrong) {
                Testing::expectThrowsMessage([&] { set(value); }, message);
                // Checked after each refused value and not once at the end, so the value that
                // damaged the member would be the one reported.
                EXPECT_EQ(object->getDynamic(member.name), kept);
            }
        }
    }
}

// --- narrowing -----------------------------------------------------------------------------------

// A variant stores only its narrowed setting: a setting of the default models' class empties the
// axis and releases the object held before; the default model of the same mate type keeps it.
TEST(MateParameterClassesTest, VariantAxesKeepOnlyTheNarrowedSettingAndReleaseTheEarlierObject) {
    for (const auto& family : families()) {
        // The index i pairs mateTypes()[i] with family.variants[i], so both lists must keep the
        // same order. If one is reordered, a variant is tested with the axes of another mate type.
        for (size_t i = 0; i < mateTypes().size(); ++i) {
            const auto& type = mateTypes()[i];
            const ClassRow& variantRow = row(familyKey(family.name, family.variants[i]));
            // The default model's name is put together from its parts, for example Default, Hinge
            // and Damping to DefaultHingeDamping.
            const std::string defaultKey = familyKey(family.name, "Default" + type.name + family.name);
            for (size_t a = 0; a < type.axes.size(); ++a) {
                const std::string& axis = type.axes[a];
                SCOPED_TRACE(variantRow.key + "." + axis);
                // The variant is a probe because its triggerOnInit calls are checked further down.
                auto variant = modelProbe(variantRow.key, "variant");
                auto held = create(keyOf(family.narrowedSetting));
                // A weak pointer watches the first setting without keeping it alive. Moving held
                // into the Any in the next statement leaves the variant as its owner, so expiry
                // shows exactly when the variant lets go.
                std::weak_ptr<Object> earlier = held;
                variant->setDynamic(axis, Any::fromObject(std::move(held)));
                // Proves that the setting was stored. Without this the later expired() check would
                // also pass for a variant that never accepted it.
                ASSERT_FALSE(earlier.expired());

                auto refused = settingProbe(keyOf(family.refused), "refused");
                // The Any made here is a temporary, gone at the end of the statement, so it does
                // not add to the use count checked below.
                variant->setDynamic(axis, Any::fromObject(refused));
                EXPECT_TRUE(earlier.expired());
                // A count of one means the local pointer is the sole owner: the variant has not
                // kept the refused setting in some other place. This must come before the default
                // model takes its own reference further down.
                EXPECT_EQ(refused.use_count(), 1);
                EXPECT_TRUE(variant->getDynamic(axis).isUndefined());
                // Builds as many null pointers as the mate type has axes, so the refused setting
                // must not turn up as an additional dynamic field either.
                EXPECT_EQ(objectFields(*variant), std::vector<std::shared_ptr<Object>>(type.axes.size()));
                calls().clear();
                variant->triggerOnInit();
                // If the refused probe were still reachable from the variant, "visit refused"
                // would appear between these two lines.
                EXPECT_THAT(calls(), ElementsAre("visit variant", "init variant"));

                auto defaults = create(defaultKey);
                // The very object the variant turned down is accepted here, which shows that the
                // refusal came from the variant's narrowing and not from the setting.
                defaults->setDynamic(axis, Any::fromObject(refused));
                EXPECT_EQ(defaults->getDynamic(axis), Any::fromObject(refused));

                // The name is empty for a family that has no further class below its narrowed
                // setting; the check is skipped then.
                if (!family.acceptedSubclass.empty()) {
                    auto subclass = create(keyOf(family.acceptedSubclass));
                    // A subclass of the narrowed setting passes, so the test is one of derivation
                    // and not of the exact class. It also shows that an axis emptied by a refusal
                    // can be filled again.
                    variant->setDynamic(axis, Any::fromObject(subclass));
                    EXPECT_EQ(variant->getDynamic(axis), Any::fromObject(subclass));
                }
            }
        }
    }
}

// The typed accessors: the variant's narrow, the default model's return the stored setting as the
// Physics root class; both read the one slot.
TEST(MateParameterClassesTest, BothClassesAccessorsReadTheOneSlot) {
    auto variant = std::make_shared<Damping::HingeMechanicalDamping>();
    // The same object seen through its base type, so the calls on it use the accessor as
    // DefaultHingeDamping declares it, while those on variant use the narrowed one.
    const Damping::DefaultHingeDamping& asDefault = *variant;
    auto mechanical = std::make_shared<P::Damping::MechanicalDamping>();
    variant->setDynamic("along_main", Any::fromObject(mechanical));
    EXPECT_EQ(variant->along_main(), mechanical);
    EXPECT_EQ(asDefault.along_main(), mechanical);
    variant->setDynamic("along_main", Any::fromObject(std::make_shared<P::Damping::ConstraintRelaxationTimeDamping>()));
    EXPECT_EQ(variant->along_main(), nullptr);
    // Null through the base accessor as well, although its type could hold the relaxation setting.
    // So the slot itself was emptied, and the narrowed accessor is not merely hiding a stored
    // object.
    EXPECT_EQ(asDefault.along_main(), nullptr);

    auto defaults = std::make_shared<Damping::DefaultHingeDamping>();
    auto relaxation = std::make_shared<P::Damping::ConstraintRelaxationTimeDamping>();
    defaults->setDynamic("along_main", Any::fromObject(relaxation));
    // The declared type is spelled out in place of auto, so the line compiles only while the
    // accessor's result converts to a pointer to the Physics root class.
    std::shared_ptr<P::Damping::DefaultDamping> stored = defaults->along_main();
    EXPECT_EQ(stored, relaxation);

    auto elasticity = std::make_shared<Deformation::HingeElasticityDeformation>();
    // An elasto-plastic setting is a subclass of the elastic one, so the elasticity variant takes
    // it and returns it as an elastic pointer.
    auto plastic = std::make_shared<P::Deformation::ElastoPlasticDeformation>();
    elasticity->setDynamic("around_cross", Any::fromObject(plastic));
    std::shared_ptr<P::Deformation::ElasticDeformation> elastic = elasticity->around_cross();
    EXPECT_EQ(elastic, plastic);
    // A rigid setting is not elastic. It replaces the plastic one stored before with nothing, as
    // both accessors then confirm.
    elasticity->setDynamic("around_cross", Any::fromObject(std::make_shared<P::Deformation::RigidDeformation>()));
    EXPECT_EQ(elasticity->around_cross(), nullptr);
    EXPECT_EQ(static_cast<const Deformation::DefaultHingeDeformation&>(*elasticity).around_cross(), nullptr);

    auto limits = std::make_shared<Breakableness::LockLimitStressBreakableness>();
    limits->setDynamic("around_main", Any::fromObject(std::make_shared<P::Breakableness::Unbreakable>()));
    EXPECT_EQ(limits->around_main(), nullptr);
    EXPECT_EQ(static_cast<const Breakableness::DefaultLockBreakableness&>(*limits).around_main(), nullptr);
    // An integer goes in and the typed accessor gives a Real, so the conversion also holds outside
    // getDynamic.
    limits->setDynamic("default_limit", Any(2L));
    EXPECT_EQ(limits->default_limit(), 2.0);
}

TEST(MateParameterClassesTest, SlackAxesRefuseTheOtherSettingKind) {
    for (const auto& [name, translations] : slackModels()) {
        SCOPED_TRACE(name);
        auto slack = create(familyKey("Slack", name));
        // The two settings are created once per model and then swapped between the axes, so each
        // of them is seen to be accepted in one place and refused in the other.
        auto distance = create("Physics::Interactions::Slack::ConstantDistanceSlack");
        auto angle = create("Physics::Interactions::Slack::ConstantAngleSlack");
        slack->setDynamic("along_normal", Any::fromObject(distance));
        slack->setDynamic("around_all_axes", Any::fromObject(angle));
        EXPECT_EQ(slack->getDynamic("along_normal"), Any::fromObject(distance));
        EXPECT_EQ(slack->getDynamic("around_all_axes"), Any::fromObject(angle));
        // Both axes are filled at this point. Ending up undefined therefore means that the wrong
        // setting removed the earlier one and did not just fail to replace it.
        slack->setDynamic("along_normal", Any::fromObject(angle));
        slack->setDynamic("around_all_axes", Any::fromObject(distance));
        EXPECT_TRUE(slack->getDynamic("along_normal").isUndefined());
        EXPECT_TRUE(slack->getDynamic("around_all_axes").isUndefined());
    }
    auto hinge = std::make_shared<Slack::ConstantHingeSlack>();
    auto distance = std::make_shared<P::Slack::ConstantDistanceSlack>();
    hinge->setDynamic("along_main", Any::fromObject(distance));
    EXPECT_EQ(hinge->along_main(), distance);
    // Setting along_main leaves the rotation member untouched, so it still reads null.
    EXPECT_EQ(hinge->around_all_axes(), nullptr);
}

// --- names a class lacks -------------------------------------------------------------------------

TEST(MateParameterClassesTest, NamesAClassLacksBecomeDynamicFieldsAfterTheMembers) {
    // Pairs the key of a class with a name that this class does not declare as a member.
    struct Case {
        std::string key;
        std::string name;
    };
    std::vector<Case> cases;
    for (const auto& family : families()) {
        // Each family adds five cases: the hinge models lack around_main, the prismatic variant
        // lacks along_main, the default lock model lacks the variants' default member, and the
        // lock variant has along_main but not the capitalised spelling. The variant indices rely
        // on the order hinge, prismatic, lock.
        cases.push_back({familyKey(family.name, "DefaultHinge" + family.name), "around_main"});
        cases.push_back({familyKey(family.name, family.variants[0]), "around_main"});
        cases.push_back({familyKey(family.name, family.variants[1]), "along_main"});
        cases.push_back({familyKey(family.name, "DefaultLock" + family.name), family.defaultMember});
        cases.push_back({familyKey(family.name, family.variants[2]), "Along_main"});
    }
    cases.push_back({familyKey("Slack", "ConstantPrismaticSlack"), "along_main"});
    cases.push_back({familyKey("Slack", "ConstantCylindricalSlack"), "along_main"});
    // The root slack model is tried with a name that the constant slack models do declare, so
    // members of derived classes do not leak into the base.
    cases.push_back({familyKey("Slack", "DefaultMateSlack"), "around_all_axes"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "." + c.name);
        auto object = create(c.key);
        // Both lists are taken before the write, so the expectation is simply the old list with
        // one item appended.
        const auto before = entryNames(*object);
        const auto fieldsBefore = objectFields(*object);
        // The same damping setting is used for all cases, deformation and slack included, because
        // a dynamic field has no setting class to check against.
        auto value = create("Physics::Interactions::Damping::MechanicalDamping");
        object->setDynamic(c.name, Any::fromObject(value));
        EXPECT_EQ(object->getDynamic(c.name), Any::fromObject(value));
        auto names = before;
        names.push_back(c.name);
        EXPECT_EQ(entryNames(*object), names);
        auto fields = fieldsBefore;
        fields.push_back(value);
        EXPECT_EQ(objectFields(*object), fields);
        // A number under such a name is a dynamic field too, whatever member it resembles.
        object->setDynamic(c.name, Any::fromString("kept as given"));
        EXPECT_EQ(object->getDynamic(c.name), Any::fromString("kept as given"));
    }
}

// --- initialisation ------------------------------------------------------------------------------

// Every axis is visited once through each class that declares it, the class's own first, in
// declaration order; each setting initialises once, on its first visit, before the model; a second
// call repeats the visits and initialises nothing.
TEST(MateParameterClassesTest, TriggerOnInitVisitsEachAxisThroughEveryDeclaringClass) {
    for (const auto& row : mateParameterClasses()) {
        SCOPED_TRACE(row.key);
        auto model = modelProbe(row.key, "model");
        for (const auto& member : membersOf(row)) {
            if (member.isObject()) {
                // The member's name is used as the tag, so the log reads as a sequence of axes.
                // The probe is made from the member's own class, since another class would be
                // stored as empty and never visited.
                model->setDynamic(member.name, Any::fromObject(settingProbe(member.classKey(), member.name)));
            }
        }
        const auto axes = declaredAxes(row);
        // A variant redeclares the axes of its default model, so its axes are passed over twice:
        // once by its own triggerOnInit and once by the one it inherits. Other classes make a
        // single pass.
        const int rounds = isVariant(row) ? 2 : 1;
        // For a variant with two axes x and y, first becomes visit model, visit x, init x, visit
        // y, init y, visit x, visit y, init model. The list again has the same visits without any
        // init. A class without axes expects just visit model and init model.
        std::vector<std::string> first{"visit model"};
        std::vector<std::string> again{"visit model"};
        for (int round = 0; round < rounds; ++round) {
            for (const auto& axis : axes) {
                first.push_back("visit " + axis);
                again.push_back("visit " + axis);
                // A setting initialises in the first round only; the second round finds it already
                // initialised and adds a visit line alone.
                if (round == 0) {
                    first.push_back("init " + axis);
                }
            }
        }
        // The model comes last, so its onInit can rely on all of its settings being initialised.
        first.push_back("init model");
        // The log may still hold lines from the previous row, so it is emptied right before the
        // measured call, and again before the second one.
        calls().clear();
        model->triggerOnInit();
        EXPECT_THAT(calls(), ElementsAreArray(first));
        calls().clear();
        model->triggerOnInit();
        EXPECT_THAT(calls(), ElementsAreArray(again));
    }
}

TEST(MateParameterClassesTest, OneSettingOnTwoAxesInitialisesOnce) {
    auto model = modelProbe(familyKey("Damping", "HingeMechanicalDamping"), "model");
    auto shared = settingProbe("Physics::Interactions::Damping::MechanicalDamping", "shared");
    model->setDynamic("along_normal", Any::fromObject(shared));
    model->setDynamic("around_cross", Any::fromObject(shared));
    calls().clear();
    model->triggerOnInit();
    // Two axes times two declaring classes make four visits of the shared setting, but a single
    // init. The initialised state thus belongs to the setting and not to the axis that holds it.
    EXPECT_THAT(calls(), ElementsAre("visit model", "visit shared", "init shared", "visit shared", "visit shared",
                                     "visit shared", "init model"));
    // The fields follow the entry order along_cross, along_main, along_normal, around_cross,
    // around_normal. The shared object is listed at both of its places and is not merged into one.
    EXPECT_EQ(objectFields(*model),
              (std::vector<std::shared_ptr<Object>>{nullptr, nullptr, shared, shared, nullptr}));
}

// --- callDynamic ---------------------------------------------------------------------------------

TEST(MateParameterClassesTest, CallDynamicOfAnUnknownNameAnswersUndefinedWithOneErrorLine) {
    for (const auto& row : mateParameterClasses()) {
        SCOPED_TRACE(row.key);
        auto object = create(row.key);
        // Created after the object and anew for each class, so the captured lines come from the
        // call below and not from construction or an earlier round.
        Testing::LogCapture log;
        // Many of these classes do have a member called along_main. A member is still not
        // callable, so the name counts as unknown here for all of them.
        EXPECT_TRUE(object->callDynamic("along_main", {Any(1.0)}).isUndefined());
        EXPECT_THAT(log.texts(spdlog::level::err),
                    ElementsAre("along_main was not found and will return Any::Undefined"));
    }
}

// --- evaluation ----------------------------------------------------------------------------------

const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";

// A model that only names each class evaluates without errors: default models hold the plain
// setting on every axis, variants the narrowed setting valued by their default member, slack
// models no play.
TEST(MateParameterClassesTest, AModelNamingEveryClassEvaluatesWithTheBundleDefaults) {
    // The bundles directory is the search path from which the evaluation takes the model
    // definitions and their default values.
    Core::Api::QuarnContext context{std::vector<std::string>{kBundles.string()}};
    auto* evaluatorContext = context.evaluatorContext().get();
    // The factories have to be registered before the text is loaded, so that evaluation can create
    // the C++ classes whose type lists are checked below.
    Math_register_factories(evaluatorContext);
    Physics_register_factories(evaluatorContext);
    Physics3D_register_factories(evaluatorContext);
    std::string text = "M:\n";
    const auto& classes = mateParameterClasses();
    for (size_t i = 0; i < classes.size(); ++i) {
        // Numbered members m0, m1 and so on give each class a unique name, and the same index
        // finds the object again after loading.
        text += "    m" + std::to_string(i) + " is " + Testing::modelNameOfKey(classes[i].key) + "\n";
    }
    auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
    ErrorFormatter formatter;
    // The errors are reported before the root is checked. If loading fails altogether, the fatal
    // assertion below would otherwise end the test without showing the reason.
    for (const auto& error : context.getErrors()) {
        ADD_FAILURE() << formatter.format(*error);
    }
    ASSERT_NE(root, nullptr);

    // Holds variants and nothing else, so finding a key here also answers whether a class is a
    // variant.
    std::map<std::string, std::pair<std::string, double>> variantDefaults;  // key -> default member, value
    for (const auto& family : families()) {
        for (const auto& variant : family.variants) {
            variantDefaults[familyKey(family.name, variant)] = {family.defaultMember, family.defaultValue};
        }
    }
    // Names the member that carries the number of each setting class. A class that is not listed
    // has its type checked but no value compared.
    std::map<std::string, std::string> valueMembers = {
        {"Physics::Interactions::Damping::MechanicalDamping", "damping"},
        {"Physics::Interactions::Deformation::ElasticDeformation", "stiffness"},
        {"Physics::Interactions::Breakableness::LimitStressBreakableness", "limit"},
        {"Physics::Interactions::Slack::ConstantDistanceSlack", "distance"},
        {"Physics::Interactions::Slack::ConstantAngleSlack", "angle"},
    };
    for (size_t i = 0; i < classes.size(); ++i) {
        const ClassRow& row = classes[i];
        SCOPED_TRACE(row.key);
        // Relies on classes being walked in the same order as when the text was built.
        auto object = root->getObject("m" + std::to_string(i));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getTypeList(), typeNamesOf(row));
        const auto defaults = variantDefaults.find(row.key);
        if (defaults != variantDefaults.end()) {
            // The default member on the variant itself is checked first; the axes below are then
            // expected to have received the same number.
            EXPECT_EQ(object->getDynamic(defaults->second.first), Any(defaults->second.second));
        }
        for (const auto& member : membersOf(row)) {
            if (!member.isObject()) {
                continue;
            }
            SCOPED_TRACE(member.name);
            auto setting = object->getObject(member.name);
            ASSERT_NE(setting, nullptr);
            // The last type name is the most derived one, so a subclass of the expected setting
            // would fail here. The keys leave out the Quarn namespace, hence the prefix.
            EXPECT_EQ(setting->getTypeList().back(), "Quarn::" + member.classKey());
            const auto value = valueMembers.find(member.classKey());
            if (value == valueMembers.end()) {
                continue;
            }
            // On a variant the setting must carry the family's default value, passed down from the
            // default member. Otherwise 0.0 is expected, which for the slack models means a
            // distance and an angle of zero.
            const double expected = defaults != variantDefaults.end() ? defaults->second.second : 0.0;
            EXPECT_EQ(setting->getDynamic(value->second), Any(expected));
        }
    }
}

}  // namespace
}  // namespace Quarn::Physics3D::Interactions
