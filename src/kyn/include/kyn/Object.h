#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kyn/Referenced.h"

namespace kyn {

// Name text of an object; possibly empty.
class Name {
public:
    Name() = default;
    Name(const char* text) : text_(text ? text : "") {}
    Name(const std::string& text) : text_(text.c_str()) {}
    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    bool operator==(const Name&) const = default;
    auto operator<=>(const Name&) const = default;

private:
    std::string text_;
};

class Uuid {
public:
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
    // Lower-case hexadecimal text, 8-4-4-4-12.
    std::string str() const;
    // The UUID of that text (8-4-4-4-12 hexadecimal digits, either case); nothing for other text.
    static std::optional<Uuid> fromString(const std::string& text);
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const { return bytes_ == std::array<std::uint8_t, 16>{}; }
    bool operator==(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

// Version-4 style identifiers from one fixed-seed sequence per process: a process makes the same
// sequence on every run. Every generator draws from that one sequence, so no two generators
// repeat each other, and a UUID set on an object (kynStream::Serializable::setUuid, as a scene
// file read does) is never handed out afterwards.
class UuidGenerator {
public:
    UuidGenerator() = default;
    Uuid generate();
    // The generator that new objects draw from.
    static UuidGenerator& shared();
};

// Marks a UUID as taken, so the generators skip it.
void reserveUuid(const Uuid& uuid);

// Whether the layer has been shut down (kyn::shutdown); init() starts it again.
void init();
void shutdown();
bool isShutdown();

}  // namespace kyn

namespace kynStream {

class Serializable : public kyn::Referenced {
public:
    Serializable();
    const kyn::Uuid& getUuid() const { return uuid_; }
    // The UUID is reserved: the generators never hand it out afterwards.
    void setUuid(const kyn::Uuid& uuid);

private:
    kyn::Uuid uuid_;
};

}  // namespace kynStream

namespace kyn {

class Object;

namespace detail {
// Marks that the object gained or lost a part.
void touchParts(Object& object);
}  // namespace detail

class Object : public kynStream::Serializable {
public:
    Object() = default;
    explicit Object(const Name& name) : name_(name) {}
    const Name& getName() const { return name_; }
    void setName(const Name& name) { name_ = name; }
    // Changes whenever the object gains or loses one of the parts that simulations gather: an
    // assembly's own lists, a body's geometries, a merged body's edges, a terrain's shovels, the
    // links of power-line units and connectors. 0 until the first change.
    std::uint64_t getPartsRevision() const { return partsRevision_; }

private:
    friend void detail::touchParts(Object& object);
    Name name_;
    std::uint64_t partsRevision_ = 0;
};

}  // namespace kyn
