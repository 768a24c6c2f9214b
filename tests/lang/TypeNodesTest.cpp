/*
 * Checks how type nodes write themselves as text and key, what array types say about their
 * elements, and which type may be assigned to which. The fixture builds a fresh map of named types
 * for each of its tests, and these run through tables whose rows refer to types by those names.
 * Its destructor unbinds what the constructor tied into cycles. A last test, outside the fixture,
 * ties one such cycle itself and checks that it can be released from either end.
 */
#include <gtest/gtest.h>

#include <map>

#include "quarn/lang/Array.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/PrimitiveType.h"

// A namespace of its own: its helpers' short names recur in other sources of this area, with
// which it may compile in one batch (QUARN_UNITY_BUILD).
namespace Quarn::TypeNodeTests {
namespace {

Token name(const std::string& lexeme) { return Token(TokenType::Identifier, lexeme, 1, 1); }

std::shared_ptr<PrimitiveType> primitive(PrimitiveTypeType kind) { return PrimitiveType::create(kind); }

// The node is a number whatever type it is given, so a "String" element is still the literal 1;
// the assignability rows depend on the type set here. A null type leaves the element untyped, as
// "[Int, untyped]" needs.
std::shared_ptr<Expression> typedNumber(std::shared_ptr<Type> type) {
    auto constant = Constant::create(Token(TokenType::Number, "1", 1, 2));
    constant->setType(std::move(type));
    return constant;
}

// A set of named types: primitives, models Math.A with B is A, cyclic X is Y is X, and array
// types over them, including the anonymous types of array literals.
class TypeNodesTest : public ::testing::Test {
protected:
    TypeNodesTest() {
        document_->appendToNamespace("Math");
        // Each model both joins the document and names it as owner. The namespace of the owner
        // gives "Math.A" in the texts below, and membership lets the destructor reach the models
        // through the document.
        auto model = [this](const char* modelName) {
            auto declaration =
                ModelDeclaration::create(Token::None(), name(modelName), Token::None(), {}, {}, {});
            document_->appendToMembers(declaration);
            declaration->setOwningDocument(document_);
            return declaration;
        };
        auto a = model("A"), b = model("B"), x = model("X"), y = model("Y"), z = model("Z");
        // Bases can be set only once all models exist, since X and Y need each other. Z stays
        // without a base, so that it is a target which the X and Y chain never meets.
        b->setExtends(a);
        x->setExtends(y);
        y->setExtends(x);
        add("Real", primitive(PrimitiveTypeType::Real));
        // A second node of the same kind, to tell comparison by kind from comparison by address.
        add("Real#2", primitive(PrimitiveTypeType::Real));
        add("Int", primitive(PrimitiveTypeType::Int));
        add("Bool", primitive(PrimitiveTypeType::Bool));
        add("String", primitive(PrimitiveTypeType::String));
        // A kind for which the text is the fallback "<Unknown primitive type>"; it is still
        // assignable to itself.
        add("Unknown", primitive(static_cast<PrimitiveTypeType>(7)));
        add("A", a);
        add("B", b);
        add("X", x);
        add("Y", y);
        add("Z", z);
        add("method", MethodDeclaration::create(Token::None(), name("f"), {}, {}));
        // The elements must have been added already, because `at` throws for a missing name. The
        // nested arrays below depend in turn on the "Real[]" and "Int[]" made here.
        for (const char* element : {"Real", "Int", "String", "A", "B", "X", "Y", "Z"}) {
            add(std::string(element) + "[]", ArrayType::create(types_.at(element)));
        }
        add("Real[][]", ArrayType::create(types_.at("Real[]")));
        add("Int[][]", ArrayType::create(types_.at("Int[]")));
        add("empty", ArrayType::empty());
        add("[Int, Int]", literalType({types_.at("Int"), types_.at("Int")}));
        add("[Int, String]", literalType({types_.at("Int"), types_.at("String")}));
        add("[Int, untyped]", literalType({types_.at("Int"), nullptr}));
        add("[B, B]", literalType({types_.at("B"), types_.at("B")}));
        add("[A]", literalType({types_.at("A")}));
        // The constant has no type and is no array literal, so this array type has no element type
        // and yet counts as neither empty nor anonymous.
        add("over constant", ArrayType::create(Constant::create(name("c"))));
        auto released = ArrayType::create(types_.at("Real"));
        // Unbinding makes the array type let go of its element: it then answers as anonymous,
        // though not as empty, and no longer fits "Real[]".
        released->unbind();
        add("unbound Real[]", released);
    }

