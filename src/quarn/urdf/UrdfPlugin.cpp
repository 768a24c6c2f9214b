// The plug-in interface, the builders and the conversion driver of the URDF import.
#include "quarn/urdf/UrdfPlugin.h"

#include <charconv>
#include <string_view>

#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/urdf/UrdfNames.h"
#include "quarn/urdf/UrdfReader.h"

namespace Quarn::Plugins::Urdf {

// --- builders ---

Token UrdfPlugin::realToken(double value) const {
    // As an output stream in fixed notation writes it: a negative precision means the default, 6.
    const int digits = precision_ < 0 ? 6 : precision_;
    // Sign, 309 integer digits of the largest double, the point, the digits after it.
    std::string text(static_cast<size_t>(digits) + 320, '\0');
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, digits);
    text.resize(error == std::errc() ? static_cast<size_t>(end - text.data()) : 0);
    return Token(TokenType::Number, std::move(text), 0, 0);
}

Token UrdfPlugin::stringToken(const std::string& value) {
    if (!value.empty() && (value.front() == '@' || value.front() == '"')) {
        return Token(TokenType::String, value, 0, 0);
    }
    return Token(TokenType::String, "\"" + value + "\"", 0, 0);
}

std::shared_ptr<VarAssignment> UrdfPlugin::assignment(const std::vector<std::string>& segments,
                                                      std::shared_ptr<Expression> value) {
    return VarAssignment::create(identifiers(segments), Token::None(), {}, {}, {}, std::move(value));
}

std::shared_ptr<VarAssignment> UrdfPlugin::realAssignment(const std::vector<std::string>& segments,
                                                          double value) const {
    return assignment(segments, Constant::create(realToken(value)));
}

std::shared_ptr<VarAssignment> UrdfPlugin::realAssignment(const std::string& path, double value) const {
    return realAssignment(Internal::split(path, "."), value);
}

std::shared_ptr<VarAssignment> UrdfPlugin::stringAssignment(const std::string& path, const std::string& value) const {
    return assignment(Internal::split(path, "."), Constant::create(stringToken(value)));
}

void UrdfPlugin::mapVector(const urdf::Vector3& vector, const std::string& path,
                           const std::shared_ptr<ModelDeclaration>& model) const {
    mapVector(vector, Internal::split(path, "."), model);
}

void UrdfPlugin::mapVector(const urdf::Vector3& vector, const std::vector<std::string>& segments,
                           const std::shared_ptr<ModelDeclaration>& model) const {
    auto component = [&](const char* name, double value) {
        std::vector<std::string> path = segments;
        path.emplace_back(name);
        model->appendToMembers(realAssignment(path, value));
    };
    component("x", vector.x);
    component("y", vector.y);
    component("z", vector.z);
}

void UrdfPlugin::mapRotation(const urdf::Rotation& rotation, const std::string& path,
                             const std::shared_ptr<ModelDeclaration>& model) const {
    model->appendToMembers(realAssignment(path + ".x", rotation.x));
    model->appendToMembers(realAssignment(path + ".y", rotation.y));
    model->appendToMembers(realAssignment(path + ".z", rotation.z));
    model->appendToMembers(realAssignment(path + ".w", rotation.w));
}

void UrdfPlugin::mapPose(const urdf::Pose& pose, const std::string& path,
                         const std::shared_ptr<ModelDeclaration>& model) const {
    mapVector(pose.position, path + ".position", model);
    mapRotation(pose.rotation, path + ".rotation", model);
}

// --- conversion ---

void UrdfPlugin::clearTables() {
    lockGroups_.clear();
    lockRoots_.clear();
    linkTable_.clear();
    linksWithEnd_.clear();
}

