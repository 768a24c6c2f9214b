/*
 * Checks how an EvaluatorContext stores native functions under string keys and finds them again,
 * in separate tables for factories, static methods, binary operators and unary operators. The
 * small functions at the top serve as table entries and are chosen so that a result or a pointer
 * comparison tells which one was found. Tests fill a context through its register methods or by
 * writing to a table directly, then look keys up and compare table sizes. Copies of one context
 * start out sharing their entries, so the checks also look at the source after a copy has changed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

namespace Quarn::Core {
namespace {

std::shared_ptr<Object> makeFirst() {
    return std::make_shared<Object>("first");
}
std::shared_ptr<Object> makeSecond() {
    return std::make_shared<Object>("second");
}
// Reads its arguments with at(), so a call with fewer than two throws std::out_of_range instead of
// reading past the end.
Any sum(std::vector<Any> arguments) {
    return Any(arguments.at(0).asReal() + arguments.at(1).asReal());
}
Any product(std::vector<Any> arguments) {
    return Any(arguments.at(0).asReal() * arguments.at(1).asReal());
}
Any minus(Any lhs, Any rhs) {
    return Any(lhs.asReal() - rhs.asReal());
}
Any plus(Any lhs, Any rhs) {
    return Any(lhs.asReal() + rhs.asReal());
}
Any negate(Any operand) {
    return Any(-operand.asReal());
}
Any memberName(Object* self, std::vector<Any> /*arguments*/) {
    return Any::fromString(self->getName());
}

// The order is factories, static methods, binary operators, unary operators; the expected lists in
// the tests rely on it, so {1, 0, 0, 1} means one factory and one unary operator.
std::vector<size_t> sizes(const EvaluatorContext& context) {
    return {context.factories.size(), context.staticMethods.size(), context.binaryOperators.size(),
            context.unaryOperators.size()};
}

TEST(EvaluatorContextTest, ALaterRegistrationReplacesTheEarlierOne) {
    EvaluatorContext context;
    context.registerFactory("Math::Vec3", makeFirst);
    context.registerFactory("Math::Vec3", makeSecond);
    context.registerStaticMethod("Math::Functions::combine", sum);
    context.registerStaticMethod("Math::Functions::combine", product);
    context.registerBinaryOperatorMethod("Math::operator_-::Real::Real", plus);
    // With 2 and 3 the surviving entry shows itself: minus gives -1 where plus would give 5, just
    // as product gives 6 above where sum would give 5.
    context.registerBinaryOperatorMethod("Math::operator_-::Real::Real", minus);
    context.unaryOperators["Math::operator_-::Real"] = negate;

    EXPECT_EQ(sizes(context), (std::vector<size_t>{1, 1, 1, 1}));
    EXPECT_EQ(context.findFactory("Math::Vec3")()->getName(), "second");
    EXPECT_EQ(context.findStaticMethod("Math::Functions::combine")({Any(2.0), Any(3.0)}), Any(6.0));
    EXPECT_EQ(context.findBinaryOperator("Math::operator_-::Real::Real")(Any(2.0), Any(3.0)), Any(-1.0));
    EXPECT_EQ(context.findUnaryOperator("Math::operator_-::Real")(Any(2.0)), Any(-2.0));
}