    // The body runs before the fields are destroyed, so the nodes are still held here and can be
    // told to let go of each other.
    ~TypeNodesTest() override {
        // Breaks the cycles the fixture made: literal <-> its type, X <-> Y, models <-> document.
        for (const auto& literal : literals_) literal->unbind();
        document_->unbind();
    }

    // A repeated name silently replaces the earlier type, and every row using that name would then
    // test the later one.
    void add(const std::string& key, std::shared_ptr<Type> type) { types_[key] = std::move(type); }

    // The anonymous type of an array literal whose elements are typed as given.
    std::shared_ptr<ArrayType> literalType(const std::vector<std::shared_ptr<Type>>& elementTypes) {
        std::vector<std::shared_ptr<Expression>> elements;
        for (const auto& type : elementTypes) elements.push_back(typedNumber(type));
        auto literal = Array::create(std::move(elements), Token(), Token());
        auto type = ArrayType::create(literal);
        // Closes the loop between literal and type, as the type was made from the literal just
        // before. The literal is then recorded so that the destructor can open the loop again.
        literal->setType(type);
        literals_.push_back(literal);
        return type;
    }

    // Initialised before the constructor body runs, which appends models to it.
    std::shared_ptr<Document> document_ = Document::create("math.quarn", {});
    // Tests look names up with `at`, so a misspelt name in a row throws and fails the test instead
    // of adding a null type.
    std::map<std::string, std::shared_ptr<Type>> types_;
    // Kept for the destructor alone; the tests reach literals only through their types.
    std::vector<std::shared_ptr<Array>> literals_;
};

TEST_F(TypeNodesTest, TextsAndKeys) {
    struct Case {
        std::string type, text, key;
    };
    // In a key the dot of a namespace becomes an underscore and each pair of brackets becomes
    // "_arr", so "Math.A[]" gives "Math_A_arr" and two levels give the suffix twice. Array types
    // without a known element type share one text and one key, so a key does not tell them apart.
    const Case cases[] = {
        {"Real", "Real", "Real"},
        {"Int", "Int", "Int"},
        {"Bool", "Bool", "Bool"},
        {"String", "String", "String"},
        {"Unknown", "<Unknown primitive type>", "<Unknown primitive type>"},
        {"Real[]", "Real[]", "Real_arr"},
        {"Real[][]", "Real[][]", "Real_arr_arr"},
        {"A[]", "Math.A[]", "Math_A_arr"},
        {"empty", "<anonymous array - no type known>", "anon_array"},
        {"[Int, Int]", "<anonymous array - no type known>", "anon_array"},
        {"over constant", "<anonymous array - no type known>", "anon_array"},
        {"unbound Real[]", "<anonymous array - no type known>", "anon_array"},
    };
    for (const auto& c : cases) {
        auto& type = types_.at(c.type);
        EXPECT_EQ(type->toString(), c.text) << c.type;
        EXPECT_EQ(type->toKey(), c.key) << c.type;
    }
}

TEST_F(TypeNodesTest, ArrayTypeQueries) {
    struct Case {
        std::string type;
        bool empty, anonymous;
        std::string element;  // "" for none
    };
    // The three answers vary independently: the empty literal is empty and anonymous, a filled
    // literal is only anonymous, and the array over a constant is neither, although all of them
    // lack an element type.
    const Case cases[] = {
        {"Real[]", false, false, "Real"},
        {"Real[][]", false, false, "Real[]"},
        {"B[]", false, false, "B"},
        {"empty", true, true, ""},
        {"[Int, Int]", false, true, ""},
        {"over constant", false, false, ""},
        {"unbound Real[]", false, true, ""},
    };
    for (const auto& c : cases) {
        auto array = types_.at(c.type)->asArrayType();
        // Stops the test here, because the next expectations dereference the pointer.
        ASSERT_NE(array, nullptr) << c.type;
        EXPECT_EQ(array->isEmpty(), c.empty) << c.type;
        EXPECT_EQ(array->isAnonymousArray(), c.anonymous) << c.type;
        // Compares addresses: the element type must be the node the array was made from, not
        // another of the same kind.
        EXPECT_EQ(array->getTypeOfArray(), c.element.empty() ? nullptr : types_.at(c.element))
            << c.type;
    }
}

TEST_F(TypeNodesTest, AssignabilityMatrix) {
    struct Case {
        std::string source, target;
        bool expected;
    };
    // Each row asks whether a value of the first type fits the second. Named arrays drop one level
    // on both sides at a time: Int[][] into Real[][] becomes Int[] into Real[], then Int into
    // Real, which holds; Real[] into Real[][] ends at Real into Real[], which does not. For a
    // literal one bad element is enough, so [Int, String] fails on its second. A filled literal is
    // refused as a target even for itself, and accepts only the empty one.
    const Case cases[] = {
        // primitives: same kind, or Int into Real; compared by kind, not by node
        {"Int", "Real", true},
        {"Real", "Int", false},
        {"Real", "Real", true},
        {"Real", "Real#2", true},
        {"Bool", "Bool", true},
        {"String", "String", true},
        {"String", "Real", false},
        {"Bool", "Int", false},
        {"Int", "Bool", false},
        {"Unknown", "Unknown", true},
        {"Unknown", "Real", false},
        {"Real", "Real[]", false},
        {"Real", "A", false},
        {"Real", "empty", false},
        {"Real", "method", false},
        // named arrays follow their elements
        {"Int[]", "Real[]", true},
        {"Real[]", "Int[]", false},
        {"Real[]", "Real[]", true},
        {"Real[][]", "Real[][]", true},
        {"Int[][]", "Real[][]", true},
        {"Real[]", "Real[][]", false},
        {"Real[][]", "Real[]", false},
        {"B[]", "A[]", true},
        {"A[]", "B[]", false},
        {"X[]", "Y[]", true},
        {"X[]", "Z[]", false},  // the cyclic base chain ends instead of looping
        {"Real[]", "Real", false},
        {"Real[]", "A", false},
        {"Real[]", "method", false},
        // the empty literal fits every array and every array fits it
        {"empty", "Real[]", true},
        {"empty", "A[]", true},
        {"empty", "Real[][]", true},
        {"Real[]", "empty", true},
        {"empty", "empty", true},
        {"empty", "[Int, Int]", true},
        {"[Int, Int]", "empty", true},
        {"empty", "Real", false},
        // literals check every element against the target's element type
        {"[Int, Int]", "Real[]", true},
        {"[Int, Int]", "Int[]", true},
        {"[Int, String]", "Real[]", false},
        {"[Int, untyped]", "Real[]", false},
        {"[B, B]", "A[]", true},
        {"[A]", "B[]", false},
        {"Real[]", "[Int, Int]", false},
        {"[Int, Int]", "[Int, Int]", false},
        // an array type over something that is neither type nor literal, or released by unbind
        {"over constant", "empty", true},
        {"over constant", "Real[]", false},
        {"Real[]", "over constant", false},
        {"unbound Real[]", "Real[]", false},
        {"unbound Real[]", "empty", true},
        // models: themselves and their bases only
        {"B", "A", true},
        {"A", "B", false},
        {"A", "A", true},
        {"X", "Y", true},
        {"X", "Z", false},
        {"A", "Real", false},
        {"A", "A[]", false},
        {"A", "method", false},
        // methods are assignable to nothing
        {"method", "method", false},
        {"method", "Real", false},
        {"method", "A", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(types_.at(c.source)->isAssignableTo(types_.at(c.target)), c.expected)
            << c.source << " to " << c.target;
    }
    // A missing target is an ordinary "no" for every kind of type in the map, including the
    // unbound and the cyclic ones.
    for (const auto& [key, type] : types_) {
        EXPECT_FALSE(type->isAssignableTo(nullptr)) << key;
    }
}

// An anonymous array type and its literal refer to each other; releasing either side frees both.
TEST(ArrayTypeTest, EitherSideBreaksTheLiteralCycle) {
    // Each pass builds a fresh pair, since unbinding one side already opens the loop and would
    // hide what the other side does.
    for (bool unbindType : {false, true}) {
        std::weak_ptr<Array> watched;
        {
            auto literal = Array::create({typedNumber(primitive(PrimitiveTypeType::Int))}, Token(), Token());
            auto type = ArrayType::create(literal);
            literal->setType(type);
            // A weak reference, so that watching the literal does not keep it alive.
            watched = literal;
            if (unbindType) {
                type->unbind();
            } else {
                literal->unbind();
            }
        }
        // Stands outside the inner block on purpose: the local pointers are gone by now, so only
        // an unbroken loop could still hold the literal.
        EXPECT_TRUE(watched.expired()) << unbindType;
    }
}

}  // namespace
}  // namespace Quarn::TypeNodeTests
