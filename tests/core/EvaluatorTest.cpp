// Evaluation of models loaded from text: the instances, their names, owners and defaulted
// members, the typing of Real members, and natives, factories and operators reached through the
// evaluator context. What the dump shows is covered by the golden files (golden/*.quarn).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BundleTreeFixture.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/ModelDeclaration.h"

namespace Quarn::Core::Api {
namespace {

using Testing::formatted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// How often an onInit of the test classes ran, over one test.
int initCount = 0;

// A native class: counts its initialisation.
class Machine : public Object {
public:
    // The Object constructor has already put its own name in the list, so the names run from base
    // to derived, as the factory test expects.
    Machine() { typeList.push_back("Test::Machine"); }
    void onInit() override { ++initCount; }
};

// A native class that answers member methods the way a generated class does.
class Counter : public Object {
public:
    // Receives the calls a model makes to member functions declared without a body. A name it does
    // not know goes on to Object, so the base class decides what an unknown method means.
    Any callDynamic(const std::string& methodName, const std::vector<Any>& arguments) override {
        if (methodName == "plus") {
            return Any(arguments.at(0).asReal() + 1.0);
        }
        if (methodName == "count") {
            // The cast to long makes the result an Int value, which the test compares with 3L.
            return Any(static_cast<long>(arguments.size()));
        }
        return Object::callDynamic(methodName, arguments);
    }
};

class EvaluatorTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture, and so a new context, for each test, but the counter is a
    // global and would carry over without this reset.
    void SetUp() override { initCount = 0; }

    // Without a model name the last model of the text becomes the root. Natives have to be
    // registered before this call, since evaluation looks them up while loading.
    std::shared_ptr<Object> load(const std::string& text, std::optional<std::string> model = std::nullopt) {
        return loadModelFromString(text, std::move(model), context);
    }
    std::vector<std::string> errors() const { return formatted(context.getErrors()); }
    EvaluatorContext& natives() { return *context.evaluatorContext(); }

