#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarn/core/Any.h"
#include "quarn/lang/InsertionOrderedMap.h"

namespace Quarn {
class Annotation;
class ModelDeclaration;
}  // namespace Quarn

namespace Quarn::Core {

class Evaluator;
class ExpressionEvaluator;

// The fully qualified class names of an object, "Quarn::Core::Object" first, the most derived
// class last. Every object of a class has the same names, so the lists are made once per class
// and shared: an object holds a pointer to an interned, immutable list, and each constructor up
// the class chain replaces it by the list one name longer (push_back), as it would append the
// name to a list of its own. Lists are never freed; there is one per class that made an object.
// Safe to extend from any thread.
class TypeList {
    struct Node;

public:
    // The names of one class level, for the constructor of that class to keep in a static: it
    // remembers the list its last push_back made, so that later objects of the class take that
    // list without a search.
    class Level {
    public:
        explicit constexpr Level(const char* className) : className_(className) {}
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        friend class TypeList;
        const char* className_;
        mutable std::atomic<const Node*> made_{nullptr};
    };

    // Just "Quarn::Core::Object".
    TypeList();

    // Replaces the list by the one that has the class name appended.
    void push_back(std::string_view className);
    void push_back(const Level& level);

    const std::vector<std::string>& names() const { return node_->names; }
    operator const std::vector<std::string>&() const { return names(); }

private:
    struct Node {
        std::vector<std::string> names;
        const Node* shorter;  // the list without the last name; null for the first
    };
    static const Node* extended(const Node* list, std::string_view className);

    const Node* node_;
};

// Base class of every runtime model instance: a plain Object for a model without a native
// class, or a generated bundle class derived from it. Generated classes keep their declared
// members in typed fields and hand every other name to the dynamic fields held here; the
// virtual operations below are the contract between the two.
//
// Ownership: members hold their objects strongly, the owner is held weakly, so an object tree
// is freed as soon as its root is released. getOwner() answers for as long as the tree is held.
class Object {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();

    // Runs after evaluation, members first; does nothing here.
    virtual void onInit();
    // Stores the value under the name (a new name goes last in the walks, an existing one keeps
    // its place).
    virtual void setDynamic(const std::string& name, Any&& value);
    // Appends the object of every Object value among the dynamic members; arrays are not
    // looked into.
    virtual void extractObjectFieldsTo(std::vector<std::shared_ptr<Object>>& out) const;
    // Appends a copy of every dynamic member with its name.
    virtual void extractEntriesTo(std::vector<std::pair<std::string, Any>>& out) const;
    // A copy of the dynamic member, or Undefined.
    virtual Any getDynamic(const std::string& name) const;
    // No class answered the method: logs an error and returns Undefined.
    virtual Any callDynamic(const std::string& methodName, const std::vector<Any>& arguments);
    // Runs onInit of the objects held in dynamic members, then this object's onInit, once.
    // Reference cycles end the walk instead of recursing.
    virtual void triggerOnInit();

    // How many times, in this process, a member of an object has been given an object or a list
    // through setDynamic (as the evaluator and scripts set members). What a reader found by walking
    // object trees holds while the count stays what it was when it walked them. The generated
    // classes' typed setters (set_<member>) are not counted: C++ code that rebuilds a loaded tree
    // with them goes through setDynamic instead where readers must see the change.
    static std::uint64_t objectMemberStores() { return memberStores_.load(std::memory_order_relaxed); }

    // Fully qualified class names, "Quarn::Core::Object" first, the most derived class last.
    const std::vector<std::string>& getTypeList() const { return typeList.names(); }
    std::string getName() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }
    // The model declaration the instance was made from; empty when none was recorded.
    std::shared_ptr<ModelDeclaration> getType() const { return type; }
    // The owning instance; empty for a root, a const model's instance, or once the tree that
    // held the owner has been released.
    std::shared_ptr<Object> getOwner() const { return owner.lock(); }
    // Whether the member's value came from a default of the model declaration.
    bool isDefault(const std::string& memberName) const;

    void appendToAnnotations(std::shared_ptr<Annotation> annotation);
    const std::vector<std::shared_ptr<Annotation>>& getAnnotations() const { return annotations; }
    // The annotations whose identifier is exactly the name, in list order.
    std::vector<std::shared_ptr<Annotation>> findAnnotations(const std::string& annotationName) const;

