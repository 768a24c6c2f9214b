#pragma once

// Checks of a bundle's generated classes against its class tables (PhysicsTestSupport.h rows),
// shared by the bundles whose classes derive from the Physics classes.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "BundleTestSupport.h"
#include "PhysicsTestSupport.h"
#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "support/Expectations.h"

namespace Quarn::Testing {

// How a test reaches a bundle's classes: their rows across bundles, and a factory by key.
struct ClassTables {
    PhysicsBundle::ClassLookup lookup;
    std::function<std::shared_ptr<Core::Object>(const std::string&)> create;
};


// A fresh object of the row's class: its type-name list, its entries (every member of the chain
// in byte order, then a dynamic one) and one empty object field per single object member.
inline void expectFreshObjectMatchesItsRow(const PhysicsBundle::ClassRow& row, const ClassTables& tables) {
    SCOPED_TRACE(row.key);
    auto object = tables.create(row.key);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getTypeList(), PhysicsBundle::typeListOf(row, tables.lookup));
    EXPECT_NE(tables.create(row.key), object);  // each call makes a new object

    std::vector<std::string> names;
    size_t objectMembers = 0;
    for (const auto& member : PhysicsBundle::allMembers(row, tables.lookup)) {
        names.push_back(member.name);
        objectMembers += member.isObject() && !member.isArray() ? 1 : 0;
    }
    object->setDynamic("zz_extra", Core::Any(1L));
    names.push_back("zz_extra");
    EXPECT_EQ(entryNames(*object), names);
    // Object members are appended empty; arrays never.
    EXPECT_EQ(objectFields(*object), std::vector<std::shared_ptr<Core::Object>>(objectMembers));
}

// Sets every member of the row's class with values of each kind: a value of the member's kind is
// stored (an Int in a Real member as a Real), a value of another kind is refused with the text
// of the Any accessor and the member keeps its value, an object of another class is stored empty.
inline void expectEveryMemberStoresItsKindAndRefusesOthers(const PhysicsBundle::ClassRow& row,
                                                           const ClassTables& tables) {
    using Core::Any;
    auto foreign = std::make_shared<Core::Object>();
    for (const auto& member : PhysicsBundle::allMembers(row, tables.lookup)) {
        SCOPED_TRACE(row.key + "." + member.name);
        auto object = tables.create(row.key);
        auto set = [&](Any value) { object->setDynamic(member.name, std::move(value)); };
        Any kept;
        Any wrong;
        std::string message;
        if (member.isArray() && member.isObject()) {
            auto element = Any::fromObject(tables.create(member.classKey()));
            set(Any::fromArray({element, Any::fromObject(foreign)}));
            kept = Any::fromArray({element, Any()});
            wrong = Any(1.0);
            message = "Any does not represent an Array";
        } else if (member.type == "Real[]") {
            // Int elements are taken as reals; a String element is refused.
            set(Any::fromArray({Any(4L), Any(5.5)}));
            kept = Any::fromArray({Any(4.0), Any(5.5)});
            wrong = Any::fromArray({Any(6.0), Any::fromString("7")});
            message = "Any does not represent a Real";
        } else if (member.type == "Bool[]") {
            set(Any::fromArray({Any(true), Any(false)}));
            kept = Any::fromArray({Any(true), Any(false)});
            wrong = Any::fromArray({Any(true), Any(1L)});
            message = "Any does not represent a Bool";
        } else if (member.isArray()) {
            // The other arrays of scalars are Int[]: a Real element is refused.
            set(Any::fromArray({Any(4L), Any(5L)}));
            kept = Any::fromArray({Any(4L), Any(5L)});
            wrong = Any::fromArray({Any(6L), Any(7.0)});
            message = "Any does not represent an Int";
        } else if (member.isObject()) {
            set(Any::fromObject(foreign));
            EXPECT_TRUE(object->getDynamic(member.name).isUndefined());
            kept = Any::fromObject(tables.create(member.classKey()));
            set(kept);
            wrong = Any(1.0);
            message = "Any does not represent an Object";
        } else if (member.type == "Real") {
            set(Any(3L));
            kept = Any(3.0);
            wrong = Any::fromString("3");
            message = "Any does not represent a Real";
        } else if (member.type == "Int") {
            set(Any(7L));
            kept = Any(7L);
            wrong = Any(7.0);
            message = "Any does not represent an Int";
        } else if (member.type == "Bool") {
            set(Any(true));
            kept = Any(true);
            wrong = Any(1L);
            message = "Any does not represent a Bool";
        } else {
            set(Any::fromString("s"));
            kept = Any::fromString("s");
            wrong = Any(1.0);
            message = "Any does not represent a String";
        }
        EXPECT_EQ(object->getDynamic(member.name), kept);
        expectThrowsMessage([&] { set(wrong); }, message);
        EXPECT_EQ(object->getDynamic(member.name), kept);
    }
}

// The bundle's generated manifest lists exactly the classes of its table, in the table's order,
// each with its class and base, and their own members with their types.
inline void expectManifestListsTheTable(const std::filesystem::path& manifest,
                                        const std::vector<PhysicsBundle::ClassRow>& rows) {
    std::vector<std::string> classes;
    std::vector<std::string> members;
    for (const auto& row : rows) {
        classes.push_back("class " + row.key + " Quarn::" + row.key + " Quarn::" +
                          (row.base.empty() ? "Core::Object" : row.base));
        for (const auto& member : row.members) {
            members.push_back("member " + row.key + " " + member.name + " " + member.type +
                              (member.narrowed ? " narrowed" : ""));
        }
    }
    EXPECT_EQ(manifestLines(manifest, "class "), classes);
    EXPECT_EQ(manifestLines(manifest, "member "), members);
}

}  // namespace Quarn::Testing
