// The builders and the driver of one URDF conversion.
#include "quarn/urdf/UrdfConversion.h"

#include <charconv>
#include <cmath>

#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/urdf/UrdfNames.h"

namespace Quarn::Plugins::Urdf {

// --- builders ---

namespace {

bool readsBack(const std::string& text, double value) {
    double read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    return error == std::errc() && end == text.data() + text.size() && read == value;
}

// The shortest text that reads back to the value, its exponent (if any) without a "+".
std::string shortestText(double value) {
    std::string text(32, '\0');
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
    text.resize(error == std::errc() ? static_cast<size_t>(end - text.data()) : 0);
    if (const auto plus = text.find("e+"); plus != std::string::npos) {
        text.erase(plus + 1, 1);
    }
    return text;
}

}  // namespace

Token UrdfConversion::realToken(double value) const {
    // As an output stream in fixed notation writes it: a negative precision means the default, 6.
    const int digits = precision_ < 0 ? 6 : precision_;
    // Sign, 309 integer digits of the largest double, the point, the digits after it.
    std::string text(static_cast<size_t>(digits) + 320, '\0');
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, digits);
    text.resize(error == std::errc() ? static_cast<size_t>(end - text.data()) : 0);
    if (numbers_ == Numbers::Exact && std::isfinite(value) && !(std::abs(value) < 1e15 && readsBack(text, value))) {
        text = shortestText(value);
    }
    if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string::npos) {
        text.erase(0, 1);
    }
    return Token(TokenType::Number, std::move(text), 0, 0);
}

Token UrdfConversion::stringToken(const std::string& value) {
    if (!value.empty() && (value.front() == '@' || value.front() == '"')) {
        return Token(TokenType::String, value, 0, 0);
    }
    return Token(TokenType::String, "\"" + value + "\"", 0, 0);
}

std::shared_ptr<VarAssignment> UrdfConversion::assignment(const std::vector<std::string>& segments,
                                                      std::shared_ptr<Expression> value) {
    return VarAssignment::create(identifiers(segments), Token::None(), {}, {}, {}, std::move(value));
}

std::shared_ptr<VarAssignment> UrdfConversion::realAssignment(const std::vector<std::string>& segments,
                                                          double value) const {
    return assignment(segments, Constant::create(realToken(value)));
}

std::shared_ptr<VarAssignment> UrdfConversion::realAssignment(const std::string& path, double value) const {
    return realAssignment(Internal::split(path, "."), value);
}

std::shared_ptr<VarAssignment> UrdfConversion::stringAssignment(const std::string& path, const std::string& value) const {
    return assignment(Internal::split(path, "."), Constant::create(stringToken(value)));
}

void UrdfConversion::mapVector(const urdf::Vector3& vector, const std::string& path,
                           const std::shared_ptr<ModelDeclaration>& model) const {
    mapVector(vector, Internal::split(path, "."), model);
}

void UrdfConversion::mapVector(const urdf::Vector3& vector, const std::vector<std::string>& segments,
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

void UrdfConversion::mapRotation(const urdf::Rotation& rotation, const std::string& path,
                             const std::shared_ptr<ModelDeclaration>& model) const {
    model->appendToMembers(realAssignment(path + ".x", rotation.x));
    model->appendToMembers(realAssignment(path + ".y", rotation.y));
    model->appendToMembers(realAssignment(path + ".z", rotation.z));
    model->appendToMembers(realAssignment(path + ".w", rotation.w));
}

void UrdfConversion::mapPose(const urdf::Pose& pose, const std::string& path,
                         const std::shared_ptr<ModelDeclaration>& model) const {
    mapVector(pose.position, path + ".position", model);
    mapRotation(pose.rotation, path + ".rotation", model);
}

// --- conversion ---

std::shared_ptr<Document> UrdfConversion::convert(const urdf::ModelInterface& model, const std::string& robotName,
                                                  const std::string& sourceId) {
    auto robot = ModelDeclaration::create(Token::None(), identifier(robotName), Token::None(),
                                          identifiers({"Robotics", "Robots", "Robot"}), {}, {});
    auto document = Document::create(sourceId, {robot});
    // The parser's map keeps the links in byte order of their names.
    std::vector<urdf::LinkSharedPtr> links;
    model.getLinks(links);
    for (const auto& link : links) {
        mapLink(link, robot, document);
    }
    placeRoot(model, robot);
    for (const auto& link : links) {
        mapChildJointsOf(link, robot);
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

void UrdfConversion::placeRoot(const urdf::ModelInterface& model, const std::shared_ptr<ModelDeclaration>& robot) const {
    const urdf::LinkConstSharedPtr root = model.getRoot();
    if (!root) {
        return;
    }
    const urdf::Pose origin;
    const std::pair<const char*, double> components[] = {
        {"position.x", origin.position.x}, {"position.y", origin.position.y}, {"position.z", origin.position.z},
        {"rotation.x", origin.rotation.x}, {"rotation.y", origin.rotation.y}, {"rotation.z", origin.rotation.z},
        {"rotation.w", origin.rotation.w},
    };
    for (const auto& [path, value] : components) {
        std::vector<std::string> segments{root->name, "kinematics", "local_transform"};
        for (auto& segment : Internal::split(path, ".")) {
            segments.push_back(std::move(segment));
        }
        robot->appendToMembers(realAssignment(segments, value));
    }
}

}  // namespace Quarn::Plugins::Urdf