    // The member's value as double (Real or Int), long, std::string or bool. Throws
    // std::runtime_error "Could not find key <name>" for a missing member and "Caller requested
    // wrong type for <name>, was <Kind>" for another kind.
    template <typename T>
    T get(const std::string& memberName) const;

    // Follows a dotted path of object members; an empty pointer when a step is missing or is
    // no object. Never throws.
    std::shared_ptr<Object> getObject(const std::string& path);
    // Follow a dotted path and read the last member; an empty segment before the last one
    // reads an annotation instead (".unit" on this object, "body..unit" on member body).
    // They throw std::runtime_error "Object::getX - ..." texts naming the path and this
    // object's name.
    double getNumber(const std::string& path);
    std::string getString(const std::string& path);
    bool getBool(const std::string& path);

    // The member objects of class T (or derived from it), in the order extractObjectFieldsTo
    // gives them.
    template <typename T>
    std::vector<std::shared_ptr<T>> getValues() const;
    // The same, with the member names.
    template <typename T>
    std::vector<std::pair<std::string, std::shared_ptr<T>>> getEntries() const;

    // One line of JSON holding every member of this object and of the objects below it, and
    // each object's annotations as ".name" keys.
    std::string toJson();
    // Writes this object's members and annotations without the braces; `written` counts the
    // members already written in the enclosing braces.
    void writeMembersAsJson(std::ostringstream& stream, unsigned long written,
                            std::unordered_set<Object*>& visited);
    // Writes one value held by a member of this object; objects on the path being written
    // (`visited`) are written "{}" and logged as a loop.
    void writeValueAsJson(std::ostringstream& stream, Any& value, std::unordered_set<Object*>& visited);

protected:
    // Runs the walk of a member object unless it is empty or its walk is already in progress
    // further up (a reference cycle). Generated classes call it for each reference member, so
    // acyclic trees are walked exactly as by a direct call and cycles end.
    static void triggerMemberOnInit(std::shared_ptr<Object> member);
    // Records that the member's value came from a default (once per name).
    void markDefault(const std::string& memberName);
    // Counts a store of the value into a member for objectMemberStores, when it is an object or a
    // list (what an object tree is made of); every setDynamic calls it.
    static void countMemberStore(const Any& value) {
        if (value.isObject() || value.isArray()) {
            memberStores_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    TypeList typeList;
    Internal::InsertionOrderedMap<std::string, Any> __dynamicFields;
    std::vector<std::shared_ptr<Annotation>> annotations;
    // The members markDefault recorded. An object has few, so a list searched in place (one
    // allocation) serves better than a hash set (one allocation per name and one for the buckets).
    std::vector<std::string> defaultedMembers;
    std::shared_ptr<ModelDeclaration> type;
    std::string name;
    std::weak_ptr<Object> owner;
    bool onInitTriggered = false;

private:
    friend class Evaluator;
    friend class ExpressionEvaluator;

    // Set while triggerMemberOnInit walks this object.
    bool onInitWalking = false;
    static inline std::atomic<std::uint64_t> memberStores_{0};
};

template <>
double Object::get<double>(const std::string& memberName) const;
template <>
long Object::get<long>(const std::string& memberName) const;
template <>
std::string Object::get<std::string>(const std::string& memberName) const;
template <>
bool Object::get<bool>(const std::string& memberName) const;

template <typename T>
std::vector<std::shared_ptr<T>> Object::getValues() const {
    std::vector<std::shared_ptr<Object>> members;
    extractObjectFieldsTo(members);
    std::vector<std::shared_ptr<T>> values;
    for (auto& member : members) {
        if (auto value = std::dynamic_pointer_cast<T>(member)) {
            values.push_back(std::move(value));
        }
    }
    return values;
}

template <typename T>
std::vector<std::pair<std::string, std::shared_ptr<T>>> Object::getEntries() const {
    std::vector<std::pair<std::string, Any>> members;
    extractEntriesTo(members);
    std::vector<std::pair<std::string, std::shared_ptr<T>>> entries;
    for (auto& [memberName, value] : members) {
        if (!value.isObject()) {
            continue;
        }
        if (auto object = std::dynamic_pointer_cast<T>(value.asObject())) {
            entries.emplace_back(memberName, std::move(object));
        }
    }
    return entries;
}

}  // namespace Quarn::Core