TEST(EvaluatorContextTest, KeysAreExactAndUnaryAndBinaryTablesAreSeparate) {
    EvaluatorContext context;
    context.registerFactory("Math::Vec3", makeFirst);
    context.unaryOperators["Math::operator_-::Math.Vec3"] = negate;
    context.registerBinaryOperatorMethod("Math::operator_-::Math.Vec3::Math.Vec3", minus);
    // The same two operand types in either order are two keys, so they get different functions
    // here and a lookup that ignored the order would be noticed.
    context.registerBinaryOperatorMethod("Math::operator_*::Math.Quat::Real", minus);
    context.registerBinaryOperatorMethod("Math::operator_*::Real::Math.Quat", plus);

    // A dot in place of the double colon, or a lower-case letter, makes another key; a miss yields
    // a null function.
    EXPECT_EQ(context.findFactory("Math.Vec3"), nullptr);
    EXPECT_EQ(context.findFactory("math::Vec3"), nullptr);
    EXPECT_EQ(context.findUnaryOperator("Math::operator_-::Math.Vec3"), negate);
    EXPECT_EQ(context.findBinaryOperator("Math::operator_-::Math.Vec3::Math.Vec3"), minus);
    EXPECT_EQ(context.findBinaryOperator("Math::operator_-::Math.Vec3"), nullptr);
    EXPECT_EQ(context.findUnaryOperator("Math::operator_-::Math.Vec3::Math.Vec3"), nullptr);
    EXPECT_EQ(context.findBinaryOperator("Math::operator_*::Math.Quat::Real"), minus);
    EXPECT_EQ(context.findBinaryOperator("Math::operator_*::Real::Math.Quat"), plus);
}

// Contexts copied from one filled registry share its entries; a registration into one of them
// changes that one alone, and still replaces what it shared.
TEST(EvaluatorContextTest, CopiesShareEntriesUntilOneRegistersItsOwn) {
    EvaluatorContext registry;
    registry.registerFactory("Math::Vec3", makeFirst);
    registry.unaryOperators["Math::operator_-::Real"] = negate;
    EvaluatorContext one = registry;
    EvaluatorContext other = registry;
    EXPECT_TRUE(one.sharesEntriesWith(registry));

    one.registerFactory("Math::Vec3", makeSecond);
    one.registerStaticMethod("Math::Functions::combine", sum);
    // Erasing through the table itself must detach this copy just as registering does; otherwise
    // the registry would lose its unary operator and the sizes below would not be {1, 0, 0, 1}.
    other.unaryOperators.erase("Math::operator_-::Real");

    EXPECT_EQ(one.findFactory("Math::Vec3")()->getName(), "second");
    EXPECT_EQ(one.findUnaryOperator("Math::operator_-::Real"), negate);
    EXPECT_EQ(other.findFactory("Math::Vec3")()->getName(), "first");
    EXPECT_EQ(other.findUnaryOperator("Math::operator_-::Real"), nullptr);
    EXPECT_EQ(sizes(registry), (std::vector<size_t>{1, 0, 0, 1}));
    EXPECT_EQ(registry.findFactory("Math::Vec3")()->getName(), "first");
    EXPECT_FALSE(one.sharesEntriesWith(registry));
}

TEST(EvaluatorContextTest, LookupsNeverInsert) {
    EvaluatorContext context;
    context.registerFactory("Math::Vec3", makeFirst);
    context.registerStaticMethod("Math::Vec3::fromXYZ", sum);
    // Taken before the misses, because a lookup written with the map's subscript operator would
    // add an empty entry for each unknown key and make the tables grow.
    auto before = sizes(context);
    EXPECT_EQ(context.findFactory("Math::Vec4"), nullptr);
    EXPECT_EQ(context.findStaticMethod("Math::Vec3::fromXY"), nullptr);
    EXPECT_EQ(context.findBinaryOperator("Math::operator_+::Real::Real"), nullptr);
    EXPECT_EQ(context.findUnaryOperator("Math::operator_-::Real"), nullptr);
    EXPECT_EQ(sizes(context), before);

    MethodMap methods{{"name", memberName}};
    EXPECT_EQ(findMemberNative(methods, "length"), nullptr);
    EXPECT_EQ(methods.size(), 1u);
    Object self("box");
    EXPECT_EQ(findMemberNative(methods, "name")(&self, {}), Any::fromString("box"));
}

TEST(EvaluatorContextTest, ANewContextStartsEmptyWhateverTheMethodTablesHold) {
    // Filled before the context is constructed, so a constructor that collected entries from such
    // tables would show up as a size other than zero.
    static MethodMap Test__Shape__methodMap;
    Test__Shape__methodMap["name"] = memberName;
    EvaluatorContext context;
    EXPECT_EQ(sizes(context), (std::vector<size_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace Quarn::Core