    // The empty list gives the context no bundle directories, so the models come from the text
    // alone. Tests that need a second, independent load create another context like this one.
    QuarnContext context{std::vector<std::string>{}};
};

// Robot stands last and is therefore the default root. It overrides a value two levels down
// (arm.base.mass), uses the const model twice and lets alias refer to the object of first; the
// tests below depend on each of these.
const std::string kRobot =
    "Marker\n"
    "const Gripper:\n"
    "    width is Real: 0.1\n"
    "Base:\n"
    "    mass is Real: 1\n"
    "Arm:\n"
    "    base is Base\n"
    "Robot:\n"
    "    arm is Arm\n"
    "    arm.base.mass: 5\n"
    "    tool is Gripper\n"
    "    spare is Gripper\n"
    "    first is Base\n"
    "    alias is Base: first\n"
    "    count is Real: 2\n"
    "    marker is Marker\n";

TEST_F(EvaluatorTest, NamesAndOwnersFollowTheMembers) {
    auto root = load(kRobot);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    auto arm = root->getObject("arm");
    auto base = root->getObject("arm.base");
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(root->getName(), "Robot");
    EXPECT_EQ(root->getOwner(), nullptr);
    EXPECT_EQ(arm->getName(), "Robot.arm");
    EXPECT_EQ(arm->getOwner(), root);
    EXPECT_EQ(base->getName(), "Robot.arm.base");
    EXPECT_EQ(base->getOwner(), arm);
    EXPECT_EQ(base->getType()->getName(), "Base");
    // Base gives mass the value 1; the 5 comes from the path arm.base.mass in Robot, which has to
    // reach this nested instance.
    EXPECT_EQ(base->get<double>("mass"), 5.0);
}

TEST_F(EvaluatorTest, ConstModelsHaveOneUnownedInstance) {
    auto root = load(kRobot);
    ASSERT_NE(root, nullptr);
    auto tool = root->getObject("tool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool, root->getObject("spare"));
    // The shared instance bears the name of its model and no owner, because it belongs to neither
    // tool nor spare.
    EXPECT_EQ(tool->getName(), "Gripper");
    EXPECT_EQ(tool->getOwner(), nullptr);
    EXPECT_EQ(tool->get<double>("width"), 0.1);
}

// An object given as a member's value keeps the name and owner it already has.
TEST_F(EvaluatorTest, SharedObjectsKeepTheirFirstNameAndOwner) {
    auto root = load(kRobot);
    ASSERT_NE(root, nullptr);
    auto first = root->getObject("first");
    EXPECT_EQ(root->getObject("alias"), first);
    EXPECT_EQ(first->getName(), "Robot.first");
    EXPECT_EQ(first->getOwner(), root);
}

TEST_F(EvaluatorTest, DefaultedMembersAreThoseTheDeclarationValues) {
    // The appended Tall becomes the last model and so the root. It gives count a new value, while
    // its other members are inherited from Robot unchanged.
    auto root = load(kRobot +
                     "Tall is Robot:\n"
                     "    count: 3\n");
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(root->get<double>("count"), 3.0);
    EXPECT_FALSE(root->isDefault("count"));
    // Declared with a model type and no value: a new instance, recorded as defaulted (members
    // whose model gives values of its own are made on the walks to those values instead).
    EXPECT_TRUE(root->isDefault("marker"));
    EXPECT_EQ(root->getObject("marker")->getName(), "Tall.marker");
    EXPECT_TRUE(root->isDefault("tool"));
    // The value 5 was assigned from outside through a path, so it does not count as a default of
    // arm, although Robot itself contains the assignment.
    EXPECT_FALSE(root->getObject("arm")->isDefault("base.mass"));

    QuarnContext other{std::vector<std::string>{}};
    // Here Robot is the root itself and its count of 2 stands in the member's declaration, which
    // makes it a default; in Tall the same member was overridden with 3 and is not.
    auto robot = loadModelFromString(kRobot, "Robot", other);
    ASSERT_NE(robot, nullptr);
    EXPECT_TRUE(robot->isDefault("count"));
}

// Members declared Real store Reals, also when the value is written as an Int.
TEST_F(EvaluatorTest, RealMembersStoreReals) {
    auto root = load(
        "Base:\n"
        "    inherited is Real\n"
        "M is Base:\n"
        "    direct is Real: 2\n"
        "    inherited: 3 * 2\n"
        "    list is Real[]: [1, 2.5, 3]\n"
        "    whole is Int: 4\n");
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(root->getDynamic("direct"), Any(2.0));
    // The value 3 * 2 is written with Ints and the type Real comes from the declaration in Base,
    // so the conversion has to follow the inherited declaration and apply to the result, 6.0.
    EXPECT_EQ(root->getDynamic("inherited"), Any(6.0));
    EXPECT_EQ(root->getDynamic("list"), Any(std::vector<Any>{Any(1.0), Any(2.5), Any(3.0)}));
    EXPECT_EQ(root->getDynamic("whole"), Any(4L));
}

TEST_F(EvaluatorTest, FactoriesOfTheModelOrItsNearestAncestorMakeTheInstances) {
    // The explicit conversion gives the lambda the return type shared_ptr<Object>; without it the
    // type would be deduced as shared_ptr<Machine>.
    natives().registerFactory("Machine", [] { return std::shared_ptr<Object>(std::make_shared<Machine>()); });
    auto root = load(
        "Machine:\n"
        "    speed is Real: 1\n"
        "Special is Machine:\n"
        "    speed: 2\n"
        "Plant:\n"
        "    special is Special\n"
        "    other is Real: 1\n");
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    // Plant has neither a factory nor an ancestor with one, so its instance is a plain Object.
    EXPECT_EQ(root->getTypeList(), std::vector<std::string>{"Quarn::Core::Object"});
    auto special = root->getObject("special");
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->getTypeList(), (std::vector<std::string>{"Quarn::Core::Object", "Test::Machine"}));
    // The factory of Machine decides the C++ class, but the instance still carries the model
    // Special and its speed of 2. One native instance is made, hence one onInit.
    EXPECT_EQ(special->getType()->getName(), "Special");
    EXPECT_EQ(special->get<double>("speed"), 2.0);
    EXPECT_EQ(initCount, 1);
}

// Functions without a body are answered by natives: the static ones are looked up as Calc::twice
// and Calc::make, those of Counter go to callDynamic of the instance. The function twice is called
// once by its bare name and once through Calc, and both must reach the same native.
const std::string kCalculator =
    "Counter:\n"
    "    fn plus(x: Real) -> Real\n"
    "    fn count(a: Real, b: Real, c: Real) -> Int\n"
    "Made:\n"
    "    z is Real: 0\n"
    "Calc:\n"
    "    static fn twice(x: Real) -> Real\n"
    "    static fn make() -> Made\n"
    "    counter is Counter\n"
    "    doubled is Real: twice(21)\n"
    "    byName is Real: Calc.twice(2)\n"
    "    plusOne is Real: counter.plus(1.5)\n"
    "    arguments is Int: counter.count(1, 2, 3)\n"
    "    made is Made: make()\n";

TEST_F(EvaluatorTest, CallsReachStaticAndMemberNatives) {
    natives().registerFactory("Counter", [] { return std::shared_ptr<Object>(std::make_shared<Counter>()); });
    natives().registerStaticMethod("Calc::twice",
                                   [](std::vector<Any> arguments) { return Any(arguments.at(0).asReal() * 2); });
    // A native whose object has no model type yet: it receives the declared result type.
    natives().registerStaticMethod("Calc::make", [](std::vector<Any>) {
        auto made = std::make_shared<Object>();
        made->setDynamic("z", Any(7.0));
        return Any::fromObject(made);
    });
    auto root = load(kCalculator);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(root->getDynamic("doubled"), Any(42.0));
    EXPECT_EQ(root->getDynamic("byName"), Any(4.0));
    EXPECT_EQ(root->getDynamic("plusOne"), Any(2.5));
    EXPECT_EQ(root->getDynamic("arguments"), Any(3L));
    auto made = root->getObject("made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getType()->getName(), "Made");
    // The native returned an object without name or owner, so it takes both from the member that
    // receives it, unlike the object behind alias in the robot model, which already had them.
    EXPECT_EQ(made->getName(), "Calc.made");
    EXPECT_EQ(made->getOwner(), root);
}

// The operators are declared outside any bundle, so nothing precedes the first double colon in
// their keys; the operand types follow in declared order, as in ::operator_*::Real::Vec. The Int 2
// in 2 * v binds to the overload that takes a Real.
const std::string kVectors =
    "Vec:\n"
    "    x is Real: 0\n"
    "operator + (a: Vec, b: Vec) -> Vec\n"
    "operator * (s: Real, v: Vec) -> Vec\n"
    "operator - (v: Vec) -> Vec\n"
    "M:\n"
    "    v is Vec\n"
    "    sum is Vec: v + v\n"
    "    scaled is Vec: 2 * v\n"
    "    negated is Vec: -v\n";

// A Vec with the given x.
Any vec(double x) {
    // The object gets no model type here; the operator's declared result type supplies it, which
    // the test checks on sum.
    auto object = std::make_shared<Object>();
    object->setDynamic("x", Any(x));
    return Any::fromObject(object);
}

TEST_F(EvaluatorTest, OperatorsOnModelsCallTheNativeOfTheBoundOverload) {
    // The added 1 in each native keeps its result apart from the default x of 0. With v.x = 0 the
    // sum is 0 + 0 + 1 = 1, the scaled value 2 * (0 + 1) = 2 and the negated one -0 - 1 = -1.
    natives().registerBinaryOperatorMethod("::operator_+::Vec::Vec", [](Any a, Any b) {
        return vec(a.asObject()->get<double>("x") + b.asObject()->get<double>("x") + 1);
    });
    natives().registerBinaryOperatorMethod(
        "::operator_*::Real::Vec", [](Any s, Any v) { return vec(s.asReal() * (v.asObject()->get<double>("x") + 1)); });
    natives().unaryOperators["::operator_-::Vec"] = [](Any v) { return vec(-v.asObject()->get<double>("x") - 1); };
    auto root = load(kVectors);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    // The comparison is on the whole string and so fixes the member order too: negated, scaled and
    // sum follow v in the reverse of their declaration.
    EXPECT_EQ(root->toJson(), R"({"v":{"x":0},"negated":{"x":-1},"scaled":{"x":2},"sum":{"x":1}})");
    EXPECT_EQ(root->getObject("sum")->getType()->getName(), "Vec");
}

// Natives report failures by throwing; the value fails with 30006 at the expression's first
// token, the other members are still evaluated and nothing leaves the load.
TEST_F(EvaluatorTest, ThrowingNativesAreReportedAtTheExpression) {
    natives().registerBinaryOperatorMethod("::operator_+::Vec::Vec",
                                           [](Any, Any) -> Any { throw std::runtime_error("bad operands"); });
    // Three kinds of failure meet in this test: + throws, * returns an empty value, and unary
    // minus has no registration at all. They are reported with the same message.
    natives().registerBinaryOperatorMethod("::operator_*::Real::Vec", [](Any, Any) { return Any(); });
    auto root = load(kVectors);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), ElementsAre("<no file>:10:21 Missing implementation (or registration)",
                                      "<no file>:9:22 Missing implementation (or registration)",
                                      "<no file>:8:17 Missing implementation (or registration)"));
    // Members whose value failed are left out of the dump, while v, which needs no native, stays.
    EXPECT_EQ(root->toJson(), R"({"v":{"x":0}})");
}

