// The generated classes of the test bundle Gen (tests/bundles/fixtures/Gen): type names, the
// object operations by member name, narrowing, the init walk, method tables and wrappers,
// families two levels deep and classes built on another bundle's.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "GenNatives/InitLog.h"
#include "bundles/Gen.h"
#include "bundles/Gen/Holder.h"
#include "bundles/Gen/Part.h"
#include "bundles/Gen/Pose.h"
#include "bundles/Gen/Shapes/Disc.h"
#include "bundles/Gen/Shapes/Round/Ring.h"
#include "bundles/Gen/Wheel.h"
#include "bundles/Gen/WheelHolder.h"
#include "bundles/Math.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "quarn/core/EvaluatorContext.h"
#include "support/Expectations.h"
#include "support/LogCapture.h"

namespace Quarn::Gen {
namespace {

using Core::Any;
using Core::Object;
using Testing::entryNames;
using Testing::objectFields;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Registers the bundle in a context of its own and runs the factory while that context is alive;
// the returned object outlives it. An unknown key gives null. Registration also fills the method
// tables that callDynamic uses, and repeating it for each object adds no entries.
std::shared_ptr<Object> create(const std::string& factoryKey) {
    Core::EvaluatorContext context;
    Gen_register_factories(&context);
    auto factory = context.findFactory(factoryKey);
    return factory ? factory() : nullptr;
}

// The result is null both for an unknown key and for an object that is not a T, so T must be the
// class behind the key or one of its bases. Most callers use the pointer without checking it.
template <typename T>
std::shared_ptr<T> make(const std::string& factoryKey) {
    return std::dynamic_pointer_cast<T>(create(factoryKey));
}

// The label identifies the object in the init log, where a part labelled "zeta" appears as "Part
// zeta".
std::shared_ptr<Part> part(const std::string& label) {
    auto made = make<Part>("Gen::Part");
    made->setDynamic("label", Any::fromString(label));
    return made;
}

// Calls the static function directly, so no context or factory key is involved in making the
// wheel.
std::shared_ptr<Wheel> wheel(const std::string& label) {
    auto made = Wheel::withRadius(2);
    made->setDynamic("label", Any::fromString(label));
    return made;
}

// --- classes and type names -----------------------------------------------------------------

TEST(GeneratedClassTest, FactoriesMakeObjectsWhoseTypeListRunsFromObjectToTheClass) {
    struct Case {
        std::string factoryKey;
        std::vector<std::string> typeList;
    };
    // The keys start at the bundle name, while the type names also carry the outer Quarn
    // namespace. The last row crosses bundles: Pose lists its base from Math between Object and
    // itself.
    const Case cases[] = {
        {"Gen::Part", {"Quarn::Core::Object", "Quarn::Gen::Part"}},
        {"Gen::Holder", {"Quarn::Core::Object", "Quarn::Gen::Holder"}},
        {"Gen::WheelHolder", {"Quarn::Core::Object", "Quarn::Gen::Holder", "Quarn::Gen::WheelHolder"}},
        {"Gen::Shapes::Disc",
         {"Quarn::Core::Object", "Quarn::Gen::Part", "Quarn::Gen::Wheel", "Quarn::Gen::Shapes::Disc"}},
        {"Gen::Shapes::Round::Ring",
         {"Quarn::Core::Object", "Quarn::Gen::Part", "Quarn::Gen::Wheel", "Quarn::Gen::Shapes::Disc",
          "Quarn::Gen::Shapes::Round::Ring"}},
        {"Gen::Pose", {"Quarn::Core::Object", "Quarn::Math::AffineTransform", "Quarn::Gen::Pose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factoryKey);
        auto object = create(c.factoryKey);
        // A missing factory yields null, and the next check dereferences the object, so the test
        // has to stop here.
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getTypeList(), c.typeList);
    }
}

TEST(GeneratedClassTest, FreshObjectsHoldZeroFalseEmptyAndNoObjects) {
    auto holder = make<Holder>("Gen::Holder");
    EXPECT_EQ(holder->count(), 0);
    EXPECT_EQ(holder->ratio(), 0.0);
    EXPECT_FALSE(holder->enabled());
    EXPECT_EQ(holder->title(), "");
    EXPECT_EQ(holder->part(), nullptr);
    EXPECT_TRUE(holder->parts().empty());
    EXPECT_TRUE(holder->ratios().empty());
    // Scalars answer with their kind; an empty object member answers Undefined.
    EXPECT_EQ(holder->getDynamic("count"), Any(0L));
    EXPECT_EQ(holder->getDynamic("ratio"), Any(0.0));
    EXPECT_EQ(holder->getDynamic("enabled"), Any(false));
    EXPECT_TRUE(holder->getDynamic("part").isUndefined());
    // An empty array member still answers as an Array with no elements, unlike an empty object
    // member, which answers Undefined.
    EXPECT_EQ(holder->getDynamic("parts"), Any::fromArray({}));
}

// --- members by name ------------------------------------------------------------------------

TEST(GeneratedClassTest, SetDynamicStoresEveryKindAndGetDynamicGivesItBack) {
    auto holder = make<Holder>("Gen::Holder");
    auto p = part("p");
    struct Case {
        std::string member;
        Any value;
        Any expected;
    };
    // All rows write to the same holder, so the values stored here are still in place for the
    // typed checks after the loop. The rows where value and expected differ are those with an Int
    // going into Real storage: 2 reads back as 2.0, and {1, 2.5} as {1.0, 2.5}.
    const Case cases[] = {
        {"count", Any(7L), Any(7L)},
        {"ratio", Any(2L), Any(2.0)},  // an Int stored in a Real member reads back as Real
        {"enabled", Any(true), Any(true)},
        {"title", Any::fromString("t"), Any::fromString("t")},
        {"part", Any::fromObject(p), Any::fromObject(p)},
        {"parts", Any::fromArray({Any::fromObject(p)}), Any::fromArray({Any::fromObject(p)})},
        {"ratios", Any::fromArray({Any(1L), Any(2.5)}), Any::fromArray({Any(1.0), Any(2.5)})},
        {"counts", Any::fromArray({Any(3L)}), Any::fromArray({Any(3L)})},
        {"flags", Any::fromArray({Any(true), Any(false)}), Any::fromArray({Any(true), Any(false)})},
        {"names", Any::fromArray({Any::fromString("a")}), Any::fromArray({Any::fromString("a")})},
        {"Zeta", Any::fromObject(p), Any::fromObject(p)},
        {"notAMember", Any(1.5), Any(1.5)},  // goes to the dynamic fields
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // The table is const, so each row is copied to have a value that can be moved into
        // setDynamic.
        Any value = c.value;
        holder->setDynamic(c.member, std::move(value));
        EXPECT_EQ(holder->getDynamic(c.member), c.expected);
    }
    // The round trip by name would also succeed if a value had landed among the dynamic fields.
    // Reading through the typed accessors shows that it reached the declared member.
    EXPECT_EQ(holder->ratios(), (std::vector<double>{1.0, 2.5}));
    EXPECT_EQ(holder->flags(), (std::vector<bool>{true, false}));
    EXPECT_EQ(holder->Zeta(), p);
}

TEST(GeneratedClassTest, SetDynamicWithAValueOfTheWrongKindThrowsAndKeepsTheOldValue) {
    auto holder = make<Holder>("Gen::Holder");
    struct Case {
        std::string member;
        Any good;
        Any bad;
        std::string message;
    };
    // Conversion is strict apart from Int to Real: 4.5 is not truncated for an Int member and 1
    // does not count as true. Each good value differs from the fresh default, so a member that was
    // reset by the failed store would be noticed.
    const Case cases[] = {
        {"count", Any(4L), Any(4.5), "Any does not represent an Int"},
        {"ratio", Any(1.5), Any::fromString("x"), "Any does not represent a Real"},
        {"enabled", Any(true), Any(1L), "Any does not represent a Bool"},
        {"title", Any::fromString("kept"), Any(1.0), "Any does not represent a String"},
        {"part", Any::fromObject(part("kept")), Any(1.0), "Any does not represent an Object"},
        {"ratios", Any::fromArray({Any(1.0)}), Any(2.0), "Any does not represent an Array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Any good = c.good;
        holder->setDynamic(c.member, std::move(good));
        // The value is taken as the member reports it after the good store, which makes the later
        // comparison independent of any conversion done on the way in.
        const Any before = holder->getDynamic(c.member);
        Testing::expectThrowsMessage(
            [&] {
                Any bad = c.bad;
                holder->setDynamic(c.member, std::move(bad));
            },
            c.message);
        EXPECT_EQ(holder->getDynamic(c.member), before);
    }
}

TEST(GeneratedClassTest, AnArrayFailingHalfwayKeepsItsOldElements) {
    auto holder = make<Holder>("Gen::Holder");
    auto p = part("p");
    // The old and the failing list both have three elements and the bad one sits in the middle.
    // Elements must be converted into a separate list before the member is replaced; writing in
    // place would leave {1.0, 9.0, 9.0} behind.
    holder->setDynamic("ratios", Any::fromArray({Any(9.0), Any(9.0), Any(9.0)}));
    EXPECT_THROW(holder->setDynamic("ratios", Any::fromArray({Any(1.0), Any::fromString("x"), Any(3.0)})),
                 std::runtime_error);
    EXPECT_EQ(holder->ratios(), (std::vector<double>{9.0, 9.0, 9.0}));

    // The same rule for objects: the first new entry is a valid Part, yet p must survive because
    // the second entry is no object at all. An object of the wrong class is a different case,
    // which empties the entry and does not throw.
    holder->setDynamic("parts", Any::fromArray({Any::fromObject(p)}));
    EXPECT_THROW(holder->setDynamic("parts", Any::fromArray({Any::fromObject(part("q")), Any(1.0)})),
                 std::runtime_error);
    EXPECT_THAT(holder->parts(), ElementsAre(p));
}

TEST(GeneratedClassTest, ObjectsOfAnotherClassBecomeEmptyMembersAndEmptyArrayEntries) {
    auto holder = make<Holder>("Gen::Holder");
    auto other = make<Holder>("Gen::Holder");
    holder->setDynamic("part", Any::fromObject(part("p")));
    // A Holder is an object but not a Part, so the store succeeds with an empty result. It also
    // drops the part that was there before, unlike a value of the wrong kind, which leaves the old
    // one in place.
    holder->setDynamic("part", Any::fromObject(other));
    EXPECT_EQ(holder->part(), nullptr);
    EXPECT_TRUE(holder->getDynamic("part").isUndefined());

    auto first = part("first");
    auto last = part("last");
    // The refused object leaves a null in its slot, so the list keeps its length and the later
    // entries keep their index. Read by name, that slot answers Undefined.
    holder->setDynamic("parts", Any::fromArray({Any::fromObject(first), Any::fromObject(other), Any::fromObject(last)}));
    EXPECT_THAT(holder->parts(), ElementsAre(first, nullptr, last));
    EXPECT_EQ(holder->getDynamic("parts"), Any::fromArray({Any::fromObject(first), Any(), Any::fromObject(last)}));
}

// --- narrowing --------------------------------------------------------------------------------

TEST(GeneratedClassTest, NarrowedMembersAcceptOnlyTheNarrowerClass) {
    auto holder = make<WheelHolder>("Gen::WheelHolder");
    // WheelHolder has its own part() and parts() that return the narrower class and hide those of
    // Holder. Which pair runs depends on the static type, so this reference is the way to reach
    // the ancestor's accessors on the same object.
    const Holder& asHolder = *holder;
    auto w = wheel("w");

    holder->setDynamic("part", Any::fromObject(w));
    EXPECT_EQ(holder->part(), w);
    EXPECT_EQ(asHolder.part(), w);  // one storage, in the ancestor
    EXPECT_EQ(holder->getDynamic("part"), Any::fromObject(w));

    // An object of the wider class only is refused by the narrowed member.
    holder->setDynamic("part", Any::fromObject(part("p")));
    // The refused store clears the wheel set before it. The ancestor's accessor shows null too, so
    // the part was turned away before it reached the storage and is not merely hidden by the
    // narrower accessor.
    EXPECT_EQ(holder->part(), nullptr);
    EXPECT_EQ(asHolder.part(), nullptr);
    EXPECT_TRUE(holder->getDynamic("part").isUndefined());

    auto p = part("p");
    // The narrower check applies to each element: the plain part becomes an empty entry between
    // the two wheels, and the ancestor still sees a list of three.
    holder->setDynamic("parts", Any::fromArray({Any::fromObject(w), Any::fromObject(p), Any::fromObject(w)}));
    EXPECT_THAT(holder->parts(), ElementsAre(w, nullptr, w));
    EXPECT_EQ(asHolder.parts().size(), 3u);
    EXPECT_EQ(holder->getDynamic("parts"), Any::fromArray({Any::fromObject(w), Any(), Any::fromObject(w)}));
}

TEST(GeneratedClassTest, NarrowingAccessorsAnswerEmptyForAnObjectOfTheWiderClass) {
    // The storage can hold a wider object when it was stored through the ancestor's class.
    auto holder = make<WheelHolder>("Gen::WheelHolder");
    auto p = part("p");
    // The qualified call bypasses WheelHolder's override and applies Holder's wider check, so a
    // plain Part gets into the storage. The ancestor's accessor then returns it, while the
    // narrower accessor and getDynamic must report it as empty and not hand out a Part as a Wheel.
    holder->Holder::setDynamic("part", Any::fromObject(p));
    EXPECT_EQ(static_cast<const Holder&>(*holder).part(), p);
    EXPECT_EQ(holder->part(), nullptr);
    EXPECT_TRUE(holder->getDynamic("part").isUndefined());
}

// The typed setters store as setDynamic does: every kind, and a narrowed member (scalar and
// array) in the ancestor's storage, where the ancestor's accessors read it.
TEST(GeneratedClassTest, TypedSettersStoreLikeSetDynamic) {
    auto holder = make<WheelHolder>("Gen::WheelHolder");
    const Holder& asHolder = *holder;
    auto w = wheel("w");
    // Each value is written through a typed setter and read back by name, the reverse of the
    // SetDynamic tests, so the two routes are shown to share one storage.
    holder->set_count(7);
    holder->set_ratio(0.5);
    holder->set_enabled(true);
    holder->set_title("t");
    holder->set_ratios({1.5, 2.5});
    holder->set_names({"a", "b"});
    holder->set_spare(w);
    EXPECT_EQ(holder->getDynamic("count"), Any(7L));
    EXPECT_EQ(holder->getDynamic("ratio"), Any(0.5));
    EXPECT_EQ(holder->getDynamic("enabled"), Any(true));
    EXPECT_EQ(holder->getDynamic("title"), Any::fromString("t"));
    EXPECT_EQ(holder->getDynamic("ratios"), Any::fromArray({Any(1.5), Any(2.5)}));
    EXPECT_EQ(holder->getDynamic("names"), Any::fromArray({Any::fromString("a"), Any::fromString("b")}));
    EXPECT_EQ(holder->spare(), w);

    holder->set_part(w);
    EXPECT_EQ(holder->part(), w);
    EXPECT_EQ(asHolder.part(), w);
    // A null entry is accepted and keeps its place, and the ancestor's accessor sees the same
    // three slots.
    holder->set_parts({w, nullptr, w});
    EXPECT_THAT(holder->parts(), ElementsAre(w, nullptr, w));
    EXPECT_THAT(asHolder.parts(), ElementsAre(w, nullptr, w));
}

// --- walks over the members --------------------------------------------------------------------

TEST(GeneratedClassTest, EntriesComeInByteOrderOverTheWholeChainThenTheDynamicFields) {
    struct Case {
        std::string factoryKey;
        std::vector<std::string> names;
    };
    // Byte order puts capitals before small letters, so "Zeta" comes ahead of "count". The order
    // covers the chain as a whole and does not go class by class: WheelHolder's additional "spare"
    // falls between "ratios" and "title" and is not appended after Holder's members.
    const Case cases[] = {
        {"Gen::Holder",
         {"Zeta", "count", "counts", "enabled", "flags", "names", "part", "parts", "ratio", "ratios", "title",
          "zz_dynamic"}},
        {"Gen::WheelHolder",
         {"Zeta", "count", "counts", "enabled", "flags", "names", "part", "parts", "ratio", "ratios", "spare",
          "title", "zz_dynamic"}},
        {"Gen::Shapes::Disc", {"label", "radius", "thickness", "zz_dynamic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factoryKey);
        auto object = create(c.factoryKey);
        object->setDynamic("zz_dynamic", Any(1L));
        EXPECT_EQ(entryNames(*object), c.names);
    }
}

TEST(GeneratedClassTest, EntriesReadEachMemberThroughTheMostDerivedClass) {
    auto holder = make<WheelHolder>("Gen::WheelHolder");
    // Puts a plain Part into the storage through the ancestor, a state that the narrower class
    // reports as empty.
    holder->Holder::setDynamic("part", Any::fromObject(part("p")));
    std::vector<std::pair<std::string, Any>> entries;
    holder->extractEntriesTo(entries);
    // Index 6 follows from the byte order: Zeta, count, counts, enabled, flags, names, part. A new
    // member that sorts before "part" shifts it, and this check then fails before the next one
    // reads the wrong entry.
    ASSERT_EQ(entries[6].first, "part");
    EXPECT_TRUE(entries[6].second.isUndefined());
}

TEST(GeneratedClassTest, ObjectFieldsComeInByteOrderWithEmptyMembersThenTheDynamicObjects) {
    auto holder = make<WheelHolder>("Gen::WheelHolder");
    auto zeta = part("zeta");
    auto spare = wheel("spare");
    auto dynamic = part("dynamic");
    holder->setDynamic("Zeta", Any::fromObject(zeta));
    holder->setDynamic("spare", Any::fromObject(spare));
    holder->setDynamic("parts", Any::fromArray({Any::fromObject(wheel("in array"))}));
    // "extra" would sort before "spare", but it is no declared member, so it must come after all
    // of them.
    holder->setDynamic("extra", Any::fromObject(dynamic));
    // Zeta, part (empty), spare; arrays are not object fields.
    EXPECT_THAT(objectFields(*holder), ElementsAre(zeta, nullptr, spare, dynamic));
    // A Part has no object members, so its list is empty and holds no null placeholder.
    EXPECT_THAT(objectFields(*make<Part>("Gen::Part")), ElementsAre());
}

TEST(GeneratedClassTest, TriggerOnInitRunsOwnObjectMembersInDeclarationOrderThenTheObject) {
    // The log is shared by the tests in this program, so entries from earlier ones have to be
    // removed before the exact contents are compared.
    initLog().clear();
    auto holder = make<Holder>("Gen::Holder");
    holder->setDynamic("title", Any::fromString("h"));
    holder->setDynamic("Zeta", Any::fromObject(part("zeta")));
    holder->setDynamic("part", Any::fromObject(part("part")));
    holder->setDynamic("parts", Any::fromArray({Any::fromObject(part("in array"))}));
    holder->triggerOnInit();
    // `part` is declared before `Zeta`; arrays are never entered.
    EXPECT_THAT(initLog(), ElementsAre("Part part", "Part zeta", "Holder h"));
    // A second run adds nothing: the log stays at three entries because objects that have been
    // initialised are not initialised again.
    holder->triggerOnInit();
    EXPECT_EQ(initLog().size(), 3u);
}

TEST(GeneratedClassTest, TriggerOnInitEndsOnAReferenceCycleAndRunsEachOnInitOnce) {
    initLog().clear();
    auto holder = make<WheelHolder>("Gen::WheelHolder");
    holder->setDynamic("title", Any::fromString("h"));
    auto w = wheel("w");
    holder->setDynamic("part", Any::fromObject(w));
    holder->setDynamic("spare", Any::fromObject(w));  // the same object twice
    // "back" is not a member of Wheel, so the reference lives in its dynamic fields.
    w->setDynamic("back", Any::fromObject(holder));   // and back to the holder
    holder->triggerOnInit();
    // The wheel is reachable through both "part" and "spare" but may be logged only once. The
    // order is left open here; the test before this one fixes it for a plain tree.
    EXPECT_THAT(initLog(), ::testing::UnorderedElementsAre("Holder h", "Part w"));
    w->setDynamic("back", Any());  // release the cycle
}

// --- families and other bundles ------------------------------------------------------------------

TEST(GeneratedClassTest, AMemberNamedTypeIsAMemberLikeAnyOtherAndLeavesTheModelTypeAlone) {
    auto ring = make<Shapes::Round::Ring>("Gen::Shapes::Round::Ring");
    EXPECT_EQ(ring->type(), 3);  // an Int declared with a literal starts at it
    // The member and the object's model type have similar names but separate storage: writing 5
    // changes type() and what the native "kind" returns, while getType() stays null.
    ring->setDynamic("type", Any(5L));
    EXPECT_EQ(ring->type(), 5);
    EXPECT_EQ(ring->getDynamic("type"), Any(5L));
    EXPECT_EQ(static_cast<const Core::Object&>(*ring).getType(), nullptr);  // no model declaration recorded
    EXPECT_EQ(ring->callDynamic("kind", {}), Any(5L));
    EXPECT_EQ(Gen__Shapes__Round_Ring_wrapper_kind(ring.get(), {}), Any(5L));
    EXPECT_EQ(entryNames(*ring), (std::vector<std::string>{"center", "label", "radius", "thickness", "type"}));
}

TEST(GeneratedClassTest, MembersAndBasesOfAnotherBundleUseThatBundlesClasses) {
    // make() calls only Gen's registration. Math is registered here as well, before the test calls
    // transformVec3Point, a native of Math.
    Core::EvaluatorContext context;
    Math_register_factories(&context);
    Gen_register_factories(&context);
    auto ring = make<Shapes::Round::Ring>("Gen::Shapes::Round::Ring");
    auto center = Math::Vec3::fromXYZ(1, 2, 3);
    ring->setDynamic("center", Any::fromObject(center));
    EXPECT_EQ(ring->center(), center);
    // The class check works across bundles: a Part from Gen is no Math::Vec3, so the member is
    // emptied and the earlier vector is gone.
    ring->setDynamic("center", Any::fromObject(part("not a vector")));
    EXPECT_EQ(ring->center(), nullptr);

    auto pose = make<Pose>("Gen::Pose");
    const Math::AffineTransform& asTransform = *pose;
    pose->setDynamic("label", Any::fromString("p"));
    pose->setDynamic("position", Any::fromObject(center));  // the base's member
    EXPECT_EQ(asTransform.position(), center);
    EXPECT_EQ(entryNames(*pose), (std::vector<std::string>{"label", "position", "rotation"}));
    // The rotation has not been set yet, so it appears as null after the position.
    EXPECT_THAT(objectFields(*pose), ElementsAre(center, nullptr));
    // Natives of the other bundle's base answer through the base chain.
    pose->setDynamic("rotation", Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1)));
    auto moved = std::dynamic_pointer_cast<Math::Vec3>(
        pose->callDynamic("transformVec3Point", {Any::fromObject(Math::Vec3::fromXYZ(1, 0, 0))}).asObject());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->x(), 2.0);
}

// --- natives ----------------------------------------------------------------------------------

TEST(GeneratedClassTest, CallDynamicAnswersFromTheClassTableThenFromTheBaseChain) {
    Core::EvaluatorContext context;
    Gen_register_factories(&context);
    auto holder = make<WheelHolder>("Gen::WheelHolder");
    holder->setDynamic("count", Any(2L));
    holder->setDynamic("ratio", Any(0.5));
    holder->setDynamic("part", Any::fromObject(wheel("w")));
    // "spin" is found in WheelHolder's own table. "total" is absent there and is found one step up
    // the base chain.
    EXPECT_EQ(holder->callDynamic("spin", {Any(3.0)}), Any(6.0));
    EXPECT_EQ(holder->callDynamic("total", {Any(1L)}), Any(3.5));  // Holder's table

    auto disc = make<Shapes::Disc>("Gen::Shapes::Disc");
    disc->setDynamic("label", Any::fromString("d"));
    disc->setDynamic("radius", Any(2.0));
    disc->setDynamic("thickness", Any(0.5));
    EXPECT_EQ(disc->callDynamic("area", {}), Any(2.0));
    EXPECT_EQ(disc->callDynamic("describe", {}), Any::fromString("part d"));  // Part's table
}

TEST(GeneratedClassTest, CallDynamicOfAnUnknownNameLogsOnceAndInsertsNothing) {
    Core::EvaluatorContext context;
    Gen_register_factories(&context);
    // Counted after registration and again after the failed call, because a lookup that creates
    // missing entries, as operator[] on a map does, would make the tables grow.
    const auto entries = Gen_method_table_entries();
    auto disc = make<Shapes::Disc>("Gen::Shapes::Disc");
    // Capturing begins after the object is made, so the count of one line covers the call alone.
    // The search passes several classes on its way up from Disc, and the message must not be
    // repeated at each of them.
    Testing::LogCapture log;
    EXPECT_TRUE(disc->callDynamic("noSuchMethod", {}).isUndefined());
    EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("noSuchMethod was not found and will return Any::Undefined"));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(Gen_method_table_entries(), entries);
}

TEST(GeneratedClassTest, RegistrationFillsTheTablesUnderTheirKeysAndRepeatsIdentically) {
    Core::EvaluatorContext first;
    Gen_register_factories(&first);
    // The count takes no context because the method tables are shared by all of them. A second
    // registration must therefore overwrite the same five entries and not add to them.
    const auto entries = Gen_method_table_entries();
    EXPECT_EQ(entries, 5u);  // describe, total, spin, area, kind
    Core::EvaluatorContext second;
    Gen_register_factories(&second);
    EXPECT_EQ(Gen_method_table_entries(), entries);
    // Factories, static functions and operators are held by each context, so both must be
    // complete. The exact sizes next to the lookups catch an additional key as well as a missing
    // one. Operator keys include the operand types, which keeps overloads apart: two types for a
    // binary operator, one for a unary.
    for (const auto* context : {&first, &second}) {
        EXPECT_EQ(context->factories.size(), 7u);
        EXPECT_NE(context->findStaticMethod("Gen::Holder::make"), nullptr);
        EXPECT_NE(context->findStaticMethod("Gen::Wheel::withRadius"), nullptr);
        EXPECT_EQ(context->staticMethods.size(), 2u);
        EXPECT_NE(context->findBinaryOperator("Gen::operator_+::Gen.Holder::Gen.Holder"), nullptr);
        EXPECT_NE(context->findBinaryOperator("Gen::operator_*::Gen.Holder::Real"), nullptr);
        EXPECT_EQ(context->binaryOperators.size(), 2u);
        EXPECT_NE(context->findUnaryOperator("Gen::operator_-::Gen.Holder"), nullptr);
        EXPECT_EQ(context->unaryOperators.size(), 1u);
    }
}

TEST(GeneratedClassTest, WrappersConvertArgumentsAndResults) {
    Core::EvaluatorContext context;
    Gen_register_factories(&context);
    auto p = part("p");
    // Arguments are matched by position: 2 becomes the count and the array becomes the list of
    // parts, with its elements converted to Part pointers.
    Any made = context.findStaticMethod("Gen::Holder::make")({Any(2L), Any::fromArray({Any::fromObject(p)})});
    auto holder = std::dynamic_pointer_cast<Holder>(made.asObject());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->count(), 2);
    EXPECT_THAT(holder->parts(), ElementsAre(p));

