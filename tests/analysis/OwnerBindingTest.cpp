// Owner binding (documents, models and enclosing assignments of members and annotations) and the
// extended-symbol records of models.
#include <gtest/gtest.h>

#include "AnalysisFixture.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/OperatorOverload.h"

namespace Quarn {
namespace {

using Testing::Step;

// Feeds small model texts through the fixture and checks the back references that owner binding
// leaves on the parsed nodes. A node can point to its document, its model and the assignment whose
// block it lies in, and a null pointer is an expected result in some of these places. The second
// test runs the extended-symbol visitor by hand after the same pass, then asks the model which
// names it recorded.
class OwnerBinding : public Testing::AnalysisFixture {};

TEST_F(OwnerBinding, BindsDocumentsModelsAndEnclosingAssignments) {
    auto document = add("t.quarn",
                        "import \"parts.urdf\"\n"
                        "operator + (a: Real, b: Real) -> Real\n"
                        "v is Real: 1\n"
                        "First:\n"
                        "    .color: \"red\"\n"
                        "    a:\n"
                        "        .doc: \"d\"\n"
                        "        b is T:\n"
                        "            c: 1\n"
                        "    fn run()\n"
                        "Second:\n"
                        "    x: 2\n");
    analyze(Step::BindOwners);
    const auto& members = document->getMembers();
    auto first = model(document, "First");
    auto second = model(document, "Second");

    EXPECT_EQ(members[0]->asImport()->getOwningDocument(), nullptr);
    EXPECT_EQ(members[1]->asOperatorOverload()->getOwningDocument(), document);
    auto value = members[2]->asVarAssignment();
    EXPECT_EQ(value->getOwningDocument(), document);
    EXPECT_EQ(value->getOwningModel(), nullptr);
    EXPECT_TRUE(value->isRootVarDeclaration());

    EXPECT_EQ(first->getOwningDocument(), document);
    auto a = member(first, "a");
    std::shared_ptr<VarAssignment> b = a->getMembers()[0];
    std::shared_ptr<VarAssignment> c = b->getMembers()[0];
    // Only a surrounding assignment counts here: a lies directly in First, so it has none, and c
    // points to b, its nearest one, not to the outermost a.
    EXPECT_EQ(a->getOwningDeclaration(), nullptr);
    EXPECT_EQ(b->getOwningDeclaration(), a);
    EXPECT_EQ(c->getOwningDeclaration(), b);
    for (const auto& assignment : {a, b, c}) {
        EXPECT_EQ(assignment->getOwningModel(), first);
        EXPECT_EQ(assignment->getOwningDocument(), document);
    }
    EXPECT_EQ(member(second, "x")->getOwningModel(), second);
    EXPECT_EQ(first->getMembers()[1]->asMethodDeclaration()->getOwningModel(), first);

    auto modelAnnotation = first->getAnnotations()[0];
    EXPECT_EQ(modelAnnotation->getOwningModel(), first);
    EXPECT_EQ(modelAnnotation->getOwningDocument(), document);
    EXPECT_EQ(modelAnnotation->getOwningDeclaration(), nullptr);
    auto memberAnnotation = a->getAnnotations()[0];
    // An annotation inside a member's block points to that member and still to the model, whereas
    // .color, written directly in First, has no enclosing assignment.
    EXPECT_EQ(memberAnnotation->getOwningDeclaration(), a);
    EXPECT_EQ(memberAnnotation->getOwningModel(), first);
}

TEST_F(OwnerBinding, RecordsExtendedSymbolsOnTheHoldingModel) {
    auto document = add("t.quarn",
                        "M:\n"
                        "    a.b.c is T\n"
                        "    d: 1\n"
                        "    x is T\n"
                        "    body:\n"
                        "        frame.beam is Beam\n"
                        "        beam is Beam\n"
                        "        plain: 1\n"
                        "    wheel.hub becomes Hub\n");
    analyze(Step::BindOwners);
    BindExtendedSymbolsVisitor visitor;
    visitor.bind(document);
    auto m = model(document, "M");
    // The recorded name is what precedes the last segment of a typed member, with the enclosing
    // block in front: frame.beam inside body gives body.frame, beam inside body gives body, and
    // wheel.hub gives wheel, so becomes counts like is.
    for (const char* recorded : {"a.b", "body.frame", "body", "wheel"}) {
        EXPECT_TRUE(m->isExtendedSymbol(recorded)) << recorded;
    }
    // Neither a shorter prefix (a) nor the full name (a.b.c) is recorded. Plain values such as d
    // add nothing, and x has no prefix, so the empty name stays out too.
    for (const char* absent : {"a", "a.b.c", "d", "x", "", "body.plain", "body.frame.beam"}) {
        EXPECT_FALSE(m->isExtendedSymbol(absent)) << absent;
    }
}

}  // namespace
}  // namespace Quarn