// Whatever a native class does wrong while a model is built, the load reports it and returns.
struct Misbehaviour {
    const char* name;
    FactoryFunction factory;
    std::vector<std::string> expectedErrors;
    // True in each row below: a failing part costs an error, but the caller still gets a root.
    bool rootExpected;
};

class Throwing : public Object {
public:
    // Where may be used before its declaration, since member function bodies are compiled as if
    // the class were complete.
    static std::shared_ptr<Object> onSet() { return std::make_shared<Throwing>(Where::Set); }
    // The underscore keeps this factory apart from the onInit override; a static and a non-static
    // member function cannot be overloaded on the same parameter list.
    static std::shared_ptr<Object> onInit_() { return std::make_shared<Throwing>(Where::Init); }
    enum class Where { Set, Init };
    explicit Throwing(Where where) : where_(where) {}
    void setDynamic(const std::string& name, Any&& value) override {
        // Throws before anything is stored or moved from, so x stays unset and the failure is
        // reported at that member.
        if (where_ == Where::Set) {
            throw std::runtime_error("Caller requested wrong type for " + name);
        }
        Object::setDynamic(name, std::move(value));
    }
    void onInit() override {
        if (where_ == Where::Init) {
            throw std::runtime_error("cannot initialise");
        }
    }

private:
    Where where_;
};