namespace {

// Empties the plug-in's tables when a conversion ends, however it ends.
class TablesEmptiedOnExit {
public:
    explicit TablesEmptiedOnExit(UrdfPlugin& plugin) : plugin_(plugin) {}
    ~TablesEmptiedOnExit() { plugin_.clearTables(); }
    TablesEmptiedOnExit(const TablesEmptiedOnExit&) = delete;
    TablesEmptiedOnExit& operator=(const TablesEmptiedOnExit&) = delete;

private:
    UrdfPlugin& plugin_;
};

bool isMappedJoint(const urdf::Joint& joint) {
    return joint.type == urdf::Joint::REVOLUTE || joint.type == urdf::Joint::CONTINUOUS ||
           joint.type == urdf::Joint::FIXED;
}

// Why the text written for the description could not be read back: the names of the robot, of
// every link and of every joint that is mapped, and the file names of the meshes, in that order.
std::vector<std::string> unprintableContent(const urdf::ModelInterface& model, const std::string& robotName) {
    std::vector<std::string> reasons;
    auto checkName = [&](const char* what, const std::string& name) {
        if (auto reason = NodeToStringVisitor::unwritableReason(name); !reason.empty()) {
            reasons.push_back(std::string(what) + " name \"" + name + "\" " + std::string(reason));
        }
    };
    checkName("robot", robotName);
    for (const auto& [name, link] : model.links_) {
        checkName("link", name);
    }
    for (const auto& [name, link] : model.links_) {
        for (const auto& joint : link->child_joints) {
            if (isMappedJoint(*joint)) {
                checkName("joint", joint->name);
            }
        }
        if (link->collision && link->collision->geometry &&
            link->collision->geometry->type == urdf::Geometry::MESH) {
            const auto& file = static_cast<const urdf::Mesh&>(*link->collision->geometry).filename;
            if (auto reason = unwritableStringReason(file); !reason.empty()) {
                reasons.push_back("mesh file name \"" + file + "\" of link \"" + name + "\" " + std::string(reason));
            }
        }
    }
    return reasons;
}

void reportRefusal(ErrorReporter& reporter, const std::string& sourceId, const ReadProblem& problem) {
    reporter.reportError(StringParameterError::create(ErrorCode::InvalidImportedFile, problem.line, problem.column,
                                                      sourceId, problem.reason));
}

}  // namespace

std::shared_ptr<Document> UrdfPlugin::parse(const std::string& source, std::shared_ptr<Import> import,
                                            ErrorReporter& reporter) {
    const TablesEmptiedOnExit emptied(*this);
    clearTables();
    // Errors about the description, the refusals here and whatever analysis finds in the
    // document later, name the imported file; without one they name "urdf".
    const std::string path = import ? import->getPath() : std::string();
    const std::string sourceId = path.empty() ? std::string("urdf") : path;
    const ReadUrdf read(source, kMaxXmlDepth);
    for (const auto& problem : read.problems()) {
        reportRefusal(reporter, sourceId, problem);
    }
    if (!read.model()) {
        return nullptr;
    }
    const urdf::ModelInterface& model = *read.model();

    const bool named = import && !import->getTypeSegments().empty();
    const std::string robotName = named ? import->getTypeSegments().back().lexeme : model.getName();
    if (auto reasons = unprintableContent(model, robotName); !reasons.empty()) {
        for (auto& reason : reasons) {
            reportRefusal(reporter, sourceId, {1, 1, std::move(reason)});
        }
        return nullptr;
    }

    auto robot = ModelDeclaration::create(Token::None(), identifier(robotName), Token::None(),
                                          identifiers({"Robotics", "Robots", "Robot"}), {}, {});
    auto document = Document::create(sourceId, {robot});
    // The parser's map keeps the links in byte order of their names.
    std::vector<urdf::LinkSharedPtr> links;
    model.getLinks(links);
    for (const auto& link : links) {
        mapLink(link, robot, document);
    }
    for (const auto& link : links) {
        mapChildJointsOf(link, robot, document);
    }
    for (const bool withInertial : {true, false}) {
        for (const auto& link : links) {
            if ((link->inertial != nullptr) == withInertial) {
                traverse(link, link);
            }
        }
    }
    mapKinematicLocks(robot);
    return document;
}

}  // namespace Quarn::Plugins::Urdf