    // The holder's count is 2, so multiplying by 1.5 gives 3.0, negating gives -2, and adding the
    // holder to itself gives a new count of 4.
    EXPECT_EQ(context.findBinaryOperator("Gen::operator_*::Gen.Holder::Real")(made, Any(1.5)), Any(3.0));
    EXPECT_EQ(context.findUnaryOperator("Gen::operator_-::Gen.Holder")(made), Any(-2L));
    Any sum = context.findBinaryOperator("Gen::operator_+::Gen.Holder::Gen.Holder")(made, made);
    EXPECT_EQ(std::dynamic_pointer_cast<Holder>(sum.asObject())->count(), 4);
    // The wrapper of a native in a family carries the family in its name.
    auto disc = make<Shapes::Disc>("Gen::Shapes::Disc");
    disc->setDynamic("radius", Any(1.0));
    disc->setDynamic("thickness", Any(0.25));
    // Family levels are joined with double underscores and the class follows after a single one:
    // Gen__Shapes_Disc here, Gen__Shapes__Round_Ring one level deeper, and plain Gen_Holder
    // without a family.
    EXPECT_EQ(Gen__Shapes_Disc_wrapper_area(disc.get(), {}), Any(0.25));
}

TEST(GeneratedClassTest, WrappersRefuseShortListsAndObjectsOfAnotherClass) {
    Core::EvaluatorContext context;
    Gen_register_factories(&context);
    auto holder = Any::fromObject(make<Holder>("Gen::Holder"));
    auto p = Any::fromObject(part("p"));
    // Wrappers are stricter than setDynamic: an object of the wrong class throws and does not
    // become empty. Element numbers start at 0, so in {p, holder} the holder is element 1. A null
    // receiver gets the same message as one of another class. A value of the wrong kind fails in
    // the conversion itself, so its message does not name the function. The lambdas refer to the
    // local context and objects, which must stay alive until expectRuntimeErrors has run them.
    const Testing::ErrorCase cases[] = {
        {"short list", [&] { return context.findStaticMethod("Gen::Holder::make")({Any(1L)}); },
         "Gen.Holder.make needs 2 arguments, got 1"},
        {"empty list", [&] { return Gen_Holder_wrapper_total(holder.asObject().get(), {}); },
         "Gen.Holder.total needs 1 argument, got 0"},
        {"array element", [&] { return Gen_Holder_wrapper_make({Any(1L), Any::fromArray({p, holder})}); },
         "Gen.Holder.make: element 1 of argument parts is not a Gen.Part"},
        {"receiver", [&] { return Gen_Holder_wrapper_total(p.asObject().get(), {Any(1.0)}); },
         "Gen.Holder.total called on an object that is not a Gen.Holder"},
        {"no receiver", [&] { return Gen_Holder_wrapper_total(nullptr, {Any(1.0)}); },
         "Gen.Holder.total called on an object that is not a Gen.Holder"},
        {"operand", [&] { return context.findBinaryOperator("Gen::operator_+::Gen.Holder::Gen.Holder")(holder, p); },
         "Gen::operator_+::Gen.Holder::Gen.Holder: argument b is not a Gen.Holder"},
        {"operand kind", [&] { return context.findUnaryOperator("Gen::operator_-::Gen.Holder")(Any(1.0)); },
         "Any does not represent an Object"},
        {"argument kind", [&] { return context.findStaticMethod("Gen::Wheel::withRadius")({Any(true)}); },
         "Any does not represent a Real"},
    };
    Testing::expectRuntimeErrors(cases);
}

}  // namespace
}  // namespace Quarn::Gen