TEST_F(EvaluatorTest, MisbehavingNativeClassesAreReportedNotThrown) {
    const Misbehaviour cases[] = {
        {"factory throws", [] () -> std::shared_ptr<Object> { throw std::runtime_error("no memory"); },
         {"<no file>:2:5 Missing implementation (or registration)"}, true},
        {"factory makes nothing", [] { return std::shared_ptr<Object>(); },
         {"<no file>:2:5 Missing implementation (or registration)"}, true},
        {"setter throws", Throwing::onSet, {"<no file>:2:5 Missing implementation (or registration)"}, true},
        {"onInit throws", Throwing::onInit_, {"<no file>:3:1 Missing implementation (or registration)"}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A context per row keeps the factory and the errors of one case out of the next.
        QuarnContext fresh{std::vector<std::string>{}};
        fresh.evaluatorContext()->registerFactory("Part", row.factory);
        std::shared_ptr<Object> root;
        // The root is declared outside because the macro runs its statement in a scope of its own;
        // the {} names no model, so the last one, M, is loaded.
        EXPECT_NO_THROW(root = loadModelFromString("Part:\n    x is Real: 1\nM:\n    part is Part\n", {}, fresh));
        EXPECT_EQ(root != nullptr, row.rootExpected);
        EXPECT_EQ(formatted(fresh.getErrors()), row.expectedErrors);
    }
}

// A native class whose method replaces the instance its member "inner" holds.
class Swapper : public Object {
public:
    Any callDynamic(const std::string& methodName, const std::vector<Any>& arguments) override {
        if (methodName == "swap") {
            // The old instance has to be fetched before the next line overwrites the member.
            // Holding it here keeps it alive, so the test can look at it after the load.
            replaced = getObject("inner");
            setDynamic("inner", Any::fromObject(std::make_shared<Object>()));
            return Any(1.0);
        }
        return Object::callDynamic(methodName, arguments);
    }
    std::shared_ptr<Object> replaced;
};

// Paths that share leading members reach their instances through one walk; an instance
// replaced after that walk is not reached again: the annotation, evaluated last, goes to the
// instance that holds the member now, and a nested chain reaches the same instances as a walk
// from the root.
TEST_F(EvaluatorTest, InstancesReachedBeforeAreFoundAgainUnlessReplaced) {
    // Evaluating b calls swap() in the middle of the load. By then v has been set on the first
    // inner, while the annotation .tag is still to come and must land on the replacement.
    natives().registerFactory("Outer", [] { return std::shared_ptr<Object>(std::make_shared<Swapper>()); });
    auto root = load(
        "Inner:\n"
        "    .tag: 1\n"
        "    v is Real: 1\n"
        "Outer:\n"
        "    fn swap() -> Real\n"
        "    inner is Inner\n"
        "M:\n"
        "    o is Outer\n"
        "    b is Real: o.swap()\n");
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    auto outer = std::dynamic_pointer_cast<Swapper>(root->getObject("o"));
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(outer->replaced, nullptr);
    EXPECT_EQ(outer->replaced->get<double>("v"), 1.0);
    EXPECT_THAT(outer->replaced->getAnnotations(), IsEmpty());
    EXPECT_EQ(root->getObject("o.inner")->getAnnotations().size(), 1u);

    std::string text = "L0:\n    x is Real: 1\n";
    // L0 has x = 1 and each further level adds 1 to the x of its inner instance, so level n has x
    // = n + 1 and the annotation value n; L39, for example, has 40 and 39.
    for (int level = 1; level <= 40; ++level) {
        text += "L" + std::to_string(level) + ":\n    inner is L" + std::to_string(level - 1) +
                "\n    x is Real: inner.x + 1\n    .depth: " + std::to_string(level) + "\n";
    }
    QuarnContext fresh{std::vector<std::string>{}};
    auto nested = loadModelFromString(text, "L40", fresh);
    ASSERT_NE(nested, nullptr);
    EXPECT_THAT(formatted(fresh.getErrors()), IsEmpty());
    std::string member = "inner";
    // The first path, inner, leads from L40 to L39, and each step down appends one more .inner.
    // The loop ends at level 1 because L0 has no annotation to check.
    for (int level = 39; level >= 1; --level, member += ".inner") {
        SCOPED_TRACE(member);
        auto object = nested->getObject(member);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getName(), "L40." + member);
        EXPECT_EQ(object->get<double>("x"), level + 1.0);
        ASSERT_EQ(object->getAnnotations().size(), 1u);
        EXPECT_EQ(object->getAnnotations()[0]->asReal(), level);
    }
}

