#pragma once

// One conversion of a read URDF description into a document: the builders of its syntax and the
// tables it fills on the way. A conversion object is made for one description and thrown away
// with its tables; the plug-in (UrdfPlugin.h) makes one per parse.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <urdf_model/joint.h>
#include <urdf_model/link.h>
#include <urdf_model/model.h>
#include <urdf_model/pose.h>

#include "quarn/lang/Token.h"
#include "quarn/urdf/UrdfReader.h"

namespace Quarn {
class Document;
class NodeArena;
class Expression;
class ModelDeclaration;
class VarAssignment;
}  // namespace Quarn

namespace Quarn::Plugins::Urdf {

// Settles what the mass properties of the description's links mean before conversion: an
// inertial of mass 0 with an all-zero tensor says nothing (the link is taken as one without an
// inertial, so that it joins the lock group of the link it is fixed to); a positive mass with an
// all-zero tensor on a link without geometry (a point mass) that a fixed (or welded) joint holds
// gets the tensor of a sphere of that mass and 1 mm radius, with a warning. A point mass on a joint
// that moves, or at the root, keeps its zero tensor, which the load refuses (a rigid body without
// geometries must have explicit mass and inertia tensor).
void settleInertials(urdf::ModelInterface& model);

// A unit vector orthogonal to v: v crossed with the coordinate axis along its smallest component
// (ties go to the later axis, Z before Y before X; comparisons with NaN are false), then scaled
// by the reciprocal of its length, a zero vector left as it is. The arithmetic is that of
// Math.Vec3.getOrthogonalUnitVector, operation for operation, so both give the same bits.
urdf::Vector3 orthogonalUnitVector(const urdf::Vector3& v);

class UrdfConversion {
public:
    // Links compared by name, so that lock groups come out in the order of their root's name.
    struct LinkNameLess {
        bool operator()(const urdf::LinkSharedPtr& a, const urdf::LinkSharedPtr& b) const {
            return a->name < b->name;
        }
    };
    using LinkTable = std::unordered_map<std::string, std::shared_ptr<ModelDeclaration>>;
    // Root link -> each member of its group, members of one root in the order they were added.
    using LockGroups = std::multimap<urdf::LinkSharedPtr, urdf::LinkSharedPtr, LinkNameLess>;
    // Link -> root of its group (by identity); a root with members maps to itself.
    using LockRoots = std::unordered_map<urdf::LinkSharedPtr, urdf::LinkSharedPtr>;
    // Names of the links whose `end` connector a joint already uses.
    using LinksWithEnd = std::unordered_set<std::string>;

    // How numbers are written: `Exact` as fixed text with `precision` digits after the point
    // where that text reads back to the same double (and the value is below 1e15), else as the
    // shortest text that does (an exponent without "+", which the language reads); `Rounded`
    // always as the fixed text, which may lose digits (a precision asked for explicitly).
    enum class Numbers { Exact, Rounded };

    explicit UrdfConversion(int precision, Numbers numbers = Numbers::Exact)
        : precision_(precision), numbers_(numbers) {}
    UrdfConversion(const UrdfConversion&) = delete;
    UrdfConversion& operator=(const UrdfConversion&) = delete;

    // The document of the robot model `robotName` for the description, with `sourceId` as its
    // source id. The description's names and mesh paths must be writable as model text.
    //
    // The document is built as a parse builds one: its nodes, their lists and the texts of their
    // tokens are carved from one arena (NodeArena.h), which the document shares, so that building
    // it takes few allocations and releasing it one pass over the nodes.
    //
    // `places` tells where the description's link and joint elements are: the names a link or a
    // joint gives (its model, its member, the references to it, its connectors and the paths of
    // what it sets) carry the line and column of its element, so that an error about what is
    // made of it points into the description. Without places they carry line 0, column 0.
    std::shared_ptr<Document> convert(const urdf::ModelInterface& model, const std::string& robotName,
                                      const std::string& sourceId, std::span<const ElementPlace> places = {});

