/*
 * Exercises Object through its type lists, dynamic members, typed and dotted-path reads,
 * annotations, onInit walks and ownership. The tests mostly build a small tree with setDynamic,
 * make one call and compare names or texts with an expected list. In the onInit tests the objects
 * of a fixture write to one shared log, so its entries stand in the order in which the calls ran.
 * Tests that tie objects into a reference cycle cut it by hand at the end, since shared pointers
 * would otherwise keep those objects alive.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ObjectTestSupport.h"
#include "quarn/core/Object.h"
#include "support/LogCapture.h"

namespace Quarn::Core {
namespace {

using namespace Quarn::Testing::Runtime;
using Quarn::Testing::LogCapture;

std::shared_ptr<Object> named(const std::string& name) {
    return std::make_shared<Object>(name);
}

// An empty pointer becomes the text <null>, so it shows up as a mismatch in the comparison and is
// not dereferenced.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Object>>& objects) {
    std::vector<std::string> names;
    for (const auto& object : objects) {
        names.push_back(object ? object->getName() : "<null>");
    }
    return names;
}

// The value a reader gives, or the text of the std::runtime_error it throws.
std::string outcome(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const std::runtime_error& e) {
        // The prefix keeps a thrown text apart from a value that was read, so one table of
        // expected strings can cover both results. Exceptions of other types pass through and fail
        // the test.
        return std::string("error: ") + e.what();
    }
}

TEST(ObjectTest, NewObject) {
    Object object;
    EXPECT_EQ(object.getTypeList(), std::vector<std::string>{"Quarn::Core::Object"});
    EXPECT_EQ(object.getName(), "");
    EXPECT_EQ(object.getOwner(), nullptr);
    EXPECT_EQ(object.getType(), nullptr);
    // Asking about a name the object does not have is allowed and gives false.
    EXPECT_FALSE(object.isDefault("anything"));
    EXPECT_TRUE(object.getAnnotations().empty());

    Object car("car");
    EXPECT_EQ(car.getName(), "car");
    car.setName("truck");
    EXPECT_EQ(car.getName(), "truck");
}

// A class chain as the generated classes build their type lists: a level per class.
class Plate : public Object {
public:
    // Base constructors run first, so the list already ends with the base's name when this body
    // appends its own. The static level is made once and serves each later construction of the
    // class.
    Plate() {
        static const TypeList::Level level{"Test::Plate"};
        typeList.push_back(level);
    }
};

class SteelPlate : public Plate {
public:
    SteelPlate() {
        static const TypeList::Level level{"Test::SteelPlate"};
        typeList.push_back(level);
    }
};

TEST(ObjectTest, ObjectsOfOneClassShareOneTypeList) {
    const std::vector<std::string> expected{"Quarn::Core::Object", "Test::Plate", "Test::SteelPlate"};
    SteelPlate first;
    SteelPlate second;
    EXPECT_EQ(first.getTypeList(), expected);
    // Compares addresses, not contents: both objects must refer to one stored vector.
    EXPECT_EQ(&first.getTypeList(), &second.getTypeList());
    EXPECT_EQ(Plate().getTypeList(), (std::vector<std::string>{"Quarn::Core::Object", "Test::Plate"}));

    // Names appended one by one give the same shared list as the levels.
    TypeList byName;
    // A new TypeList already starts with Quarn::Core::Object, so two appended names are enough to
    // reach the three in expected.
    byName.push_back("Test::Plate");
    byName.push_back("Test::SteelPlate");
    EXPECT_EQ(&byName.names(), &first.getTypeList());

    // A level met after another chain of names extends that chain, not the one it kept.
    static const TypeList::Level level{"Test::Coating"};
    TypeList painted;
    painted.push_back("Test::Plate");
    painted.push_back(level);
    TypeList galvanised;
    galvanised.push_back("Test::SteelPlate");
    // The same level was used just before after Test::Plate. If it answered with the list
    // remembered from that use, galvanised would contain Test::Plate instead of Test::SteelPlate.
    galvanised.push_back(level);
    EXPECT_EQ(painted.names(), (std::vector<std::string>{"Quarn::Core::Object", "Test::Plate", "Test::Coating"}));
    EXPECT_EQ(galvanised.names(),
              (std::vector<std::string>{"Quarn::Core::Object", "Test::SteelPlate", "Test::Coating"}));
}

TEST(ObjectTest, TypeListsAreMadeSafelyFromManyThreads) {
    // Each thread extends the same lists by names no other test uses, so the lists are made while
    // the threads run.
    std::vector<const std::vector<std::string>*> lists(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < lists.size(); ++i) {
        // The index is captured by value because the loop variable changes while the threads run.
        // The vector can be captured by reference: it is not resized, each thread writes only its
        // own element, and the threads are joined before it goes away.
        threads.emplace_back([&lists, i] {
            // One level object is shared by all eight threads. The language makes sure that it is
            // initialised once, but the push_back calls on it do run concurrently.
            static const TypeList::Level level{"Test::Threaded"};
            for (int round = 0; round < 100; ++round) {
                TypeList list;
                list.push_back("Test::Racing");
                list.push_back(level);
                // The address stays usable after the local list is gone, because names() refers to
                // the shared stored vector. It is dereferenced again after the threads have ended.
                lists[i] = &list.names();
            }
        });
    }
    // Joining comes before any read of lists, so the checks see the finished writes of every
    // thread.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* list : lists) {
        // Equal contents are not enough here: two threads that each stored their own copy of the
        // list would give different addresses.
        EXPECT_EQ(list, lists[0]);
    }
    EXPECT_EQ(*lists[0], (std::vector<std::string>{"Quarn::Core::Object", "Test::Racing", "Test::Threaded"}));
}

TEST(ObjectTest, DefaultedMembersAreThoseTheEvaluatorRecorded) {
    TestObject object("o");
    object.markDefaultForTest("radius");
    // The answer goes by the recorded name alone; no member called radius is ever set on this
    // object.
    EXPECT_TRUE(object.isDefault("radius"));
    EXPECT_FALSE(object.isDefault("width"));
}

TEST(ObjectTest, DynamicMembersKeepTheirFirstInsertionOrder) {
    Object object("o");
    // Reading an absent member gives Undefined and does not throw, unlike the typed get.
    EXPECT_TRUE(object.getDynamic("never").isUndefined());
    object.setDynamic("b", Any(1L));
    object.setDynamic("a", Any(2L));
    // Setting b again replaces its value, here even with one of another kind, but not its place: b
    // stays ahead of a.
    object.setDynamic("b", Any::fromString("second"));

    std::vector<std::pair<std::string, Any>> entries;
    object.extractEntriesTo(entries);
    // An ASSERT, so that the test stops before it indexes a vector that is too short.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "b");
    EXPECT_EQ(entries[0].second, Any::fromString("second"));
    EXPECT_EQ(entries[1].first, "a");
    EXPECT_EQ(object.getDynamic("b"), Any::fromString("second"));
}

TEST(ObjectTest, ObjectFieldsListObjectValuesButNotArrays) {
    Object object("o");
    auto first = named("first");
    object.setDynamic("first", Any::fromObject(first));
    object.setDynamic("list", Any::fromArray({Any::fromObject(named("inArray"))}));
    object.setDynamic("count", Any(3L));
    object.setDynamic("second", Any::fromObject(named("second")));

    std::vector<std::shared_ptr<Object>> fields;
    object.extractObjectFieldsTo(fields);
    EXPECT_EQ(namesOf(fields), (std::vector<std::string>{"first", "second"}));
    // The same pointer comes back, not a copy of the object.
    EXPECT_EQ(fields[0], first);
}

TEST(ObjectTest, MovedFromObjectValueIsSkippedWithALogLine) {
    LogCapture log;
    Object object("o");
    Any value = Any::fromObject(named("x"));
    Any taken = std::move(value);
    object.setDynamic("moved", std::move(value));  // still of kind Object, with an empty pointer
    object.setDynamic("kept", std::move(taken));

    std::vector<std::shared_ptr<Object>> fields;
    // The kind alone does not decide: the member with the empty pointer is logged and left out,
    // and the extraction carries on to the next member, kept.
    object.extractObjectFieldsTo(fields);
    EXPECT_EQ(namesOf(fields), std::vector<std::string>{"x"});
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{"Invalid object in __dynamicFields"});
}

TEST(ObjectTest, CallDynamicOfUnknownMethodLogsAndReturnsUndefined) {
    LogCapture log;
    Object object("o");
    // A missing method raises no exception. The caller gets Undefined, and the error line is what
    // tells which name was asked for.
    EXPECT_TRUE(object.callDynamic("frobnicate", {Any(1L)}).isUndefined());
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"frobnicate was not found and will return Any::Undefined"});
}

TEST(ObjectTest, TypedGet) {
    Object object("o");
    object.setDynamic("i", Any(3L));
    object.setDynamic("r", Any(2.5));
    object.setDynamic("s", Any::fromString("text"));
    object.setDynamic("b", Any(true));
    // A member that holds Undefined reads like an absent one: the table expects the same "Could
    // not find key" text for u as for x, which was never set.
    object.setDynamic("u", Any());

    struct Case {
        std::function<std::string()> read;
        std::string expected;
    };
    // Each helper returns a reader that runs later, inside outcome, so a throwing get is caught
    // there and not while the table is being built. The pointer n is copied into the reader
    // because the parameter is gone by then; the string literals it points to last for the whole
    // program.
    auto real = [&](const char* n) { return [&object, n] { return fmt::format("{}", object.get<double>(n)); }; };
    auto integer = [&](const char* n) { return [&object, n] { return fmt::format("{}", object.get<long>(n)); }; };
    auto string = [&](const char* n) { return [&object, n] { return object.get<std::string>(n); }; };
    auto flag = [&](const char* n) { return [&object, n] { return fmt::format("{}", object.get<bool>(n)); }; };
    // Numbers convert in one direction only: the Int 3 can be read as a double, but the Real 2.5
    // is refused as a long and not cut down to 2.
    const Case cases[] = {
        {real("i"), "3"},
        {real("r"), "2.5"},
        {integer("i"), "3"},
        {string("s"), "text"},
        {flag("b"), "true"},
        {integer("r"), "error: Caller requested wrong type for r, was Real"},
        {real("s"), "error: Caller requested wrong type for s, was String"},
        {string("b"), "error: Caller requested wrong type for b, was Bool"},
        {flag("i"), "error: Caller requested wrong type for i, was Int"},
        {flag("x"), "error: Could not find key x"},
        {real("u"), "error: Could not find key u"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.read), c.expected);
    }
}

// root { count: 3, ratio: 0.5, label: "box", flag: true, body { mass: 2 } } with annotations on
// both objects.
class DottedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        body->setDynamic("mass", Any(2L));
        body->appendToAnnotations(stringAnnotation("unit", "kg"));
        root->setDynamic("count", Any(3L));
        root->setDynamic("ratio", Any(0.5));
        root->setDynamic("label", Any::fromString("box"));
        root->setDynamic("flag", Any(true));
        root->setDynamic("body", Any::fromObject(body));
        root->appendToAnnotations(stringAnnotation("unit", "m"));
        root->appendToAnnotations(numberAnnotation("scale", "2"));
        // The leading minus makes numberAnnotation build a Unary around the constant 1.5, so this
        // entry covers a negated expression where scale covers a bare constant.
        root->appendToAnnotations(numberAnnotation("offset", "-1.5"));
        root->appendToAnnotations(numberAnnotation("tag", "1"));
        root->appendToAnnotations(flagAnnotation("debug", true));
        root->appendToAnnotations(flagAnnotation("quiet", false));
        // Two annotations share the name mode and differ in kind. A string read has to pass over
        // this number, although it was added first.
        root->appendToAnnotations(numberAnnotation("mode", "7"));
        root->appendToAnnotations(stringAnnotation("mode", "fast"));
    }

    // The path is captured by value because the reader runs after the argument is gone. Capturing
    // this is fine, as the fixture outlives the test body.
    std::function<std::string()> number(std::string path) {
        return [this, path] { return fmt::format("{}", root->getNumber(path)); };
    }
    std::function<std::string()> string(std::string path) {
        return [this, path] { return root->getString(path); };
    }
    std::function<std::string()> flag(std::string path) {
        return [this, path] { return fmt::format("{}", root->getBool(path)); };
    }

    std::shared_ptr<Object> root = named("root");
    std::shared_ptr<Object> body = named("root.body");
};

TEST_F(DottedPathTest, ReadsMembersAndAnnotationsWithExactFailureTexts) {
    struct Case {
        std::function<std::string()> read;
        std::string expected;
    };
    // A last member that is absent, such as missing or body.label, fails with the same "does not
    // represent" text as one of the wrong kind. "Was not found" is for an absent annotation, as in
    // .nothing, and for a path that would have to step through something that is not an object:
    // ratio.b stops at the number 0.5. The texts end with the object that was asked, so body.label
    // names root and not root.body.
    const Case cases[] = {
        {number("count"), "3"},
        {number("ratio"), "0.5"},
        {number("body.mass"), "2"},
        {string("label"), "box"},
        {flag("flag"), "true"},
        {string(".unit"), "m"},
        {string("body..unit"), "kg"},
        {number(".scale"), "2"},
        {number(".offset"), "-1.5"},
        {flag(".debug"), "true"},
        {flag(".quiet"), "false"},
        {string(".mode"), "fast"},  // the first annotation of the wanted kind
        {number(".mode"), "7"},
        {number(""), "error: Object::getNumber - Empty key is not valid"},
        {string(""), "error: Object::getString - Empty key is not valid"},
        {flag(""), "error: Object::getBool - Empty key is not valid"},
        {number("label"), "error: Object::getNumber - label does not represent a numeric in root"},
        {number("missing"), "error: Object::getNumber - missing does not represent a numeric in root"},
        {string("count"), "error: Object::getString - count does not represent a string in root"},
        {flag("ratio"), "error: Object::getBool - ratio does not represent a bool in root"},
        {string(".tag"), "error: Object::getString - .tag does not represent a string in root"},
        {flag(".unit"), "error: Object::getBool - .unit does not represent a bool in root"},
        {number("body..unit"), "error: Object::getNumber - body..unit does not represent a numeric in root"},
        {string(".nothing"), "error: Object::getString - .nothing was not found in root"},
        {flag("ratio.b"), "error: Object::getBool - ratio.b was not found in root"},
        {number("body.mass.x"), "error: Object::getNumber - body.mass.x was not found in root"},
        {number("ghost.mass"), "error: Object::getNumber - ghost.mass was not found in root"},
        {string("body.label"), "error: Object::getString - body.label does not represent a string in root"},
        {number("a..b.c"), "error: Object::getNumber - a..b.c was not found in root"},
        {string("."), "error: Object::getString - . was not found in root"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.read), c.expected);
    }
}

TEST_F(DottedPathTest, GetObjectFollowsObjectMembersOnly) {
    auto inner = named("root.body.inner");
    body->setDynamic("inner", Any::fromObject(inner));
    EXPECT_EQ(root->getObject("body"), body);
    EXPECT_EQ(root->getObject("body.inner"), inner);
    // Failures give null here, where the number, string and bool readers throw. The path body.mass
    // ends at a number, count.x would have to step through one, and missing names no member.
    EXPECT_EQ(root->getObject("body.mass"), nullptr);
    EXPECT_EQ(root->getObject("count.x"), nullptr);
    EXPECT_EQ(root->getObject("missing"), nullptr);
    EXPECT_EQ(root->getObject(""), nullptr);
    // A trailing dot does not fall back to the object before it.
    EXPECT_EQ(root->getObject("body."), nullptr);
}

TEST(ObjectTest, FindAnnotationsByExactName) {
    Object object("o");
    auto first = numberAnnotation("unit", "1");
    auto other = numberAnnotation("Unit", "2");
    auto second = stringAnnotation("unit", "m");
    object.appendToAnnotations(first);
    object.appendToAnnotations(other);
    // A null annotation is dropped on append, so the list below has three entries and not four.
    object.appendToAnnotations(nullptr);
    object.appendToAnnotations(second);
    EXPECT_EQ(object.getAnnotations(), (std::vector<std::shared_ptr<Annotation>>{first, other, second}));
    // The match is case-sensitive, so Unit is left out. The two hits keep the order in which they
    // were added, and their values may be of different kinds.
    EXPECT_EQ(object.findAnnotations("unit"), (std::vector<std::shared_ptr<Annotation>>{first, second}));
    EXPECT_TRUE(object.findAnnotations("color").empty());
}

// Shape, Box and Other add no level to their type lists, so the typed collection can tell them
// apart only by their C++ class.
class Shape : public Object {
public:
    using Object::Object;
};
class Box : public Shape {
public:
    using Shape::Shape;
};
class Other : public Object {
public:
    using Object::Object;
};

TEST(ObjectTest, TypedCollectionKeepsTheClassAndItsSubclasses) {
    Object object("o");
    object.setDynamic("other", Any::fromObject(std::make_shared<Other>("other")));
    object.setDynamic("shape", Any::fromObject(std::make_shared<Shape>("shape")));
    object.setDynamic("count", Any(1L));
    object.setDynamic("list", Any::fromArray({Any::fromObject(std::make_shared<Shape>("inArray"))}));
    object.setDynamic("box", Any::fromObject(std::make_shared<Box>("box")));

    std::vector<std::string> values;
    for (const auto& shape : object.getValues<Shape>()) {
        values.push_back(shape->getName());
    }
    // The box comes along because Box derives from Shape. The number, the array and the unrelated
    // object are passed over without an error, and the order is that of the setDynamic calls.
    EXPECT_EQ(values, (std::vector<std::string>{"shape", "box"}));

    std::vector<std::string> entries;
    for (const auto& [memberName, shape] : object.getEntries<Shape>()) {
        entries.push_back(memberName + "=" + shape->getName());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"shape=shape", "box=box"}));
    EXPECT_EQ(object.getValues<Box>().size(), 1u);
}

class TriggerOnInitTest : public ::testing::Test {
protected:
    // The type defaults to TestObject. Another type must have a constructor that takes a name and
    // a log, as the classes get by inheriting TestObject's constructors.
    template <typename T = TestObject>
    std::shared_ptr<T> make(const std::string& name) {
        return std::make_shared<T>(name, log);
    }
    // Stores the value as a member and does not call setOwnerForTest. A test whose onInit needs
    // getOwner has to set the owner itself.
    static void hold(const std::shared_ptr<Object>& owner, const std::string& member,
                     const std::shared_ptr<Object>& value) {
        owner->setDynamic(member, Any::fromObject(value));
    }

    // Each test gets a new fixture object and with it an empty log, so no entries carry over
    // between tests.
    InitLog log = std::make_shared<std::vector<std::string>>();
};

TEST_F(TriggerOnInitTest, MembersRunBeforeTheirOwnerAndEachOnce) {
    auto root = make("root");
    auto a = make("a");
    auto b = make("b");
    hold(a, "child", make("a1"));
    hold(root, "a", a);
    hold(root, "b", b);
    hold(root, "again", a);  // shared: still one onInit

    root->triggerOnInit();
    root->triggerOnInit();
    // The walk goes down before it logs: root meets a first, a meets a1, and so a1 comes before a.
    // Then b follows, the second reference to a adds nothing, and root comes last. The second
    // triggerOnInit call adds nothing either.
    EXPECT_EQ(*log, (std::vector<std::string>{"a1", "a", "b", "root"}));
}

TEST_F(TriggerOnInitTest, ArraysAreNotEntered) {
    auto root = make("root");
    auto inArray = make("inArray");
    root->setDynamic("list", Any::fromArray({Any::fromObject(inArray)}));
    root->triggerOnInit();
    EXPECT_EQ(*log, std::vector<std::string>{"root"});
}

TEST_F(TriggerOnInitTest, MutuallyReferencingDynamicMembersEndTheWalk) {
    auto x = make("x");
    auto y = make("y");
    hold(x, "peer", y);
    hold(y, "peer", x);
    x->triggerOnInit();
    // The walk goes from x down to y, whose peer x is already under way and is passed over. That
    // is why y finishes first.
    EXPECT_EQ(*log, (std::vector<std::string>{"y", "x"}));
    y->setDynamic("peer", Any());  // break the cycle so that both are freed
}

TEST_F(TriggerOnInitTest, TypedReferenceMembersRunFirstAlongTheClassChain) {
    auto root = make<DerivedHolder>("root");
    root->extra = make("extra");
    root->ref = make("ref");
    hold(root, "dynamic", make("dynamic"));
    root->triggerOnInit();
    // The order comes from the nested overrides: DerivedHolder triggers extra, Holder then
    // triggers ref, and only after that does the base walk reach the dynamic members and root's
    // own onInit.
    EXPECT_EQ(*log, (std::vector<std::string>{"extra", "ref", "dynamic", "root"}));
}

TEST_F(TriggerOnInitTest, CyclesThroughTypedReferenceMembersEnd) {
    auto first = make<Holder>("first");
    auto second = make<Holder>("second");
    auto third = make<Holder>("third");
    first->ref = second;
    second->ref = third;
    third->ref = second;  // a cycle below the root
    first->triggerOnInit();
    // The walk goes from first to second to third, whose ref leads back to second. As second is
    // already under way, third runs its onInit at once, and the others follow on the way back.
    EXPECT_EQ(*log, (std::vector<std::string>{"third", "second", "first"}));

    auto self = make<Holder>("self");
    self->ref = self;
    self->triggerOnInit();
    EXPECT_EQ(log->back(), "self");
    // Three entries come from the chain above and one from self; a repeated onInit would make it
    // five.
    EXPECT_EQ(log->size(), 4u);

    // Here second and third hold each other, and self holds itself. Without these resets their
    // reference counts would never reach zero.
    third->ref.reset();
    self->ref.reset();
}

TEST_F(TriggerOnInitTest, CycleBackToTheRootRunsEveryOnInitOnce) {
    auto root = make<Holder>("root");
    auto child = make<Holder>("child");
    root->ref = child;
    child->ref = root;
    root->triggerOnInit();
    // Sorting leaves the order of the two calls open: the test asks only that child and root each
    // appear once.
    std::sort(log->begin(), log->end());
    EXPECT_EQ(*log, (std::vector<std::string>{"child", "root"}));
    child->ref.reset();
}

class Throwing : public TestObject {
public:
    using TestObject::TestObject;
    // Throws without logging, so a log that stays empty shows that no onInit in the tree ran to
    // its end.
    void onInit() override { throw std::runtime_error("boom"); }
};

TEST_F(TriggerOnInitTest, AnExceptionFromOnInitPassesToTheCaller) {
    auto root = make("root");
    hold(root, "bad", make<Throwing>("bad"));
    EXPECT_EQ(outcome([&] {
                  root->triggerOnInit();
                  // Reached only when nothing was thrown; the text then makes the comparison fail
                  // readably.
                  return std::string("no exception");
              }),
              "error: boom");
    root->triggerOnInit();  // already triggered: returns at once
    // A walk that an exception cut short is not taken up again: root's own onInit did not run in
    // the first call, and the second call does not make up for it.
    EXPECT_TRUE(log->empty());
}

// Its onInit stores a new object in its owner while the owner's walk is running.
class Grower : public TestObject {
public:
    using TestObject::TestObject;
    void onInit() override {
        TestObject::onInit();
        // The pointer is used without a check, so the owner must be set before the walk starts; an
        // object without an owner answers null.
        auto holder = getOwner();
        for (int i = 0; i < 64; ++i) {  // enough to make the owner's tables grow
            // A walk that kept iterators or references into the owner's tables across an onInit
            // call would be left with dangling ones once they grow.
            holder->setDynamic("grown" + std::to_string(i), Any(static_cast<long>(i)));
        }
        holder->setDynamic("late", Any::fromObject(std::make_shared<TestObject>("late", log_)));
    }
};

TEST_F(TriggerOnInitTest, MembersAddedDuringTheWalkAreMetToo) {
    auto root = make("root");
    auto grower = make<Grower>("grower");
    grower->setOwnerForTest(root);
    hold(root, "grower", grower);
    root->triggerOnInit();
    // The member late did not exist when the walk of root began, yet its onInit runs before root's
    // own. The 64 numbers are no objects and log nothing.
    EXPECT_EQ(*log, (std::vector<std::string>{"grower", "late", "root"}));
}

TEST(ObjectOwnershipTest, OwnerIsAnsweredWhileTheTreeIsHeld) {
    auto root = std::make_shared<TestObject>("root");
    auto child = std::make_shared<TestObject>("root.child");
    child->setOwnerForTest(root);
    root->setDynamic("child", Any::fromObject(child));
    EXPECT_EQ(child->getOwner(), root);
    EXPECT_EQ(root->getOwner(), nullptr);

    // This was the only strong reference to root. It is freed although child lives on, because a
    // child's link to its owner does not count as ownership.
    root.reset();
    EXPECT_EQ(child->getOwner(), nullptr) << "the child alone does not keep its owner alive";
}

TEST(ObjectOwnershipTest, ReleasingTheRootFreesTheWholeTree) {
    // Weak pointers watch the objects without keeping them alive.
    std::vector<std::weak_ptr<Object>> all;
    {
        auto root = std::make_shared<TestObject>("root");
        auto wheel = std::make_shared<TestObject>("root.wheel");
        auto hub = std::make_shared<TestObject>("root.wheel.hub");
        auto spare = std::make_shared<TestObject>("root.spare");
        // The owner links point up while the members point down. If both held strong references,
        // root and wheel would keep each other alive and the last checks would fail.
        wheel->setOwnerForTest(root);
        hub->setOwnerForTest(wheel);
        spare->setOwnerForTest(root);
        wheel->setDynamic("hub", Any::fromObject(hub));
        root->setDynamic("wheel", Any::fromObject(wheel));
        // Once the locals are gone, spare is held only through this array, so freeing it shows
        // that array elements are released too.
        root->setDynamic("spares", Any::fromArray({Any::fromObject(spare)}));
        root->setDynamic("sameWheel", Any::fromObject(wheel));
        all = {root, wheel, hub, spare};
        for (const auto& object : all) {
            // The locals still hold all four objects, so it is the end of this scope that makes
            // them expire.
            EXPECT_FALSE(object.expired());
        }
    }
    for (const auto& object : all) {
        EXPECT_TRUE(object.expired());
    }
}

}  // namespace
}  // namespace Quarn::Core
