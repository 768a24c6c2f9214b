/*
 * Checks TopologicalPath, a sequence of elements taken from syntax nodes: a model gives one
 * element without a symbol, an assignment one symbol element per target segment. Most tests write
 * paths as short strings such as RaMb, which Shapes turns into nodes and shapeOf turns back into
 * text for comparison. They cover building, popping and copying, queries for types, values and
 * holders, comparison, and edges. The last tests run PrefixMemo walks, whose results belong to the
 * links that paths share, and release a very long path. Models compare by object, so paths that
 * are to match must come from the same Shapes.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/VarAssignment.h"
#include "support/LogCapture.h"

// A namespace of its own: its helpers' short names recur in other sources of this area, with
// which it may compile in one batch (QUARN_UNITY_BUILD).
namespace Quarn::TopologicalPathTests {
namespace {

using PathPtr = std::shared_ptr<TopologicalPath>;
using Nodes = std::vector<std::shared_ptr<Node>>;

Token id(const std::string& name, size_t column = 0) {
    return Token(TokenType::Identifier, name, column == 0 ? 0 : 1, column);
}

std::shared_ptr<ModelDeclaration> model(const std::string& name, bool isConst = false) {
    return ModelDeclaration::create(isConst ? Token::Keyword(TokenType::Const) : Token::None(), id(name),
                                    Token::None(), {}, {}, {});
}

// An assignment to the dotted target, the k-th segment at column k + 1.
std::shared_ptr<VarAssignment> assignment(std::initializer_list<const char*> target,
                                          std::shared_ptr<Expression> value = nullptr) {
    std::vector<Token> segments;
    for (const char* name : target) {
        // The size is read before the token is added, so the first name gets column 1 and the
        // second column 2.
        segments.push_back(id(name, segments.size() + 1));
    }
    return VarAssignment::create(std::move(segments), Token::None(), {}, {}, {}, std::move(value));
}

std::shared_ptr<Expression> number(const char* text) {
    return Constant::create(Token(TokenType::Number, text, 0, 0));
}

std::shared_ptr<PrimitiveType> real() {
    return PrimitiveType::create(PrimitiveTypeType::Real);
}

// One path per letter of the shape: R root model, M and N further models, lower-case letters
// one-segment assignments of that name. Equal letters share one node.
class Shapes {
public:
    PathPtr path(const std::string& shape) {
        Nodes nodes;
        for (char letter : shape) {
            nodes.push_back(node(letter));
        }
        return TopologicalPath::fromNodes(nodes);
    }
    // Creates the node on the first request for a letter and returns the same object from then on.
    // Loop detection and model comparison rely on this: two separate calls of model("R") give
    // models that do not compare equal.
    std::shared_ptr<Node> node(char letter) {
        // The lookup inserts a null pointer for a new letter, and assigning through the reference
        // fills that slot in the map.
        auto& node = nodes_[letter];
        if (!node) {
            const std::string name(1, letter);
            // The cast to unsigned char keeps the argument in the range isupper accepts. The
            // branches yield different pointer types, so one is converted to the common base by
            // hand.
            node = std::isupper(static_cast<unsigned char>(letter)) ? std::shared_ptr<Node>(model(name))
                                                                    : assignment({name.c_str()});
        }
        return node;
    }

private:
    std::map<char, std::shared_ptr<Node>> nodes_;
};

// The path's elements written back as a shape (models by name, symbols by symbol).
std::string shapeOf(const TopologicalPath& path) {
    std::string shape;
    for (const auto& element : path.getPath()) {
        // Names are joined without separators, so a target x.y after Rab reads Rabxy.
        shape += element.isModel() ? element.getNode()->asModelDeclaration()->getName() : element.getSymbol();
    }
    return shape;
}

// --- building and removing ---

TEST(TopologicalPath, AnAssignmentContributesOneElementPerTargetSegment) {
    auto abc = assignment({"a", "b", "c"});
    auto path = TopologicalPath::fromNode(abc);
    ASSERT_EQ(path->getPath().size(), 3u);
    EXPECT_EQ(path->getSymbolCount(), 3u);
    for (unsigned long i = 0; i < 3; ++i) {
        const PathNode& element = path->getPath()[i];
        // The elements share the assignment and are told apart by their segment index.
        EXPECT_EQ(element.getNode(), abc);
        EXPECT_EQ(element.getSegmentIndex(), i);
        EXPECT_EQ(element.getNameToken(), abc->getTargetSegments()[i]);
    }
    // A pop takes away the last node with all its elements, here three at once.
    path->pop();
    EXPECT_TRUE(path->getPath().empty());
    EXPECT_EQ(path->getSymbolCount(), 0u);
}

TEST(TopologicalPath, ModelsAnnotationsAndOtherNodesContributeTheirElements) {
    struct Case {
        std::shared_ptr<Node> node;
        std::string shape;
        unsigned long symbols;
    };
    // A method, an assignment without target segments and a null node all give an empty path
    // instead of a failure.
    const Case cases[] = {
        {model("R"), "R", 0},
        {Annotation::create(id("color"), nullptr), "color", 1},
        {MethodDeclaration::create(Token::None(), id("f"), {}, {}), "", 0},
        {assignment({}), "", 0},
        {nullptr, "", 0},
    };
    for (const auto& c : cases) {
        auto path = TopologicalPath::fromNode(c.node);
        EXPECT_EQ(shapeOf(*path), c.shape);
        EXPECT_EQ(path->symbolCount(), c.symbols);
    }
}

TEST(TopologicalPath, PopRemovesOnlyTheLastNode) {
    Shapes s;
    auto path = s.path("Ra");
    // b and c come from one assignment, so the first pop removes both and the symbol count falls
    // from 3 to 1. The next two pops remove a and R.
    path->appendNode(assignment({"b", "c"}));
    EXPECT_EQ(path->getSymbolCount(), 3u);
    path->pop();
    EXPECT_EQ(shapeOf(*path), "Ra");
    EXPECT_EQ(path->getSymbolCount(), 1u);
    path->pop();
    path->pop();
    path->pop();  // on an empty path: nothing happens
    EXPECT_EQ(shapeOf(*path), "");
    EXPECT_EQ(path->getSymbolCount(), 0u);
}

TEST(TopologicalPath, CopiesTakeElementsAndOuterTypesButNoSortState) {
    Shapes s;
    auto path = s.path("RaMb");
    // The two types go to a and b. Copies must keep them, but start without the edge, the degree
    // and the invalid mark set below.
    path->setOuterTypes({real(), real()});
    path->addEdge(s.path("R"));
    path->updateDegree(2);
    path->setValid(false);

    struct Case {
        PathPtr copy;
        std::string shape;
        unsigned long symbols;
    };
    // For copy, length 0 means the whole path; copyUntil takes 0 literally and gives an empty one.
    // A length beyond the end, 9 for four elements, gives all of them.
    const Case cases[] = {
        {TopologicalPath::copy(*path, 0), "RaMb", 2},
        {TopologicalPath::copy(*path, 3), "RaM", 1},
        {TopologicalPath::copyUntil(*path, 0), "", 0},
        {TopologicalPath::copyUntil(*path, 2), "Ra", 1},
        {TopologicalPath::copyUntil(*path, 9), "RaMb", 2},
        {TopologicalPath::fromAppend(path, s.node('c')), "RaMbc", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shapeOf(*c.copy), c.shape);
        EXPECT_EQ(c.copy->getSymbolCount(), c.symbols);
        EXPECT_TRUE(c.copy->getEdges().empty());
        EXPECT_EQ(c.copy->getDegree(), 0);
        EXPECT_TRUE(c.copy->isValid());
        // Element 1 is a in each of these shapes. Element 0 would prove nothing, since R is a
        // model and gets no outer type.
        if (c.copy->getPath().size() > 1) {
            EXPECT_TRUE(c.copy->getPath()[1].getOuterType()) << c.shape;
        }
    }
}

// --- queries ---

TEST(TopologicalPath, DetectsALoopWhenTheLastNodeOccursEarlier) {
    Shapes s;
    // Both elements of a.b hold the same assignment, so the node of b already occurs at a. A
    // target with several segments in last place therefore counts as a loop.
    auto twoSegments = TopologicalPath::fromNodes({s.node('R'), assignment({"a", "b"})});
    EXPECT_TRUE(twoSegments->detectLoop());
    EXPECT_TRUE(s.path("RaMR")->detectLoop());
    EXPECT_FALSE(s.path("RaM")->detectLoop());
    EXPECT_FALSE(s.path("R")->detectLoop());
    EXPECT_FALSE(s.path("")->detectLoop());
}

TEST(TopologicalPath, FindsThePathOfTheHoldingObject) {
    struct Case {
        const char* shape;
        const char* holder;
    };
    // In RaMb, b belongs to the object held in a, so the holder is Ra, without the model M that
    // follows a. In RMNb only models come before b, and they all stay. Several symbols in a row
    // after a model share a holder: RaMbc gives Ra just as RaMb does. A path that ends in a model
    // after a symbol, RaM, gives the holder of that symbol, R. A lone symbol has no holder.
    const Case cases[] = {
        {"R", "R"},         {"Ra", "R"},       {"Rab", "R"},   {"RaMb", "Ra"},
        {"RaMNb", "Ra"},    {"RMb", "RM"},     {"RMNb", "RMN"}, {"RaM", "R"},
        {"RM", "RM"},       {"RMN", "RMN"},    {"a", ""},       {"", ""},
        {"RaMbNc", "RaMb"}, {"RaMbc", "Ra"},   {"aMb", "aM"},
    };
    for (const auto& c : cases) {
        Shapes s;
        EXPECT_EQ(shapeOf(*s.path(c.shape)->calculateThisPath()), c.holder) << c.shape;
    }
}

TEST(TopologicalPath, CountsOnlySymbolsInSymbolAt) {
    Shapes s;
    auto path = s.path("RaMb");
    // Index 0 passes over R and index 1 also over M. There is no third symbol, so index 2 gives an
    // empty string.
    EXPECT_EQ(path->symbolAt(0), "a");
    EXPECT_EQ(path->symbolAt(1), "b");
    EXPECT_EQ(path->symbolAt(2), "");
}

TEST(TopologicalPath, PrintsModelsWithTheirNamespace) {
    auto root = model("R");
    auto inner = model("M");
    auto document = Document::create("robot.quarn", {root, inner});
    document->appendToNamespace("Robotics");
    document->appendToNamespace("Arms");
    root->setOwningDocument(document);
    inner->setOwningDocument(document);
    auto path = TopologicalPath::fromNodes({root, assignment({"a"}), inner, assignment({"b", "c"})});
    // toString writes each model with its namespace. toSymbolString does so for the leading model
    // only and leaves out the later M, so the symbols follow each other directly.
    EXPECT_EQ(path->toString(), "Robotics.Arms.R.a.Robotics.Arms.M.b.c");
    EXPECT_EQ(path->toSymbolString(), "Robotics.Arms.R.a.b.c");
    EXPECT_EQ(path->getRoot(), "Robotics.Arms.R");
    EXPECT_EQ(path->getPath()[0].getSourceId(), "robot.quarn");
    // The assignment to a was given no owning document, unlike the two models.
    EXPECT_EQ(path->getPath()[1].getSourceId(), "<null>");

    auto symbolsOnly = TopologicalPath::fromNode(assignment({"a", "b"}));
    EXPECT_EQ(symbolsOnly->toSymbolString(), "a.b");
    EXPECT_EQ(TopologicalPath::fromEmpty()->toString(), "");
    EXPECT_EQ(TopologicalPath::fromEmpty()->getRoot(), "");
    document->unbind();
}

TEST(TopologicalPath, TakesValueAndTypeFromTheLastElement) {
    auto vec = model("Vec3");
    auto declared = VarAssignment::create({id("v")}, Token::Keyword(TokenType::Is), {id("Vec3")}, {}, {},
                                          number("1"));
    declared->setType(vec);
    // a.b: b's declaration is bound by analysis; before that the segment has no type.
    auto bDeclaration = assignment({"b"});
    bDeclaration->setType(real());
    auto dotted = assignment({"a", "b"}, number("2"));
    auto annotationValue = number("3");
    annotationValue->setType(real());

    EXPECT_EQ(TopologicalPath::fromNode(vec)->getType(), vec);
    EXPECT_EQ(TopologicalPath::fromNode(declared)->getType(), vec);
    EXPECT_EQ(TopologicalPath::fromNode(declared)->getValue(), declared->getValue());
    // declared has a type of its own along with its value and counts as a default; dotted below
    // has a value but no type of its own and does not.
    EXPECT_TRUE(TopologicalPath::fromNode(declared)->isDefault());
    EXPECT_FALSE(TopologicalPath::fromNode(dotted)->getType()) << "targets not bound yet";
    // The list has one declaration per target segment. The path ends at b, so its type is the one
    // bDeclaration was given.
    dotted->setTargetTypes({assignment({"a"}), bDeclaration});
    EXPECT_EQ(TopologicalPath::fromNode(dotted)->getType(), bDeclaration->getType());
    EXPECT_FALSE(TopologicalPath::fromNode(dotted)->isDefault());
    // An annotation passes on the type of its value, yet the path reports no value for it.
    auto annotated = TopologicalPath::fromNode(Annotation::create(id("scale"), annotationValue));
    EXPECT_EQ(annotated->getType(), annotationValue->getType());
    EXPECT_FALSE(annotated->getValue());
    EXPECT_FALSE(TopologicalPath::fromEmpty()->getValue());
    EXPECT_FALSE(TopologicalPath::fromEmpty()->getType());
}

TEST(TopologicalPath, IsEmptyWhenUnvaluedAndTypedByAnEmptyModel) {
    auto empty = model("Empty");
    // Gives the path of a single member with the type and value under test; either may be null.
    auto typed = [](std::shared_ptr<Type> type, std::shared_ptr<Expression> value) {
        auto member = VarAssignment::create({id("m")}, Token::Keyword(TokenType::Is), {id("T")}, {}, {},
                                            std::move(value));
        member->setType(std::move(type));
        return TopologicalPath::fromNode(member);
    };
    // All conditions have to hold: no value, and a type that is a model without content. A value,
    // a primitive type or a missing type each make the answer false.
    EXPECT_TRUE(typed(empty, nullptr)->isEmpty());
    EXPECT_FALSE(typed(empty, number("1"))->isEmpty());
    EXPECT_FALSE(typed(real(), nullptr)->isEmpty());
    EXPECT_FALSE(typed(nullptr, nullptr)->isEmpty());

    // A cyclic base chain (A is B, B is A) ends the check instead of looping.
    auto a = model("A");
    auto b = model("B");
    a->setExtends(b);
    b->setExtends(a);
    // The expected answer is taken from the model itself, so the test asks only that both checks
    // end and agree.
    EXPECT_EQ(typed(a, nullptr)->isEmpty(), a->isEmpty());
    a->setExtends(nullptr);  // break the cycle for the leak checker
}

TEST(TopologicalPath, GivesOuterTypesToSymbolElementsOnly) {
    Shapes s;
    auto path = s.path("RaMb");
    auto first = real();
    auto second = model("T");
    // Types are handed out by symbol, not by position: the first goes to element 1 (a), the second
    // to element 3 (b), and the models between them are skipped.
    path->setOuterTypes({first, second});
    EXPECT_EQ(path->getPath()[0].getOuterType(), nullptr);
    EXPECT_EQ(path->getPath()[1].getOuterType(), first);
    EXPECT_EQ(path->getPath()[2].getOuterType(), nullptr);
    EXPECT_EQ(path->getPath()[3].getOuterType(), second);
}

TEST(TopologicalPath, RefusesOuterTypesOfTheWrongNumber) {
    auto path = TopologicalPath::fromNodes({model("R"), assignment({"a", "b", "c"})});
    // Must exist before the call, since it collects the messages logged from here on.
    Testing::LogCapture log;
    path->setOuterTypes({real(), real()});
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"Mismatching length in TopologicalPath::setOuterTypes (2 != 3) for R.a.b.c"});
    // The call is refused as a whole: a and b stay without a type too, although two types were at
    // hand.
    for (const auto& element : path->getPath()) {
        EXPECT_FALSE(element.getOuterType());
    }
}

// --- comparison and edges ---

TEST(TopologicalPath, ComparesModelsByObjectAndSymbolsByText) {
    auto first = model("R");
    auto sameName = model("R");
    // Two models are equal only if they are the same object, whatever their names. As soon as one
    // side is no model, the symbols decide, and their case matters. A model has an empty symbol,
    // so it equals an element whose symbol is empty.
    const PathNode firstElement(first, "", 0);
    EXPECT_EQ(firstElement, PathNode(first, "", 0));
    EXPECT_NE(firstElement, PathNode(sameName, "", 0));
    EXPECT_EQ(firstElement, PathNode(assignment({"x"}), "", 0)) << "a model's symbol is empty";
    EXPECT_EQ(PathNode(assignment({"a"}), "a", 0), PathNode(assignment({"a"}), "a", 0));
    EXPECT_NE(PathNode(assignment({"a"}), "a", 0), PathNode(assignment({"a"}), "A", 0));
}

TEST(TopologicalPath, ComparesWholePathsAndSymbolPrefixes) {
    // All shapes come from one Shapes, so that R is the same object in each path.
    Shapes s;
    auto ra = s.path("Ra");
    auto raMb = s.path("RaMb");
    EXPECT_TRUE(TopologicalPath::compare(*ra, *s.path("Ra")));
    EXPECT_FALSE(TopologicalPath::compare(*ra, *raMb));
    EXPECT_TRUE(TopologicalPath::compare(*s.path(""), *s.path("")));
    // The static form wants the same root and the same symbols and ignores later models: RaMb and
    // RaNb both read R, a, b.
    EXPECT_TRUE(TopologicalPath::compareSymbols(*raMb, *s.path("RaNb")));
    EXPECT_FALSE(TopologicalPath::compareSymbols(*raMb, *s.path("MaNb"))) << "different roots";
    EXPECT_FALSE(TopologicalPath::compareSymbols(*ra, *raMb));
    // The member form asks whether this path's symbols begin the other's. R alone has none, so it
    // begins any path with that root, while Rb fails at the first symbol, b against a.
    EXPECT_TRUE(ra->compareSymbols(*raMb));
    EXPECT_FALSE(raMb->compareSymbols(*ra));
    EXPECT_TRUE(s.path("R")->compareSymbols(*raMb));
    EXPECT_FALSE(s.path("Rb")->compareSymbols(*raMb));
}

TEST(TopologicalPath, KeepsEachEdgeOnceInTheOrderAdded) {
    Shapes s;
    auto source = s.path("Ra");
    auto x = s.path("Rx");
    auto y = s.path("Ry");
    source->addEdge(y);
    source->addEdge(x);
    source->addEdge(y);
    EXPECT_EQ(source->getEdges(), (std::vector<PathPtr>{y, x}));
    // Past a few edges the repeats are found by an index; each edge still counts once, in order.
    auto many = s.path("Rm");
    std::vector<PathPtr> targets;
    // The forty paths have equal elements but are different objects. Edges are kept per object, so
    // none of them may be taken for a repeat of another.
    for (int i = 0; i < 40; ++i) {
        targets.push_back(s.path("Rt"));
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            many->addEdge(targets[i]);
            // i / 2 is never above i, so this target is already an edge and must change nothing.
            // The second round repeats every call and must not alter the order either.
            many->addEdge(targets[i / 2]);
        }
    }
    EXPECT_EQ(many->getEdges(), targets);
    many->clearEdges();
    // Clearing must leave the path ready for new edges, with repeats still recognised.
    many->addEdge(x);
    many->addEdge(x);
    EXPECT_EQ(many->getEdges(), (std::vector<PathPtr>{x}));
    // updateDegree adds to the degree: 0 + 3 - 1 gives 2.
    source->updateDegree(3);
    source->updateDegree(-1);
    EXPECT_EQ(source->getDegree(), 2);
}

TEST(TopologicalPath, FindsTheCommonPrefixOfAllPaths) {
    // One Shapes serves all cases, because paths with separate R models would have no common
    // prefix at all.
    Shapes s;
    struct Case {
        std::vector<const char*> shapes;
        const char* prefix;
    };
    // In the first case R, a and M agree, then b meets c, so RaM remains. A path that is itself
    // the prefix is returned whole, as Ra for Rab and Ra. An empty path among the others, or no
    // paths at all, gives an empty prefix.
    const Case cases[] = {
        {{"RaMb", "RaMc", "RaMbd"}, "RaM"},
        {{"RaMb", "RaMb"}, "RaMb"},
        {{"Rab", "Ra"}, "Ra"},
        {{"Ra", "Mb"}, ""},
        {{"Ra", ""}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::vector<PathPtr> list;
        TopologicalPath::PathSet set;
        for (const char* shape : c.shapes) {
            list.push_back(s.path(shape));
            set.insert(list.back());
        }
        // The list and the set overload have to give the same answer.
        EXPECT_EQ(shapeOf(*TopologicalPath::commonPrefix(list)), c.prefix);
        EXPECT_EQ(shapeOf(*TopologicalPath::commonPrefix(set)), c.prefix);
    }
}

// Paths share the elements they have in common; changing one never shows in another.
TEST(TopologicalPath, ExtensionsAndCopiesStayIndependentOfEachOther) {
    Shapes s;
    auto base = s.path("Ra");
    auto extended = TopologicalPath::fromAppend(base, s.node('b'));
    auto copy = TopologicalPath::copy(*extended, 0);
    auto prefix = TopologicalPath::copyUntil(*extended, 1);
    // From here each path is changed after the others were derived from it. extended goes from Rab
    // to Rac, while copy must still start with Rab and base with Ra.
    extended->pop();
    extended->appendNode(s.node('c'));
    base->appendNode(s.node('M'));
    copy->appendNode(assignment({"x", "y"}));
    prefix->pop();
    EXPECT_EQ(shapeOf(*base), "RaM");
    EXPECT_EQ(shapeOf(*extended), "Rac");
    EXPECT_EQ(shapeOf(*copy), "Rabxy");
    EXPECT_EQ(shapeOf(*prefix), "");
    EXPECT_EQ(copy->getSymbolCount(), 4u);
    EXPECT_EQ(copy->symbolAt(3), "y");
    EXPECT_TRUE(TopologicalPath::compareSymbols(*s.path("Rac"), *extended));
    EXPECT_TRUE(TopologicalPath::compare(*TopologicalPath::copyUntil(*copy, 3), *s.path("Rab")));
}

// A walk over paths keeps its result per shared prefix: a path that shares leading elements
// with one walked before takes steps for its own elements only, and a prefix changed in place
// (popped and extended anew) is walked afresh.
TEST(TopologicalPath, PrefixWalksResumeAfterTheElementsTheyShare) {
    Shapes s;
    std::string stepped;
    // before is the result for the elements in front, or null at the first one. The shape of the
    // element's node equals the element itself only because the nodes of Shapes have a single
    // segment.
    const auto step = [&stepped](const std::string* before, const PathNode& element) {
        stepped += shapeOf(*TopologicalPath::fromNode(element.getNode()));
        return (before ? *before : std::string()) + shapeOf(*TopologicalPath::fromNode(element.getNode()));
    };
    TopologicalPath::PrefixMemo<std::string> memo;
    auto base = s.path("RaM");
    auto left = TopologicalPath::fromAppend(base, s.node('b'));
    auto right = TopologicalPath::fromAppend(base, s.node('c'));
    struct Case {
        PathPtr path;
        const char* result;
        const char* stepped;
    };
    // The order of the cases matters, as each relies on the walks before it. left fills the memo
    // for R, a, M and b. right then needs a step for c alone, and the shorter prefixes of left
    // need none.
    const Case cases[] = {
        {left, "RaMb", "RaMb"},
        {right, "RaMc", "c"},
        {TopologicalPath::copyUntil(*left, 2), "Ra", ""},
        {base, "RaM", ""},
        {s.path("RaM"), "RaM", "RaM"},  // equal elements, but links of its own
    };
    for (const auto& c : cases) {
        stepped.clear();
        const std::string* result = memo.walk(*c.path, step);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(stepped, c.stepped);
    }
    // Replacing M by N leaves the links of R and a as they were, so a single step is due. The old
    // result for M must not reappear.
    base->pop();
    base->appendNode(s.node('N'));
    stepped.clear();
    EXPECT_EQ(*memo.walk(*base, step), "RaN");
    EXPECT_EQ(stepped, "N");
    EXPECT_EQ(memo.walk(*TopologicalPath::fromEmpty(), step), nullptr);
}

// Many paths branching off shared prefixes: every prefix keeps its own result, at the address
// the walk first gave it, and a cleared memo walks everything afresh.
TEST(TopologicalPath, PrefixWalksKeepManyResultsInPlace) {
    Shapes s;
    int steps = 0;
    const auto step = [&steps](const int* before, const PathNode&) {
        ++steps;
        return (before ? *before : 0) + 1;
    };
    TopologicalPath::PrefixMemo<int> memo;
    std::vector<PathPtr> paths;
    std::vector<const int*> results;
    auto trunk = s.path("R");
    for (int i = 0; i < 1000; ++i) {
        // The same few nodes recur all along the trunk, so a result can only be found by its link,
        // not by the node.
        trunk = TopologicalPath::fromAppend(trunk, s.node(i % 2 == 0 ? 'a' : 'M'));
        paths.push_back(TopologicalPath::fromAppend(trunk, s.node('b')));
        paths.push_back(trunk);
    }
    for (const auto& path : paths) {
        // The pointers are kept while the memo grows, to be compared with those of a second walk.
        results.push_back(memo.walk(*path, step));
    }
    EXPECT_EQ(steps, 2001);  // the root, the trunk's 1000 elements and 1000 branches
    steps = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const int* again = memo.walk(*paths[i], step);
        EXPECT_EQ(again, results[i]);
        // At i = 0 the branch R, a, b has 3 elements and 0 + 3 - 0 is 3; at i = 1 the trunk R, a
        // has 2 and 0 + 3 - 1 is 2. The last trunk, i = 1999, gives 999 + 3 - 1 = 1001.
        EXPECT_EQ(*again, static_cast<int>(i / 2 + 3 - i % 2));  // a branch, then its trunk
    }
    EXPECT_EQ(steps, 0);
    memo.clear();
    EXPECT_EQ(*memo.walk(*paths.back(), step), 1001);
    EXPECT_EQ(steps, 1001);
}

// A walk can leave out the last elements, give up part way (keeping nothing after the step that
// gave up) and drop every result once one is no longer current.
TEST(TopologicalPath, PrefixWalksSkipGiveUpAndDropResultsNoLongerCurrent) {
    Shapes s;
    int steps = 0;
    bool refuseC = true;
    // The return type is written out because a lambda cannot deduce one type from both nullopt and
    // an int. An empty optional is how a step gives up.
    const auto step = [&](const int* before, const PathNode& element) -> std::optional<int> {
        ++steps;
        if (refuseC && element.getSymbol() == "c") {
            return std::nullopt;
        }
        return (before ? *before : 0) + 1;
    };
    int current = 0;
    // Each result is the number of elements walked so far, so raising current makes the results of
    // the shorter prefixes stale first.
    const auto isCurrent = [&current](int value) { return value > current; };
    TopologicalPath::PrefixMemo<int> memo;
    auto path = s.path("Rabcd");
    // Leaving out three of the five elements ends the walk at a, whose result is 2.
    EXPECT_EQ(*memo.walk(*path, 3, step, isCurrent), 2);
    EXPECT_EQ(memo.walk(*path, 0, step, isCurrent), nullptr);  // gave up at c
    // Leaving out as many elements as the path has gives null, as an empty path does.
    EXPECT_EQ(memo.walk(*path, 5, step, isCurrent), nullptr);  // nothing left
    refuseC = false;
    steps = 0;
    EXPECT_EQ(*memo.walk(*path, 0, step, isCurrent), 5);
    EXPECT_EQ(steps, 2);  // c and d: R, a and b were kept
    current = 3;          // the results of R, a and b are no longer current
    steps = 0;
    EXPECT_EQ(*memo.walk(*path, 0, step, isCurrent), 5);
    EXPECT_EQ(steps, 0);  // the result of d is current and found first
    steps = 0;
    // Leaving out c and d ends the walk at b, whose kept result 3 is not above 3. The whole memo
    // is dropped, so R, a and b take a step each. The new result is returned although it is 3
    // again: the check applies to kept results, not to fresh ones.
    EXPECT_EQ(*memo.walk(*path, 2, step, isCurrent), 3);
    EXPECT_EQ(steps, 3);  // b was found stale: everything is walked again
}

// Every step of a deep path is a link of its own; releasing the path must not take one nested
// call per element.
TEST(TopologicalPath, ReleasesAVeryDeepPath) {
    Shapes s;
    auto path = s.path("R");
    for (int i = 0; i < 200000; ++i) {
        // Even values of i add a symbol and odd ones a model, which makes 100000 symbols; R brings
        // the size to 200001.
        path->appendNode(s.node(i % 2 == 0 ? 'a' : 'M'));
    }
    EXPECT_EQ(path->size(), 200001u);
    EXPECT_EQ(path->getSymbolCount(), 100000u);
    // half shares its elements with path, so the reset below may release only those beyond them,
    // and half must stay usable.
    auto half = TopologicalPath::copyUntil(*path, 100000);
    path.reset();
    EXPECT_EQ(half->size(), 100000u);
    // The last element of half has index 99999 and was added at i = 99998, an even number, hence
    // a.
    EXPECT_EQ(half->back().getSymbol(), "a");
    // Releases the remaining 100000 links, again a chain long enough to exhaust the stack if each
    // link released the next by a nested call.
    half.reset();
}

}  // namespace
}  // namespace Quarn::TopologicalPathTests