TEST_F(EvaluatorTest, InitialisationRunsOnlyWithoutErrors) {
    natives().registerFactory("Machine", [] { return std::shared_ptr<Object>(std::make_shared<Machine>()); });
    ASSERT_NE(load("Machine:\n    x is Real: 1\nM:\n    m is Machine\n"), nullptr);
    EXPECT_EQ(initCount, 1);

    QuarnContext failing{std::vector<std::string>{}};
    failing.evaluatorContext()->registerFactory(
        "Machine", [] { return std::shared_ptr<Object>(std::make_shared<Machine>()); });
    auto root = loadModelFromString("Machine:\n    x is Real: 1\nM:\n    m is Machine\n    y is Real: 1 / 0\n", {},
                                    failing);
    // An error does not cost the caller the root or the member m, but the count stays at 1 from
    // the first load: onInit must not run on an object whose model was evaluated with errors.
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->getObject("m"), nullptr);
    EXPECT_EQ(initCount, 1);
}

// Document-level values that name each other in a long chain: evaluated up to a fixed depth,
// reported beyond it instead of overflowing the stack.
TEST_F(EvaluatorTest, LongChainsOfNamedValuesEndAtAFixedDepth) {
    // Each value names the next one, a0 the value a1 and so on, up to the last, which is 1.
    // Reading y therefore nests one evaluation per link before the first result is known.
    const auto chain = [](int length) {
        std::string text;
        for (int index = 0; index < length; ++index) {
            text += "a" + std::to_string(index) + " is Real: a" + std::to_string(index + 1) + "\n";
        }
        return text + "a" + std::to_string(length) + " is Real: 1\nM:\n    y is Real: a0\n";
    };
    auto root = load(chain(900));
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(root->getDynamic("y"), Any(1.0));

    QuarnContext deep{std::vector<std::string>{}};
    root = loadModelFromString(chain(20000), {}, deep);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(formatted(deep.getErrors()), ElementsAre("<no file>:999:15 Invalid expression"));
    EXPECT_EQ(root->toJson(), "{}");
}