    // --- builders ---
    // A number token, written as `Numbers` says, independent of the process locale. A negative
    // value keeps its sign, but a text of zeros has none (negative zero is written as zero).
    Token realToken(double value) const;
    // A token of `type` holding `text`: while `convert` runs, the text is carved from the arena of
    // its document (kept as long as the document, no allocation of its own); otherwise the token
    // owns a copy.
    Token textToken(TokenType type, std::string_view text) const;
    // An identifier token holding the name as one segment, dots and blanks included.
    // It stands where the element being converted is (`at`).
    Token nameToken(std::string_view name) const { return textToken(TokenType::Identifier, name); }
    // A name the program holds for its whole run, standing where the element being converted is.
    Token fixedAt(std::string_view name) const { return Token::view(TokenType::Identifier, name, line_, column_); }
    // Makes the tokens made from now on stand at the link's (or joint's) element; at 0:0 for one
    // not found.
    void at(bool joint, const std::string& name);
    // A string token: the value unchanged when it starts with '@' or '"', else in double quotes.
    static Token stringToken(const std::string& value);
    // `path: value`, the path split at "." into its segments.
    std::shared_ptr<VarAssignment> realAssignment(const std::string& path, double value) const;
    std::shared_ptr<VarAssignment> stringAssignment(const std::string& path, const std::string& value) const;
    // `segments: value`.
    std::shared_ptr<VarAssignment> realAssignment(std::vector<Token>&& segments, double value) const;
    // The segments `prefix` then `names` (names the program holds for its whole run, such as
    // literals) in a list the conversion keeps: an assignment made from it moves the segments out
    // and leaves the room for the next one.
    std::vector<Token>& segments(std::span<const Token> prefix, std::initializer_list<std::string_view> names) const;
    // Appends path.x, path.y, path.z (vectors); path.x, .y, .z, .w (rotations); and
    // path.position.x .. .z, path.rotation.x .. .w (poses) to the model, the path given as its
    // segments (a segment may hold dots).
    void mapVector(const urdf::Vector3& vector, const std::vector<Token>& path,
                   const std::shared_ptr<ModelDeclaration>& model) const;
    void mapRotation(const urdf::Rotation& rotation, const std::vector<Token>& path,
                     const std::shared_ptr<ModelDeclaration>& model) const;
    void mapPose(const urdf::Pose& pose, const std::vector<Token>& path,
                 const std::shared_ptr<ModelDeclaration>& model) const;

    // --- conversion steps ---
    // The link's model (appended to the document, entered in the link table) and the robot's
    // member naming it; the model gets the mass properties and the first collision shape.
    void mapLink(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                 const std::shared_ptr<Document>& document);
    // inertia.mass 1 and inertia.tensor.e00, e11, e22 1, appended to the link's model: what a link
    // gets that has neither an inertial element nor a collision geometry to take its mass from,
    // and no kinematic lock that gives it the negligible values, so that one on a moving joint
    // still moves (a body without geometry needs a mass and a tensor).
    void setUnitMassAndInertia(const urdf::Link& link) const;
    // LINK.inertia.mass 1e-14 and LINK.inertia.tensor.e00, e11, e22 1e-12, appended to `model`.
    void setNegligibleMassAndInertia(const urdf::LinkSharedPtr& link,
                                     const std::shared_ptr<ModelDeclaration>& model) const;
    void mapChildJointsOf(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot);
    void mapJoint(const urdf::JointSharedPtr& joint, const std::shared_ptr<ModelDeclaration>& robot);
    // The lock groups of the links: each link with an inertial gathers the massless links fixed
    // to it (traverse), then the remaining massless links gather each other; then the child of
    // each joint of a kind not taken is welded into its parent's group (weld).
    void groupLinks(const std::vector<urdf::LinkSharedPtr>& links);
    // Gathers into root's group every massless link welded to `link` by a chain of fixed joints
    // through massless links. Walks with its own stack, so chain length is bounded only by memory.
    void traverse(const urdf::LinkSharedPtr& link, const urdf::LinkSharedPtr& root);
    // Puts the child's lock group (or the child alone) into the parent's (or makes one with the
    // parent as root): the link of a joint that is not taken moves with its parent.
    void weld(const urdf::LinkSharedPtr& parent, const urdf::LinkSharedPtr& child);
    // Whether the joint is of a kind the conversion does not take, and so welds its child.
    static bool isWelded(const urdf::Joint& joint);
    // One Physics.KinematicLock member of the robot per lock group, in the order of root names.
    void mapKinematicLocks(const std::shared_ptr<ModelDeclaration>& robot);
    // The root link is the robot's frame: its placement is written out as the identity
    // (ROOT.kinematics.local_transform.position.x .. .z, .rotation.x .. .w in the robot, after
    // the members naming the links), so that
    // the snap solver, which leaves explicitly placed bodies where they are, hangs every other
    // link from it instead of anchoring whichever link it meets first.
    // A root named `world` is also listed in the robot's `kinematically_controlled`.
    void placeRoot(const urdf::ModelInterface& model, const std::shared_ptr<ModelDeclaration>& robot);
    // One warning naming every joint whose <dynamics> gives a damping or friction, which the
    // conversion does not take.
    static void warnOfDynamics(const std::vector<urdf::LinkSharedPtr>& links, const std::string& robotName);

