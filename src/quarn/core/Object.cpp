#include "quarn/core/Object.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Utils.h"

namespace Quarn::Core {

TypeList::TypeList() {
    static const Node* const object = new Node{{"Quarn::Core::Object"}, nullptr};
    node_ = object;
}

// The interned lists, each under the list one shorter and its last name. Made on first use and
// never destroyed, so that objects that outlive the other statics still read their names.
const TypeList::Node* TypeList::extended(const Node* list, std::string_view className) {
    static auto* const lists = new std::map<std::pair<const Node*, std::string>, Node>();
    static auto* const mutex = new std::mutex();
    const std::lock_guard<std::mutex> lock(*mutex);
    std::pair<const Node*, std::string> key{list, className};
    auto found = lists->find(key);
    if (found == lists->end()) {
        found = lists->emplace(std::move(key), Node{list->names, list}).first;
        found->second.names.emplace_back(className);
    }
    return &found->second;
}

void TypeList::push_back(std::string_view className) {
    node_ = extended(node_, className);
}

void TypeList::push_back(const Level& level) {
    // The class's constructors run after the same chain of base constructors every time, so the
    // list kept by the level is nearly always the one to take.
    const Node* made = level.made_.load(std::memory_order_acquire);
    if (!made || made->shorter != node_) {
        made = extended(node_, level.className_);
        level.made_.store(made, std::memory_order_release);
    }
    node_ = made;
}

Object::Object() = default;

Object::Object(std::string name) : name(std::move(name)) {}

Object::~Object() = default;

void Object::onInit() {}

void Object::setDynamic(const std::string& memberName, Any&& value) {
    countMemberStore(value);
    __dynamicFields.insertOrAssign(memberName, std::move(value));
}

void Object::extractObjectFieldsTo(std::vector<std::shared_ptr<Object>>& out) const {
    for (const auto& [memberName, value] : __dynamicFields) {
        if (!value.isObject()) {
            continue;
        }
        auto object = value.asObject();
        if (!object) {
            SPDLOG_ERROR("Invalid object in __dynamicFields");
            continue;
        }
        out.push_back(std::move(object));
    }
}

void Object::extractEntriesTo(std::vector<std::pair<std::string, Any>>& out) const {
    for (const auto& entry : __dynamicFields) {
        out.push_back(entry);
    }
}

Any Object::getDynamic(const std::string& memberName) const {
    const Any* value = __dynamicFields.find(memberName);
    return value ? *value : Any();
}

Any Object::callDynamic(const std::string& methodName, const std::vector<Any>& /*arguments*/) {
    SPDLOG_ERROR("{} was not found and will return Any::Undefined", methodName);
    return Any();
}

void Object::triggerOnInit() {
    if (onInitTriggered) {
        return;
    }
    // Set before the members are visited, so that a cycle through dynamic members ends here.
    onInitTriggered = true;
    // By position: an onInit may store new members here while the walk runs, and the positions
    // of the entries stay valid (the new ones are met too).
    for (size_t position = 0; position < __dynamicFields.size(); ++position) {
        const Any& value = __dynamicFields.at(position).second;
        if (value.isObject()) {
            triggerMemberOnInit(value.asObject());
        }
    }
    onInit();
}

void Object::triggerMemberOnInit(std::shared_ptr<Object> member) {
    if (!member || member->onInitWalking) {
        return;
    }
    // Cleared again when the walk ends, also by an exception from an onInit.
    struct WalkMark {
        Object& object;
        explicit WalkMark(Object& marked) : object(marked) { object.onInitWalking = true; }
        ~WalkMark() { object.onInitWalking = false; }
        WalkMark(const WalkMark&) = delete;
        WalkMark& operator=(const WalkMark&) = delete;
    } mark(*member);
    member->triggerOnInit();
}

bool Object::isDefault(const std::string& memberName) const {
    return std::find(defaultedMembers.begin(), defaultedMembers.end(), memberName) != defaultedMembers.end();
}

void Object::markDefault(const std::string& memberName) {
    if (isDefault(memberName)) {
        return;
    }
    if (defaultedMembers.empty()) {
        defaultedMembers.reserve(4);
    }
    defaultedMembers.push_back(memberName);
}

void Object::appendToAnnotations(std::shared_ptr<Annotation> annotation) {
    // Every reader dereferences the entries; an empty pointer carries nothing to keep.
    if (annotation) {
        annotations.push_back(std::move(annotation));
    }
}

std::vector<std::shared_ptr<Annotation>> Object::findAnnotations(const std::string& annotationName) const {
    std::vector<std::shared_ptr<Annotation>> found;
    for (const auto& annotation : annotations) {
        if (annotation->getIdentifier().lexeme == annotationName) {
            found.push_back(annotation);
        }
    }
    return found;
}

namespace {

bool isNumeric(const Any& value) {
    return value.isReal() || value.isInt();
}

// The value of a member for one of the typed get<> instantiations.
template <typename T>
T getAs(const Object& object, const std::string& memberName, bool (*accepts)(const Any&),
        T (*read)(const Any&)) {
    Any value = object.getDynamic(memberName);
    if (value.isUndefined()) {
        throw std::runtime_error("Could not find key " + memberName);
    }
    if (!accepts(value)) {
        throw std::runtime_error("Caller requested wrong type for " + memberName + ", was " +
                                 Any::typeToString(value.getType()));
    }
    return read(value);
}

}  // namespace

template <>
double Object::get<double>(const std::string& memberName) const {
    return getAs<double>(*this, memberName, isNumeric, [](const Any& v) { return v.asReal(); });
}

template <>
long Object::get<long>(const std::string& memberName) const {
    return getAs<long>(
        *this, memberName, [](const Any& v) { return v.isInt(); }, [](const Any& v) { return v.asInt(); });
}

template <>
std::string Object::get<std::string>(const std::string& memberName) const {
    return getAs<std::string>(
        *this, memberName, [](const Any& v) { return v.isString(); },
        [](const Any& v) { return v.asString(); });
}

template <>
bool Object::get<bool>(const std::string& memberName) const {
    return getAs<bool>(
        *this, memberName, [](const Any& v) { return v.isBool(); }, [](const Any& v) { return v.asBool(); });
}

std::shared_ptr<Object> Object::getObject(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    std::shared_ptr<Object> current;
    const Object* holder = this;
    for (const auto& segment : Internal::split(path, ".")) {
        Any value = holder->getDynamic(segment);
        if (!value.isObject()) {
            return nullptr;
        }
        current = value.asObject();
        if (!current) {
            return nullptr;
        }
        holder = current.get();
    }
    return current;
}

namespace {

// How one dotted-path getter names itself and reads the value it wants, from a member or from
// an annotation; an empty optional means "not of the wanted kind".
template <typename T>
struct PathReader {
    const char* getter;
    const char* kind;
    std::optional<T> (*fromAnnotation)(const Annotation&);
    std::optional<T> (*fromMember)(const Any&);
};

const PathReader<double> numberReader{
    "Object::getNumber", "a numeric",
    [](const Annotation& a) { return a.isNumber() ? std::optional(a.asReal()) : std::nullopt; },
    [](const Any& v) { return isNumeric(v) ? std::optional(v.asReal()) : std::nullopt; }};

const PathReader<std::string> stringReader{
    "Object::getString", "a string",
    [](const Annotation& a) { return a.isString() ? std::optional(a.asString()) : std::nullopt; },
    [](const Any& v) { return v.isString() ? std::optional(v.asString()) : std::nullopt; }};

const PathReader<bool> boolReader{
    "Object::getBool", "a bool",
    [](const Annotation& a) {
        if (a.isTrue()) {
            return std::optional(true);
        }
        return a.isFalse() ? std::optional(false) : std::nullopt;
    },
    [](const Any& v) { return v.isBool() ? std::optional(v.asBool()) : std::nullopt; }};

// Walks the path from `start`: each segment but the last names an object member, except that
// an empty second-to-last segment makes the last one name an annotation.
template <typename T>
T readPath(Object& start, const std::string& path, const PathReader<T>& reader) {
    std::string getter = reader.getter;
    if (path.empty()) {
        throw std::runtime_error(getter + " - Empty key is not valid");
    }
    auto notFound = [&] {
        return std::runtime_error(getter + " - " + path + " was not found in " + start.getName());
    };
    auto wrongKind = [&] {
        return std::runtime_error(getter + " - " + path + " does not represent " + reader.kind + " in " +
                                  start.getName());
    };

    auto segments = Internal::split(path, ".");
    std::shared_ptr<Object> reached;  // keeps the current object alive while it is read
    Object* current = &start;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i].empty() && i + 2 == segments.size()) {
            auto found = current->findAnnotations(segments.back());
            for (const auto& annotation : found) {
                if (auto value = reader.fromAnnotation(*annotation)) {
                    return *value;
                }
            }
            if (!found.empty()) {
                throw wrongKind();
            }
        }
        Any value = current->getDynamic(segments[i]);
        if (!value.isObject() || !value.asObject()) {
            throw notFound();
        }
        reached = value.asObject();
        current = reached.get();
    }
    if (auto value = reader.fromMember(current->getDynamic(segments.back()))) {
        return *value;
    }
    throw wrongKind();
}

}  // namespace

double Object::getNumber(const std::string& path) {
    return readPath(*this, path, numberReader);
}

std::string Object::getString(const std::string& path) {
    return readPath(*this, path, stringReader);
}

bool Object::getBool(const std::string& path) {
    return readPath(*this, path, boolReader);
}

}  // namespace Quarn::Core
