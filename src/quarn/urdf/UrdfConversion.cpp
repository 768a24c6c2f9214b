// The builders and the driver of one URDF conversion.
#include "quarn/urdf/UrdfConversion.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeArena.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/urdf/UrdfNames.h"

namespace Quarn::Plugins::Urdf {

// --- builders ---

namespace {

bool readsBack(std::string_view text, double value) {
    double read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    return error == std::errc() && end == text.data() + text.size() && read == value;
}

// The shortest text that reads back to the value, its exponent (if any) without a "+", written
// into `room`.
std::string_view shortestText(double value, std::span<char, 32> room) {
    const auto [end, error] = std::to_chars(room.data(), room.data() + room.size(), value);
    size_t size = error == std::errc() ? static_cast<size_t>(end - room.data()) : 0;
    if (const auto plus = std::string_view(room.data(), size).find("e+"); plus != std::string_view::npos) {
        std::memmove(room.data() + plus + 1, room.data() + plus + 2, size - plus - 2);
        --size;
    }
    return {room.data(), size};
}

// The slot of the table for the value with these bits: the one that holds it, or the free one
// where it goes (the table is never full).
template <typename Slots>
auto& numberSlot(Slots& slots, std::uint64_t bits) {
    const size_t mask = slots.size() - 1;
    for (size_t at = ((bits * 0x9E3779B97F4A7C15ULL) >> 40) & mask;; at = (at + 1) & mask) {
        auto& slot = slots[at];
        if (slot.second == 0 || slot.first == bits) {
            return slot;
        }
    }
}

}  // namespace

std::string_view UrdfConversion::numberText(double value, std::span<char, 400> room, std::string& large) const {
    // As an output stream in fixed notation writes it: a negative precision means the default, 6.
    const int digits = precision_ < 0 ? 6 : precision_;
    // Sign, 309 integer digits of the largest double, the point, the digits after it.
    const size_t size = static_cast<size_t>(digits) + 320;
    char* first = room.data();
    if (size > room.size()) {
        large.resize(size);
        first = large.data();
    }
    const auto [end, error] = std::to_chars(first, first + size, value, std::chars_format::fixed, digits);
    std::string_view text(first, error == std::errc() ? static_cast<size_t>(end - first) : 0);
    if (numbers_ == Numbers::Exact && std::isfinite(value) && !(std::abs(value) < 1e15 && readsBack(text, value))) {
        text = shortestText(value, room.first<32>());
    }
    if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string_view::npos) {
        text.remove_prefix(1);
    }
    return text;
}

Token UrdfConversion::realToken(double value) const {
    std::array<char, 400> room;
    std::string large;
    return textToken(TokenType::Number, numberText(value, room, large));
}

std::vector<Token> UrdfConversion::tabulateNumbers(const std::vector<double>& numbers, std::string& texts) {
    numberSlots_.assign(std::bit_ceil(std::max<size_t>(16, numbers.size() * 2)), {0, 0});
    std::vector<std::pair<size_t, size_t>> places;
    std::array<char, 400> room;
    std::string large;
    for (const double value : numbers) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        auto& slot = numberSlot(numberSlots_, bits);
        if (slot.second == 0) {
            const std::string_view text = numberText(value, room, large);
            places.emplace_back(texts.size(), text.size());
            texts += text;
            slot = {bits, static_cast<std::uint32_t>(places.size())};
        }
    }
    std::vector<Token> tokens;
    tokens.reserve(places.size());
    for (const auto& [offset, size] : places) {
        tokens.push_back(Token::view(TokenType::Number, std::string_view(texts).substr(offset, size), 0, 0));
    }
    return tokens;
}

const Token& UrdfConversion::numberToken(double value) const {
    if (arena_ != nullptr && arena_ == NodeArena::current() && !numberSlots_.empty()) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const auto& slot = numberSlot(numberSlots_, bits);
        if (slot.second != 0) {
            return arena_->tokens()[slot.second - 1];
        }
    }
    unlistedNumber_ = realToken(value);
    return unlistedNumber_;
}

Token UrdfConversion::textToken(TokenType type, std::string_view text) const {
    if (arena_ != nullptr && arena_ == NodeArena::current() && !text.empty()) {
        char* kept = static_cast<char*>(arena_->carve(text.size()));
        std::memcpy(kept, text.data(), text.size());
        return Token::view(type, std::string_view(kept, text.size()), 0, 0);
    }
    return Token(type, std::string(text), 0, 0);
}

Token UrdfConversion::stringToken(const std::string& value) {
    if (!value.empty() && (value.front() == '@' || value.front() == '"')) {
        return Token(TokenType::String, value, 0, 0);
    }
    return Token(TokenType::String, "\"" + value + "\"", 0, 0);
}

std::shared_ptr<VarAssignment> UrdfConversion::assignment(std::vector<Token>&& segments,
                                                          std::shared_ptr<Expression> value) {
    return VarAssignment::create(std::move(segments), Token::None(), {}, {}, {}, std::move(value));
}

