// The JSON dump of object trees: one line, no white space, members in the order of
// extractEntriesTo, each object's annotations after its members under ".name" keys.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "quarn/core/Object.h"
#include "quarn/lang/Annotation.h"

namespace Quarn::Core {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, every other byte as is.
void writeString(std::ostringstream& stream, const std::string& text) {
    stream << '"';
    for (char c : text) {
        switch (c) {
            case '"': stream << "\\\""; break;
            case '\\': stream << "\\\\"; break;
            case '\b': stream << "\\b"; break;
            case '\f': stream << "\\f"; break;
            case '\n': stream << "\\n"; break;
            case '\r': stream << "\\r"; break;
            case '\t': stream << "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    std::array<char, 8> escaped{};
                    std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
                    stream << escaped.data();
                } else {
                    stream << c;
                }
        }
    }
    stream << '"';
}

// A member or annotation key followed by its colon.
void writeKey(std::ostringstream& stream, const std::string& key) {
    writeString(stream, key);
    stream << ':';
}

// Six significant digits in general notation, as a default-formatted stream writes them, but
// independent of the stream's locale; JSON has no text for infinities and NaN, so they give null.
void writeReal(std::ostringstream& stream, double value) {
    if (!std::isfinite(value)) {
        stream << "null";
        return;
    }
    std::array<char, 32> text{};
    auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 6);
    stream.write(text.data(), result.ptr - text.data());
}

void writeInt(std::ostringstream& stream, long value) {
    std::array<char, 24> text{};
    auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    stream.write(text.data(), result.ptr - text.data());
}

// One value held by a member of `holder`. An object that is on the path being written is a
// loop: it is written as empty braces and logged with the holder's name.
void writeValue(Object& holder, std::ostringstream& stream, const Any& value,
                std::unordered_set<Object*>& visited) {
    switch (value.getType()) {
        case AnyType::Object: {
            auto object = value.asObject();
            if (!object) {
                stream << "null";
                return;
            }
            stream << '{';
            if (visited.count(object.get()) != 0) {
                SPDLOG_ERROR("Loop detected for {} in {}", object->getName(), holder.getName());
            } else {
                visited.insert(object.get());
                object->writeMembersAsJson(stream, 0, visited);
                visited.erase(object.get());
            }
            stream << '}';
            return;
        }
        case AnyType::Array: {
            stream << '[';
            const char* separator = "";
            for (const auto& element : value.asArray()) {
                stream << separator;
                writeValue(holder, stream, element, visited);
                separator = ",";
            }
            stream << ']';
            return;
        }
        case AnyType::Real:
            writeReal(stream, value.asReal());
            return;
        case AnyType::Int:
            writeInt(stream, value.asInt());
            return;
        case AnyType::String:
            writeString(stream, value.asString());
            return;
        case AnyType::Bool:
            stream << (value.asBool() ? "true" : "false");
            return;
        case AnyType::Undefined:
            break;
    }
    stream << "null";
}

}  // namespace

std::string Object::toJson() {
    std::ostringstream stream;
    std::unordered_set<Object*> visited{this};
    stream << '{';
    writeMembersAsJson(stream, 0, visited);
    visited.erase(this);
    stream << '}';
    return stream.str();
}

void Object::writeMembersAsJson(std::ostringstream& stream, unsigned long written,
                                std::unordered_set<Object*>& visited) {
    std::vector<std::pair<std::string, Any>> members;
    extractEntriesTo(members);
    for (auto& [memberName, value] : members) {
        if (written++ != 0) {
            stream << ',';
        }
        writeKey(stream, memberName);
        writeValueAsJson(stream, value, visited);
    }
    for (const auto& annotation : annotations) {
        if (written++ != 0) {
            stream << ',';
        }
        writeKey(stream, "." + annotation->getIdentifier().lexeme);
        if (annotation->isNumber()) {
            writeReal(stream, annotation->asReal());
        } else if (annotation->isTrue()) {
            stream << "true";
        } else if (annotation->isFalse()) {
            stream << "false";
        } else if (annotation->isString()) {
            writeString(stream, annotation->asString());
        } else {
            SPDLOG_ERROR("Unexpected annotation value in Object::writeMembersAsJson for {}", name);
            stream << "null";
        }
    }
}

void Object::writeValueAsJson(std::ostringstream& stream, Any& value, std::unordered_set<Object*>& visited) {
    writeValue(*this, stream, value, visited);
}

}  // namespace Quarn::Core