    // --- what the steps have filled ---
    int getPrecision() const { return precision_; }
    const LinkTable& getLinkTable() const { return linkTable_; }
    const LockGroups& getLockGroups() const { return lockGroups_; }
    const LockRoots& getLockRoots() const { return lockRoots_; }
    const LinksWithEnd& getLinksWithEnd() const { return linksWithEnd_; }
    // The joints of a kind the conversion does not take, in the order they were met: each
    // joint's name and the word for its kind ("PrismaticJoint").
    const std::vector<std::pair<std::string, std::string>>& getSkippedJoints() const { return skippedJoints_; }

private:
    // Every number the conversion of the description may write (`realAssignment`), in any order
    // and as often as it comes; a number missed here is written all the same, only with copies
    // of its token. Each step lists its numbers beside the code that writes them.
    static void listNumbers(const urdf::ModelInterface& model, std::vector<double>& numbers);
    static void listLinkNumbers(const urdf::Link& link, std::vector<double>& numbers);
    static void listJointNumbers(const urdf::Joint& joint, std::vector<double>& numbers);
    // Fills the number table for the numbers, their texts into `texts`, and returns their tokens
    // (pointing into `texts`, which must then not change).
    std::vector<Token> tabulateNumbers(const std::vector<double>& numbers, std::string& texts);
    // The token of the number: the table's while `convert` runs and the table holds it.
    const Token& numberToken(double value) const;
    // The text `realToken` writes for the value into `room` (or `large`, for a precision beyond it).
    std::string_view numberText(double value, std::span<char, 400> room, std::string& large) const;
    // What `convert` returns, made in the arena `convert` has installed.
    std::shared_ptr<Document> build(const urdf::ModelInterface& model, const std::string& robotName,
                                    const std::string& sourceId);
    // `segments: value`.
    static std::shared_ptr<VarAssignment> assignment(std::vector<Token>&& segments, std::shared_ptr<Expression> value);
    // The path's segments: the text split at ".", each segment's text kept as `textToken` keeps it.
    std::vector<Token> pathSegments(const std::string& path) const;
    void mapCollision(const urdf::Collision& collision, const std::shared_ptr<ModelDeclaration>& model) const;
    // The link models of the table, or null when the name has none.
    std::shared_ptr<ModelDeclaration> linkModel(const std::string& name) const;
    void addToGroup(const urdf::LinkSharedPtr& member, const urdf::LinkSharedPtr& root);
    // The connector of the parent link that the joint (by member name) attaches to: `end` for the
    // link's first joint, else `end_<joint>`, which is then declared on the parent's model.
    std::string parentConnector(const std::string& parentLink, const std::string& joint,
                                const std::shared_ptr<ModelDeclaration>& parent);

    const int precision_;
    const Numbers numbers_;
    // Where the link and joint elements are, by name.
    std::unordered_map<std::string, std::pair<size_t, size_t>> linkPlaces_;
    std::unordered_map<std::string, std::pair<size_t, size_t>> jointPlaces_;
    // Where the tokens made now stand.
    size_t line_ = 0;
    size_t column_ = 0;
    // The arena of the document `convert` is building, null outside it.
    NodeArena* arena_ = nullptr;
    // The list `segments` fills.
    mutable std::vector<Token> segments_;
    // The numbers `convert` writes, each value once: their texts are the source text of the
    // document's arena and their tokens its token table, which the document's nodes point into
    // instead of holding copies. Open addressing by the bits of the value: the value's bits and
    // its token's index in the table plus one (zero for a free slot).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> numberSlots_;
    // The token of a number the table lacks, as `numberToken` hands it out.
    mutable Token unlistedNumber_;
    LinkTable linkTable_;
    LockGroups lockGroups_;
    LockRoots lockRoots_;
    LinksWithEnd linksWithEnd_;
    std::vector<std::pair<std::string, std::string>> skippedJoints_;
};

}  // namespace Quarn::Plugins::Urdf
