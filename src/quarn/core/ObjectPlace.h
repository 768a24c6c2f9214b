#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "quarn/lang/Token.h"

namespace Quarn::Core {

class Object;

// Where an evaluated object (or one of its members) was written, for an error about it: the
// source id of the document the token was read from, the token, and the object's name.
struct ObjectPlace {
    std::string sourceId;
    Token token = Token::None();
    std::string objectName;  // the object's dotted name ("Arm.upper.inertia")
};

// The place of `object` in model text. The object's owners lead back to the root instance; its
// path below the root ("upper.inertia") and a member name are looked up in the root's model the
// way evaluation writes values: through the model's own members, then its bases, through nested
// member blocks and into the models that members are declared with. The first of `members` that
// some assignment writes gives that assignment's last target segment; else the assignment that
// made the object itself (`upper is Physics3D.Bodies.RigidBody:` in the user's model); else the
// name of the object's model declaration. The source id is that of the document holding the
// token; `fallbackSourceId` stands in for a document without one (model text).
ObjectPlace placeOf(const Object& object, std::initializer_list<std::string_view> members,
                    const std::string& fallbackSourceId);

}  // namespace Quarn::Core
