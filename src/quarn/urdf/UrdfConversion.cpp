// The builders and the driver of one URDF conversion.
#include "quarn/urdf/UrdfConversion.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <tuple>
#include <utility>

#include <spdlog/spdlog.h>

#include "quarn/lang/Array.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeArena.h"
#include "quarn/lang/NumberText.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/urdf/UrdfNames.h"

namespace Quarn::Plugins::Urdf {

// --- builders ---

namespace {

// The slot of the table for the value with these bits: the one that holds it, or the free one
// where it goes (the table is never full).
template <typename Slots>
auto& numberSlot(Slots& slots, std::uint64_t bits) {
    // The mask works as a remainder only for a power of two, which tabulateNumbers sees to: 256
    // slots give the mask 255. An empty table would turn it into all ones, so numberToken tests
    // for that before it looks anything up.
    const size_t mask = slots.size() - 1;
    for (size_t at = ((bits * 0x9E3779B97F4A7C15ULL) >> 40) & mask;; at = (at + 1) & mask) {
        auto& slot = slots[at];
        // The second field marks a free slot, not the bits, since the value 0.0 has all bits zero
        // just as a fresh slot has. Entries are not removed singly, so reaching a free slot proves
        // that the value is absent.
        if (slot.second == 0 || slot.first == bits) {
            return slot;
        }
    }
}

}  // namespace

// The returned view points into `room` or `large`, so the caller must use or copy it before either
// is reused or goes out of scope.
std::string_view UrdfConversion::numberText(double value, std::span<char, 400> room, std::string& large) const {
    // As an output stream in fixed notation writes it: a negative precision means the default, 6.
    const int digits = precision_ < 0 ? 6 : precision_;
    // Sign, 309 integer digits of the largest double, the point, the digits after it.
    const size_t size = static_cast<size_t>(digits) + 320;
    // The default 6 digits ask for 326 characters, which fit the 400 of `room`; from 81 digits on
    // (401 characters) the text goes to `large`.
    char* first = room.data();
    if (size > room.size()) {
        large.resize(size);
        first = large.data();
    }
    const auto [end, error] = std::to_chars(first, first + size, value, std::chars_format::fixed, digits);
    std::string_view text(first, error == std::errc() ? static_cast<size_t>(end - first) : 0);
    // With 6 digits, 0.5 stays 0.500000, but 0.1234567 would come out as 0.123457, which is
    // another double, so it gets the shortest text instead. Infinities and NaN keep what to_chars
    // wrote.
    if (numbers_ == Numbers::Exact && std::isfinite(value) && !(std::abs(value) < 1e15 && readsBack(text, value))) {
        text = shortestNumberText(value, room.first<32>());
    }
    // Rounded to 6 digits, -0.0000001 gives -0.000000, which loses its sign here; -0.500000 holds
    // a digit other than zero and keeps it.
    if (text.starts_with('-') && text.find_first_not_of("0.", 1) == std::string_view::npos) {
        text.remove_prefix(1);
    }
    return text;
}

Token UrdfConversion::realToken(double value) const {
    std::array<char, 400> room;
    std::string large;
    // textToken copies the characters, so the token outlives the two local buffers.
    return textToken(TokenType::Number, numberText(value, room, large));
}

std::vector<Token> UrdfConversion::tabulateNumbers(const std::vector<double>& numbers, std::string& texts) {
    // At least twice as many slots as numbers keeps the table half empty or better, so that
    // probing ends: 100 numbers ask for 200 slots and get 256. The slots hold no token index yet.
    numberSlots_.assign(std::bit_ceil(std::max<size_t>(16, numbers.size() * 2)), {0, 0});
    std::vector<std::pair<size_t, size_t>> places;
    std::array<char, 400> room;
    std::string large;
    for (const double value : numbers) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        // Values are told apart by their bits, not by ==, so 0.0 and -0.0 take separate entries
        // and a NaN finds itself again.
        auto& slot = numberSlot(numberSlots_, bits);
        if (slot.second == 0) {
            const std::string_view text = numberText(value, room, large);
            // Offsets are kept rather than views, because appending to `texts` may move its
            // characters. The tokens are made from them only after the last append.
            places.emplace_back(texts.size(), text.size());
            texts += text;
            // The index is stored after the new place is added, so the first number gets 1 and
            // zero stays the mark of a free slot.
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
    // The slots index the token table of this conversion's arena, so they count only while that
    // arena is the installed one.
    if (arena_ != nullptr && arena_ == NodeArena::current() && !numberSlots_.empty()) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const auto& slot = numberSlot(numberSlots_, bits);
        if (slot.second != 0) {
            // Undoes the plus one of tabulateNumbers: a slot holding 1 means token 0.
            return arena_->tokens()[slot.second - 1];
        }
    }
    // The next unlisted number overwrites this member, so the returned reference must be used up
    // before another call.
    unlistedNumber_ = realToken(value);
    return unlistedNumber_;
}

Token UrdfConversion::textToken(TokenType type, std::string_view text) const {
    // With no arena of this conversion installed, or with an empty text, the token owns its string
    // instead of pointing into the arena.
    if (arena_ != nullptr && arena_ == NodeArena::current() && !text.empty()) {
        char* kept = static_cast<char*>(arena_->carve(text.size()));
        std::memcpy(kept, text.data(), text.size());
        return Token::view(type, std::string_view(kept, text.size()), line_, column_);
    }
    return Token(type, std::string(text), line_, column_);
}

Token UrdfConversion::stringToken(const std::string& value) {
    // The emptiness test must come first, as front() needs a character. An empty value ends up as
    // a pair of quotes.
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
    // A link name that holds a dot would fall apart here, so paths that start with a name are
    // built as segment lists instead, as placeRoot does.
    for (const auto& segment : Internal::split(path, ".")) {
        segments.push_back(nameToken(segment));
    }
    return segments;
}

std::vector<Token>& UrdfConversion::segments(std::span<const Token> prefix,
                                             std::initializer_list<std::string_view> names) const {
    // Clearing comes first, so `prefix` must not point into this same list. The names are stored
    // as views, and the next call overwrites the result.
    segments_.clear();
    segments_.insert(segments_.end(), prefix.begin(), prefix.end());
    for (const auto name : names) {
        segments_.push_back(fixedAt(name));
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
    // The three calls share one list, so each assignment has to take its segments before the next
    // call refills it.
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
    // A list of its own, because mapVector and mapRotation refill `segments_` while they read this
    // one. Its last segment is swapped between the halves: base.kinematics.local_transform yields
    // first ...position.x to .z, then ...rotation.x to .w.
    std::vector<Token> part(path);
    part.push_back(fixedAt("position"));
    mapVector(pose.position, part, model);
    part.back() = fixedAt("rotation");
    mapRotation(pose.rotation, part, model);
}

// --- conversion ---

void UrdfConversion::at(bool joint, const std::string& name) {
    // Links and joints are looked up apart, since a link and a joint may have the same name.
    const auto& places = joint ? jointPlaces_ : linkPlaces_;
    const auto found = places.find(name);
    std::tie(line_, column_) = found == places.end() ? std::pair<size_t, size_t>(0, 0) : found->second;
}

std::shared_ptr<Document> UrdfConversion::convert(const urdf::ModelInterface& model, const std::string& robotName,
                                                  const std::string& sourceId, std::span<const ElementPlace> places) {
    linkPlaces_.clear();
    jointPlaces_.clear();
    // emplace keeps the first place when a name comes twice.
    for (const auto& place : places) {
        (place.joint ? jointPlaces_ : linkPlaces_).emplace(place.name, std::make_pair(place.line, place.column));
    }
    // The numbers are gathered and written before any node exists, because the arena takes the
    // finished texts and tokens when it is set up.
    std::vector<double> numbers;
    listNumbers(model, numbers);
    auto texts = std::make_shared<std::string>();
    std::vector<Token> tokens = tabulateNumbers(numbers, *texts);
    // The string object stays where it is when its shared pointer is moved, so the tokens' views
    // into it remain valid.
    NodeArena::Scope scope(std::move(texts), std::move(tokens));
    arena_ = &scope.arena();
    // Ends the arena state even when build throws. Declared after `scope`, it is destroyed before
    // it, so `arena_` never points to an arena already let go. The link and lock tables stay
    // filled for the getters.
    struct Built {
        UrdfConversion& conversion;
        ~Built() {
            conversion.arena_ = nullptr;
            conversion.line_ = 0;
            conversion.column_ = 0;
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
        // Every link gets its model before any joint is mapped, so that a joint can find both of
        // its links in the link table.
        mapLink(link, robot, document);
    }
    placeRoot(model, robot);
    for (const auto& link : links) {
        mapChildJointsOf(link, robot);
    }
    // Grouping must precede both the locks, which are written from the groups, and the unit masses
    // below, which depend on who is in a group.
    groupLinks(links);
    mapKinematicLocks(robot);
    for (const auto& link : links) {
        // A bare frame fixed to another link is in a lock group and is passed over here; the same
        // frame alone on a moving joint gets the unit values. A group's root is in `lockRoots_`
        // too.
        if (!link->inertial && !(link->collision && link->collision->geometry) && lockRoots_.count(link) == 0) {
            setUnitMassAndInertia(*link);
        }
    }
    warnOfDynamics(links, model.getName());
    return document;
}

void UrdfConversion::groupLinks(const std::vector<urdf::LinkSharedPtr>& links) {
    // Links with an inertial go first, so that a massless link joins one that has mass where it
    // can; the second pass leaves only massless links to gather among themselves.
    for (const bool withInertial : {true, false}) {
        for (const auto& link : links) {
            if ((link->inertial != nullptr) == withInertial) {
                traverse(link, link);
            }
        }
    }
    // Welding comes last because it merges whole groups, which must be complete by then.
    for (const auto& link : links) {
        for (const auto& child : link->child_links) {
            if (child->parent_joint && isWelded(*child->parent_joint)) {
                weld(link, child);
            }
        }
    }
}

void UrdfConversion::listNumbers(const urdf::ModelInterface& model, std::vector<double>& numbers) {
    // A joint is reached through its parent link, so walking the links covers the joints as well.
    for (const auto& [name, link] : model.links_) {
        listLinkNumbers(*link, numbers);
        for (const auto& joint : link->child_joints) {
            listJointNumbers(*joint, numbers);
        }
    }
    // The root's placement.
    numbers.push_back(0);
    // The identity pose needs just two distinct values: 0 for the position and the rotation's x, y
    // and z, and 1 for its w.
    numbers.push_back(1);
}

void UrdfConversion::placeRoot(const urdf::ModelInterface& model, const std::shared_ptr<ModelDeclaration>& robot) {
    const urdf::LinkConstSharedPtr root = model.getRoot();
    // A description without a root link gets no placement.
    if (!root) {
        return;
    }
    // Must come before the name tokens are made, as they take the current line and column; until
    // here those belong to the link mapped last.
    at(false, root->name);
    mapPose(urdf::Pose(), {nameToken(root->name), fixedAt("kinematics"), fixedAt("local_transform")}, robot);
    // A root named `world` stands for the fixed world of the description: the robot holds it.
    if (root->name == "world") {
        robot->appendToMembers(assignment({fixedAt("kinematically_controlled")},
                                          Array::create({Constant::create(nameToken(root->name))}, Token::None(),
                                                        Token::None())));
    }
}

void UrdfConversion::warnOfDynamics(const std::vector<urdf::LinkSharedPtr>& links, const std::string& robotName) {
    std::string joints;
    for (const auto& link : links) {
        for (const auto& joint : link->child_joints) {
            // Joints without a dynamics element, or with both values zero, lose nothing and are
            // left out.
            if (joint->dynamics && (joint->dynamics->damping != 0 || joint->dynamics->friction != 0)) {
                // The separator is added only from the second name on, so joints a and b read "a,
                // b" in a single warning.
                joints += (joints.empty() ? "" : ", ") + joint->name;
            }
        }
    }
    if (!joints.empty()) {
        SPDLOG_WARN("Robot {}: the damping and friction of joints {} are not imported", robotName, joints);
    }
}

}  // namespace Quarn::Plugins::Urdf