// A model whose members double per level: past the context's member limit it is refused with
// one report and evaluated to an empty, uninitialised root; within the limit it loads whole.
TEST_F(EvaluatorTest, ModelsPastTheMemberLimitAreRefusedBeforeEvaluation) {
    natives().registerFactory("Machine", [] { return std::shared_ptr<Object>(std::make_shared<Machine>()); });
    const std::string doubling =
        "Machine:\n    x is Real: 1\n"
        "L1:\n    a is Machine\n    b is Machine\n"
        "L2:\n    a is L1\n    b is L1\n";
    // The exact size of L2: the root, 2 members of type L1, 4 of type Machine and 4 values x make
    // 1 + 2 + 4 + 4 = 11. A limit equal to the size still loads, and the four Machine instances
    // account for the four initialisations.
    context.setSymbolTreeNodeLimit(11);
    auto root = load(doubling);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(initCount, 4);

    QuarnContext limited{std::vector<std::string>{}};
    limited.evaluatorContext()->registerFactory(
        "Machine", [] { return std::shared_ptr<Object>(std::make_shared<Machine>()); });
    // One below the size of the same model, so it is refused. The report stands at 6:1, where L2
    // is declared, not at the member that went over the limit.
    limited.setSymbolTreeNodeLimit(10);
    root = loadModelFromString(doubling, {}, limited);
    ASSERT_NE(root, nullptr);
    EXPECT_THAT(formatted(limited.getErrors()), ElementsAre("<no file>:6:1 Not instantiated"));
    EXPECT_EQ(root->toJson(), "{}");
    // Still the 4 of the first load, so the refused model initialised no Machine.
    EXPECT_EQ(initCount, 4);
}

}  // namespace
}  // namespace Quarn::Core::Api