std::vector<Token> UrdfConversion::pathSegments(const std::string& path) const {
    std::vector<Token> segments;
    for (const auto& segment : Internal::split(path, ".")) {
        segments.push_back(nameToken(segment));
    }
    return segments;
}

std::vector<Token>& UrdfConversion::segments(std::span<const Token> prefix,
                                             std::initializer_list<std::string_view> names) const {
    segments_.clear();
    segments_.insert(segments_.end(), prefix.begin(), prefix.end());
    for (const auto name : names) {
        segments_.push_back(fixedName(name));
    }
    return segments_;
}

std::shared_ptr<VarAssignment> UrdfConversion::realAssignment(std::vector<Token>&& segments, double value) const {
    return assignment(std::move(segments), Constant::create(numberToken(value)));
}

std::shared_ptr<VarAssignment> UrdfConversion::realAssignment(const std::string& path, double value) const {
    return realAssignment(pathSegments(path), value);
}

std::shared_ptr<VarAssignment> UrdfConversion::stringAssignment(const std::string& path, const std::string& value) const {
    return assignment(pathSegments(path), Constant::create(stringToken(value)));
}

void UrdfConversion::mapVector(const urdf::Vector3& vector, const std::vector<Token>& path,
                               const std::shared_ptr<ModelDeclaration>& model) const {
    model->appendToMembers(realAssignment(std::move(segments(path, {"x"})), vector.x));
    model->appendToMembers(realAssignment(std::move(segments(path, {"y"})), vector.y));
    model->appendToMembers(realAssignment(std::move(segments(path, {"z"})), vector.z));
}

void UrdfConversion::mapRotation(const urdf::Rotation& rotation, const std::vector<Token>& path,
                                 const std::shared_ptr<ModelDeclaration>& model) const {
    model->appendToMembers(realAssignment(std::move(segments(path, {"x"})), rotation.x));
    model->appendToMembers(realAssignment(std::move(segments(path, {"y"})), rotation.y));
    model->appendToMembers(realAssignment(std::move(segments(path, {"z"})), rotation.z));
    model->appendToMembers(realAssignment(std::move(segments(path, {"w"})), rotation.w));
}

void UrdfConversion::mapPose(const urdf::Pose& pose, const std::vector<Token>& path,
                             const std::shared_ptr<ModelDeclaration>& model) const {
    std::vector<Token> part(path);
    part.push_back(fixedName("position"));
    mapVector(pose.position, part, model);
    part.back() = fixedName("rotation");
    mapRotation(pose.rotation, part, model);
}

// --- conversion ---

std::shared_ptr<Document> UrdfConversion::convert(const urdf::ModelInterface& model, const std::string& robotName,
                                                  const std::string& sourceId) {
    std::vector<double> numbers;
    listNumbers(model, numbers);
    auto texts = std::make_shared<std::string>();
    std::vector<Token> tokens = tabulateNumbers(numbers, *texts);
    NodeArena::Scope scope(std::move(texts), std::move(tokens));
    arena_ = &scope.arena();
    struct Built {
        UrdfConversion& conversion;
        ~Built() {
            conversion.arena_ = nullptr;
            conversion.numberSlots_.clear();
        }
    } built{*this};
    auto document = build(model, robotName, sourceId);
    // The nodes made in the arena hold no count of their own: the document handed out shares the
    // arena's.
    return std::shared_ptr<Document>(scope.arena().owner(), document.get());
}

std::shared_ptr<Document> UrdfConversion::build(const urdf::ModelInterface& model, const std::string& robotName,
                                                const std::string& sourceId) {
    auto robot = ModelDeclaration::create(Token::None(), nameToken(robotName), Token::None(),
                                          fixedNames({"Robotics", "Robots", "Robot"}), {}, {});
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
    for (const auto& link : links) {
        if (!link->inertial && !(link->collision && link->collision->geometry) && lockRoots_.count(link) == 0) {
            setUnitMassAndInertia(*link);
        }
    }
    return document;
}

void UrdfConversion::listNumbers(const urdf::ModelInterface& model, std::vector<double>& numbers) {
    for (const auto& [name, link] : model.links_) {
        listLinkNumbers(*link, numbers);
        for (const auto& joint : link->child_joints) {
            listJointNumbers(*joint, numbers);
        }
    }
    // The root's placement.
    numbers.push_back(0);
    numbers.push_back(1);
}

void UrdfConversion::placeRoot(const urdf::ModelInterface& model, const std::shared_ptr<ModelDeclaration>& robot) const {
    const urdf::LinkConstSharedPtr root = model.getRoot();
    if (!root) {
        return;
    }
    mapPose(urdf::Pose(), {nameToken(root->name), fixedName("kinematics"), fixedName("local_transform")}, robot);
}

}  // namespace Quarn::Plugins::Urdf
