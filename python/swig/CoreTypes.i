// The runtime's value types as Python sees them: Object, Any with a constructor per kind and its
// readers, AnyVector, ObjectVector, the entries of extractEntriesTo, and the Math classes with
// their list types. The core types module presents them; bundle modules import this file so
// that their signatures name these types and share them through the type table.

%quarn_class(Quarn::Core::Object)

// The lists come first so that the signatures below take Python sequences for them.
namespace Quarn { namespace Core { class Any; class Object; } }
%template(AnyVector) std::vector<Quarn::Core::Any>;
%template(ObjectVector) std::vector<std::shared_ptr<Quarn::Core::Object>>;
%template(Entry) std::pair<std::string, Quarn::Core::Any>;
%template(EntryVector) std::vector<std::pair<std::string, Quarn::Core::Any>>;

namespace Quarn { namespace Core {

// The kinds of runtime value, as the numbers AnyType_Int, AnyType_Real, ...
enum class AnyType { Int = 0, Real = 1, Bool = 2, String = 3, Object = 4, Array = 5, Undefined = 6 };

%nodefaultctor Object;
class Object {
public:
    virtual ~Object();
    Quarn::Core::Any getDynamic(const std::string& key) const;
    void setDynamic(const std::string& key, Quarn::Core::Any&& value);
    Quarn::Core::Any callDynamic(const std::string& key, const std::vector<Quarn::Core::Any>& args);
    void extractObjectFieldsTo(std::vector<std::shared_ptr<Quarn::Core::Object>>& output) const;
    void extractEntriesTo(std::vector<std::pair<std::string, Quarn::Core::Any>>& output) const;
    void triggerOnInit();
    const std::vector<std::string>& getTypeList() const;
    std::string getName() const;
};

%nodefaultctor Any;
class Any {
public:
    AnyType getType() const;
    bool isReal() const;
    bool isInt() const;
    bool isBool() const;
    bool isString() const;
    bool isArray() const;
    bool isObject() const;
    bool isUndefined() const;
    double asReal() const;
    long asInt() const;
    bool asBool() const;
    std::string asString() const;
    std::shared_ptr<Quarn::Core::Object> asObject() const;
    static const char* typeToString(const AnyType& type);
};

} }  // namespace Quarn::Core


// Constructors by kind (Undefined without argument) and the elements of an Array, as copies.
%extend Quarn::Core::Any {
    Any() { return new Quarn::Core::Any(); }
    Any(bool value) { return new Quarn::Core::Any(value); }
    Any(long value) { return new Quarn::Core::Any(value); }
    Any(double value) { return new Quarn::Core::Any(value); }
    Any(const std::string& value) { return new Quarn::Core::Any(Quarn::Core::Any::fromString(value)); }
    Any(const std::vector<Quarn::Core::Any>& value) {
        return new Quarn::Core::Any(Quarn::Core::Any::fromArray(value));
    }
    Any(const std::shared_ptr<Quarn::Core::Object>& value) {
        return new Quarn::Core::Any(Quarn::Core::Any::fromObject(value));
    }
    std::vector<Quarn::Core::Any> asArray() const { return $self->asArray(); }
    bool __eq__(const Quarn::Core::Any& other) const { return *$self == other; }
}

%include "bundles/Math/Math.i"
