/*
 * Checks the variant value type through its public interface: which kind each constructor yields,
 * which accessors accept which kind, and how values copy, move, compare and print. Most tests walk
 * a table of cases in a loop and attach the row's kind or label to a failure, so a new case
 * usually means a new row. Three helpers serve the tables: one builds arrays of Ints, one renders
 * a value to text, and one turns a thrown error into a string that can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarn/core/Any.h"
#include "quarn/core/Object.h"

namespace Quarn::Core {
namespace {

// Each long becomes an Int element, so ints({1, 2}) is an Array holding the Ints 1 and 2.
Any ints(std::vector<long> values) {
    std::vector<Any> elements;
    for (long value : values) {
        elements.emplace_back(value);
    }
    return Any(std::move(elements));
}

// A new stream per call means default formatting, six significant digits for a Real, whatever an
// earlier call printed.
std::string text(const Any& value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// The message of the std::runtime_error that `read` throws, or "" when it returns.
std::string failure(const std::function<void()>& read) {
    try {
        // An exception of another type passes through and fails the test, so a match also proves
        // the error class. An error with an empty message would look like a normal return.
        read();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(AnyTest, ConstructorsSetTheKind) {
    struct Case {
        Any value;
        AnyType expected;
    };
    // The last two rows pin down that a null object pointer gives Undefined, not an Object holding
    // null.
    const Case cases[] = {
        {Any(), AnyType::Undefined},
        {Any(2.5), AnyType::Real},
        {Any(3L), AnyType::Int},
        {Any(true), AnyType::Bool},
        {Any(std::string("a")), AnyType::String},
        {Any::fromString("a"), AnyType::String},
        {Any(std::vector<Any>{}), AnyType::Array},
        {Any::fromArray({Any(1L)}), AnyType::Array},
        {Any(std::make_shared<Object>()), AnyType::Object},
        {Any::fromObject(std::make_shared<Object>()), AnyType::Object},
        {Any(std::shared_ptr<Object>()), AnyType::Undefined},
        {Any::fromObject(nullptr), AnyType::Undefined},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.getType(), c.expected) << Any::typeToString(c.expected);
        // All seven predicates are compared on every row, so exactly one may be true for each
        // value.
        EXPECT_EQ(c.value.isUndefined(), c.expected == AnyType::Undefined);
        EXPECT_EQ(c.value.isObject(), c.expected == AnyType::Object);
        EXPECT_EQ(c.value.isArray(), c.expected == AnyType::Array);
        EXPECT_EQ(c.value.isString(), c.expected == AnyType::String);
        EXPECT_EQ(c.value.isBool(), c.expected == AnyType::Bool);
        EXPECT_EQ(c.value.isInt(), c.expected == AnyType::Int);
        EXPECT_EQ(c.value.isReal(), c.expected == AnyType::Real);
    }
}

TEST(AnyTest, AccessorsAcceptTheirKindAndOnlyAsRealConverts) {
    // One value of each of the seven kinds; with six accessors the loops below cover 42 pairs,
    // rejections included.
    const Any values[] = {Any(3L), Any(2.5), Any(true), Any::fromString("s"), ints({1}),
                          Any::fromObject(std::make_shared<Object>()), Any()};
    struct Accessor {
        std::function<void(const Any&)> read;
        // The kinds the accessor must take without throwing. Only asReal lists two, because an Int
        // may be read as a Real but not the reverse.
        std::vector<AnyType> accepted;
        std::string message;
    };
    const Accessor accessors[] = {
        {[](const Any& v) { v.asReal(); }, {AnyType::Real, AnyType::Int}, "Any does not represent a Real"},
        {[](const Any& v) { v.asInt(); }, {AnyType::Int}, "Any does not represent an Int"},
        {[](const Any& v) { v.asBool(); }, {AnyType::Bool}, "Any does not represent a Bool"},
        {[](const Any& v) { v.asString(); }, {AnyType::String}, "Any does not represent a String"},
        {[](const Any& v) { v.asArray(); }, {AnyType::Array}, "Any does not represent an Array"},
        {[](const Any& v) { v.asObject(); }, {AnyType::Object}, "Any does not represent an Object"},
    };
    for (const auto& accessor : accessors) {
        for (const auto& value : values) {
            bool accepted = std::find(accessor.accepted.begin(), accessor.accepted.end(), value.getType()) !=
                            accessor.accepted.end();
            // An accepted pair must yield the empty string, which is what failure returns when
            // nothing is thrown; any other pair must yield the accessor's exact message.
            EXPECT_EQ(failure([&] { accessor.read(value); }), accepted ? "" : accessor.message)
                << accessor.message << " / " << Any::typeToString(value.getType());
        }
    }
}

TEST(AnyTest, AccessorsReturnTheHeldValues) {
    auto object = std::make_shared<Object>();
    EXPECT_EQ(Any(3L).asReal(), 3.0);
    EXPECT_EQ(Any(-7L).asInt(), -7);
    EXPECT_EQ(Any(2.5).asReal(), 2.5);
    EXPECT_FALSE(Any(false).asBool());
    EXPECT_EQ(Any::fromString("text").asString(), "text");
    EXPECT_EQ(Any::fromObject(object).asObject(), object);
    // A named value keeps the array alive while the two addresses on the next line are compared.
    Any array = ints({1, 2});
    EXPECT_EQ(&array.asArray(), &array.asArray()) << "asArray hands out a reference, not a copy";
    EXPECT_EQ(array.asArray().size(), 2u);
}

TEST(AnyTest, CopiesShareObjectsAndDuplicateArrays) {
    auto object = std::make_shared<Object>();
    Any original = Any::fromArray({Any::fromObject(object), Any::fromString("s")});
    Any copy = original;
    // Both values are alive here, so differing addresses prove that the copy has its own vector.
    // The Object inside is still the same one, so a change made to it through either array shows
    // in both.
    EXPECT_NE(&copy.asArray(), &original.asArray());
    EXPECT_EQ(copy.asArray()[0].asObject().get(), object.get());
    EXPECT_EQ(copy, original);
}

// After a move the source still reports Object but holds a null pointer. Construction from null
// gives Undefined instead, so isObject() alone does not promise a usable pointer.
TEST(AnyTest, MovingKeepsTheKindAndEmptiesTheHeldValue) {
    Any object = Any::fromObject(std::make_shared<Object>());
    Any moved = std::move(object);
    EXPECT_TRUE(moved.isObject());
    EXPECT_TRUE(object.isObject());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(object.asObject(), nullptr);
}

TEST(AnyTest, Equality) {
    auto first = std::make_shared<Object>();
    auto second = std::make_shared<Object>();
    // Both objects get the same member, so the unequal result in the table shows that objects
    // compare by identity, not by content.
    first->setDynamic("x", Any(1L));
    second->setDynamic("x", Any(1L));
    struct Case {
        const char* what;
        Any lhs;
        Any rhs;
        bool equal;
    };
    // Kinds must match before values count: Int 1 differs from Real 1.0 although asReal would
    // convert it. Arrays compare element by element, nested ones included.
    const Case cases[] = {
        {"Int 1 against Real 1.0", Any(1L), Any(1.0), false},
        {"equal Ints", Any(4L), Any(4L), true},
        {"equal Reals", Any(0.5), Any(0.5), true},
        {"NaN against a copy", Any(std::nan("")), Any(std::nan("")), false},
        {"two Undefined", Any(), Any(), true},
        {"Undefined against an empty object pointer", Any(), Any::fromObject(nullptr), true},
        {"true and true", Any(true), Any(true), true},
        {"false and false", Any(false), Any(false), true},
        {"true and false", Any(true), Any(false), false},
        {"equal strings", Any::fromString("ab"), Any::fromString("ab"), true},
        {"prefix string", Any::fromString("ab"), Any::fromString("a"), false},
        {"same object", Any::fromObject(first), Any::fromObject(first), true},
        {"distinct objects with equal members", Any::fromObject(first), Any::fromObject(second), false},
        {"empty arrays", Any::fromArray({}), Any::fromArray({}), true},
        {"arrays of different length", ints({1}), ints({1, 2}), false},
        {"nested arrays", Any::fromArray({ints({1})}), Any::fromArray({ints({1})}), true},
        {"nested arrays differing inside", Any::fromArray({ints({1})}), Any::fromArray({ints({2})}), false},
        {"Int against String", Any(1L), Any::fromString("1"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lhs == c.rhs, c.equal) << c.what;
        // Checked separately so that != stays the exact opposite of ==, also for NaN, where == is
        // false and != is true.
        EXPECT_EQ(c.lhs != c.rhs, !c.equal) << c.what;
    }
}

TEST(AnyTest, NaNEqualsOnlyTheVeryValue) {
    Any nan(std::nan(""));
    // Comparing a value with itself gives true even for NaN, unlike a plain double; a copy holding
    // the same NaN compares unequal.
    EXPECT_TRUE(nan == nan);
    Any copy = nan;
    EXPECT_FALSE(nan == copy);
}

TEST(AnyTest, StreamOutput) {
    struct Case {
        Any value;
        std::string expected;
    };
    // Strings print without quotes or escapes, also inside arrays, and Real 1.0 prints like Int 1,
    // so the text does not reveal the kind.
    const Case cases[] = {
        {Any::fromArray({Any(1L), Any::fromString("a"), Any::fromArray({Any(2.5)})}), "[1, a, [2.5]]"},
        {Any(), "Undefined"},
        {Any::fromArray({}), "[]"},
        {Any(1.0), "1"},
        {Any(1234567.0), "1.23457e+06"},
        {Any(-12L), "-12"},
        {Any(true), "true"},
        {Any(false), "false"},
        {Any::fromString("say \"hi\""), "say \"hi\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.value), c.expected);
    }
}

TEST(AnyTest, StreamWritesAnObjectAsItsAddressAndHonoursStreamSettings) {
    auto object = std::make_shared<Object>();
    std::ostringstream address;
    // The cast selects the stream's pointer output. Address format varies by platform, so the
    // expected text is produced the same way rather than written out.
    address << static_cast<const void*>(object.get());
    EXPECT_EQ(text(Any::fromObject(object)), address.str());

    std::ostringstream precise;
    // Ten digits turn 1/3 into 0.3333333333; output that ignored the caller's stream would stop at
    // 0.333333.
    precise.precision(10);
    precise << Any(1.0 / 3.0);
    EXPECT_EQ(precise.str(), "0.3333333333");
}

TEST(AnyTest, TypeToString) {
    const std::pair<AnyType, std::string> names[] = {
        {AnyType::Int, "Int"},       {AnyType::Real, "Real"},   {AnyType::Bool, "Bool"},
        {AnyType::String, "String"}, {AnyType::Object, "Object"}, {AnyType::Array, "Array"},
        {AnyType::Undefined, "Undefined"},
    };
    for (const auto& [type, name] : names) {
        EXPECT_EQ(Any::typeToString(type), name);
    }
    // The casts make values that no kind uses, and the message must show the number, sign
    // included. A new kind with the value 7 would break this check.
    EXPECT_EQ(failure([] { Any::typeToString(static_cast<AnyType>(7)); }),
              "typeToString called with unknown value 7");
    EXPECT_EQ(failure([] { Any::typeToString(static_cast<AnyType>(-1)); }),
              "typeToString called with unknown value -1");
}

}  // namespace
}  // namespace Quarn::Core
