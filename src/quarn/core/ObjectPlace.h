#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "quarn/lang/Token.h"

namespace Quarn {
class VarAssignment;
}

namespace Quarn::Core {

class Object;

// Where an evaluated object (or one of its members) was written, for an error about it: the
// source id of the document the token was read from, and the token.
struct ObjectPlace {
    std::string sourceId;
    Token token = Token::None();
};

// The place of `object` in model text. The object's owners lead back to the root instance; the
// object's path below the root ("upper.inertia") and a member name are looked up the way
// evaluation writes values: in the model of the root, then in the model of each object on the
// way down for the rest of the path, each model's own members before its bases', nested member
// blocks included. The first of `members` that some assignment writes gives that assignment's
// target segment for the member; else the assignment that made the object itself (`upper is
// Physics3D.Bodies.RigidBody:` in the user's model); else the name of the object's model
// declaration. Assignments in the user's text (documents outside a bundle's namespace) count
// before the bundles'. The source id is that of the document holding the token;
// `fallbackSourceId` stands in for a document without one (model text, or a tree whose back
// references were released). A token without a position in a document that an import plug-in
// made (a scene file's) gives way to the import's path in the importing document.
ObjectPlace placeOf(const Object& object, std::initializer_list<std::string_view> members,
                    const std::string& fallbackSourceId);

// The assignment whose value the member `member` of `object` holds, found as placeOf finds a
// member (the user's text before the bundles', the outermost model first); null when no
// assignment writes the member whole. Valid while the object's tree and its documents are held.
const VarAssignment* assignmentOf(const Object& object, std::string_view member);

}  // namespace Quarn::Core
