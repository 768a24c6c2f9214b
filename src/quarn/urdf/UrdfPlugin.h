#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <urdf_model/joint.h>
#include <urdf_model/link.h>
#include <urdf_model/pose.h>

#include "quarn/core/Plugin.h"
#include "quarn/lang/Token.h"

namespace Quarn {
class Expression;
class ModelDeclaration;
class VarAssignment;
}  // namespace Quarn

namespace Quarn::Plugins::Urdf {

// Imports URDF robot descriptions (".urdf"): the text is read by urdfdom and becomes a document
// of one robot model (extending Robotics.Robots.Robot) with one member per link, one model per
// link (extending Robotics.Links.RigidLink) holding its mass properties, its first collision shape
// and the connector frames of its joints, the joints as members of the robot, and one
// Physics.KinematicLock per group of massless links welded together by fixed joints.
//
// Each joint's mate connects a connector of its parent link to its child link's `start`. The
// first joint hung on a link uses the link's `end`; each further one gets its own connector
// `end_<joint>` on that link, so a link with several children loads like a chain.
//
// The conversion only builds syntax: names and numbers are written as tokens (line 0, column 0)
// and analysis resolves them against the bundles later. Only simulation content is taken:
// revolute, continuous and fixed joints; other joint kinds are logged at error level and skipped.
//
// A text that cannot be imported is refused with error 10024 (InvalidImportedFile) reported to
// the reporter, with the imported path as source id: malformed XML at its line and column, a
// document type declaration, elements nested deeper than 64 levels, whatever urdfdom rejects or
// complains about at error level (at 1:1), and names or mesh paths that model text cannot hold.
// A refused text yields no document at all.
//
// One plug-in converts one text at a time; its tables are empty again after every conversion.
class UrdfPlugin : public Plugin {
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

    // Deepest element nesting the reader accepts.
    static constexpr int kMaxXmlDepth = 64;

    UrdfPlugin() = default;
    ~UrdfPlugin() override = default;

    // --- the plug-in interface ---
    // The converted document, or null after reporting why the text was refused. Its source id is
    // the imported path ("urdf" without one), so that analysis errors name the file.
    // The robot model takes the last type segment of `import` when it has any, else the URDF
    // robot name.
    std::shared_ptr<Document> parse(const std::string& source, std::shared_ptr<Import> import,
                                     ErrorReporter& reporter) override;
    std::vector<std::string> extensions() override { return {".urdf"}; }
    void setPrecision(int digits) override { precision_ = digits; }
    bool keyShouldBeSource() override { return true; }

    // --- builders ---
    // A number token: the value in fixed notation with `precision` digits after the point,
    // independent of the process locale, a negative value (negative zero included) with its sign.
    Token realToken(double value) const;
    // A string token: the value unchanged when it starts with '@' or '"', else in double quotes.
    static Token stringToken(const std::string& value);
    // `path: value`, the path split at "." into its segments.
    std::shared_ptr<VarAssignment> realAssignment(const std::string& path, double value) const;
    std::shared_ptr<VarAssignment> stringAssignment(const std::string& path, const std::string& value) const;
    // Appends path.x, path.y, path.z (vectors); path.x, .y, .z, .w (rotations); and
    // path.position.x .. .z, path.rotation.x .. .w (poses) to the model.
    void mapVector(const urdf::Vector3& vector, const std::string& path,
                   const std::shared_ptr<ModelDeclaration>& model) const;
    void mapRotation(const urdf::Rotation& rotation, const std::string& path,
                     const std::shared_ptr<ModelDeclaration>& model) const;
    void mapPose(const urdf::Pose& pose, const std::string& path,
                 const std::shared_ptr<ModelDeclaration>& model) const;

    // --- conversion steps ---
    // The link's model (appended to the document, entered in the link table) and the robot's
    // member naming it; the model gets the mass properties and the first collision shape.
    void mapLink(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                 const std::shared_ptr<Document>& document);
    // LINK.inertia.mass 1e-14 and LINK.inertia.tensor.e00, e11, e22 1e-12, appended to `model`.
    void setNegligibleMassAndInertia(const urdf::LinkSharedPtr& link,
                                     const std::shared_ptr<ModelDeclaration>& model) const;
    void mapChildJointsOf(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                          const std::shared_ptr<Document>& document);
    void mapJoint(const urdf::JointSharedPtr& joint, const std::shared_ptr<ModelDeclaration>& robot,
                  const std::shared_ptr<Document>& document);
    // Gathers into root's group every massless link welded to `link` by a chain of fixed joints
    // through massless links. Walks with its own stack, so chain length is bounded only by memory.
    void traverse(const urdf::LinkSharedPtr& link, const urdf::LinkSharedPtr& root);
    // One Physics.KinematicLock member of the robot per lock group, in the order of root names.
    void mapKinematicLocks(const std::shared_ptr<ModelDeclaration>& robot);

    // --- working state, empty between conversions ---
    int getPrecision() const { return precision_; }
    const LinkTable& getLinkTable() const { return linkTable_; }
    const LockGroups& getLockGroups() const { return lockGroups_; }
    const LockRoots& getLockRoots() const { return lockRoots_; }
    const LinksWithEnd& getLinksWithEnd() const { return linksWithEnd_; }
    void clearTables();

private:
    // `segments: value`, one identifier token per segment.
    static std::shared_ptr<VarAssignment> assignment(const std::vector<std::string>& segments,
                                                     std::shared_ptr<Expression> value);
    std::shared_ptr<VarAssignment> realAssignment(const std::vector<std::string>& segments, double value) const;
    // mapVector with the path given as its segments, so that a segment may hold dots.
    void mapVector(const urdf::Vector3& vector, const std::vector<std::string>& segments,
                   const std::shared_ptr<ModelDeclaration>& model) const;
    void mapCollision(const urdf::Collision& collision, const std::shared_ptr<ModelDeclaration>& model) const;
    // The link models of the table, or null when the name has none.
    std::shared_ptr<ModelDeclaration> linkModel(const std::string& name) const;
    void addToGroup(const urdf::LinkSharedPtr& member, const urdf::LinkSharedPtr& root);
    // The connector of the parent link that the joint (by member name) attaches to: `end` for the
    // link's first joint, else `end_<joint>`, which is then declared on the parent's model.
    std::string parentConnector(const std::string& parentLink, const std::string& joint,
                                const std::shared_ptr<ModelDeclaration>& parent);

    int precision_ = 10;
    LinkTable linkTable_;
    LockGroups lockGroups_;
    LockRoots lockRoots_;
    LinksWithEnd linksWithEnd_;
};

}  // namespace Quarn::Plugins::Urdf
