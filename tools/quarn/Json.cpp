/*
 * Turns an object tree into one line of JSON by recursive descent and notes each place where the
 * text had to differ from the data. Members, array elements and annotations all append to one
 * output string. A path string grows and shrinks with the recursion, so that a note can say where
 * the writer stands at that moment. A set of the objects now being written stops cycles.
 */
#include "Json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <spdlog/spdlog.h>

#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "quarn/lang/Annotation.h"

namespace Quarn::Cli {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when there is none.
size_t sequenceLength(std::string_view text) {
    // Plain char may be signed, and a negative value would fail the range checks below. The text
    // must not be empty, as byte 0 is read at once.
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char first = byte(0);
    if (first < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        // Only the second byte has a narrowed range. The bytes ED A0 80 would encode the surrogate
        // U+D800: ED lowers the upper bound to 0x9F, A0 exceeds it, and the result is 0.
        length = 3;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is compared first, so that a sequence cut off by the end of the text is refused
    // before its missing bytes are read.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t index = 2; index < length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Serves for one tree: write() moves the output away and leaves the root in the visited set. The
// notes are held by reference and must outlive the writer.
class Writer {
public:
    explicit Writer(JsonNotes& notes) : notes_(notes) {}

    std::string write(Core::Object& root) {
        // The root is entered here because writeValue, which enters the other objects, never sees
        // it; a descendant that refers back to the root is thus written as {}.
        visited_.insert(&root);
        out_ += '{';
        writeMembers(root);
        out_ += '}';
        return std::move(out_);
    }

private:
    void writeString(std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        bool valid = true;
        out_ += '"';
        for (size_t at = 0; at < text.size();) {
            const char c = text[at];
            const size_t length = sequenceLength(text.substr(at));
            if (length == 0) {
                out_ += "\xEF\xBF\xBD";  // U+FFFD
                valid = false;
                // Skips a single byte and tries again, so a refused three-byte sequence such as ED
                // A0 80 yields three replacement characters.
                ++at;
                continue;
            }
            if (length > 1) {
                out_.append(text.substr(at, length));
            } else if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (c == '\n') {
                out_ += "\\n";
            } else if (c == '\t') {
                out_ += "\\t";
            } else if (c == '\r') {
                out_ += "\\r";
            } else if (static_cast<unsigned char>(c) < 0x20) {
                out_ += "\\u00";
                out_ += kHex[static_cast<unsigned char>(c) >> 4];
                out_ += kHex[static_cast<unsigned char>(c) & 0xf];
            } else {
                out_ += c;
            }
            at += length;
        }
        out_ += '"';
        if (!valid) {
            // Noted once per string, however many bytes were replaced.
            notes_.invalidText.push_back(path_);
        }
    }

    void writeReal(double value) {
        // JSON has no NaN or infinity.
        if (!std::isfinite(value)) {
            notes_.nonFinite.push_back(path_);
            out_ += "null";
            return;
        }
        // The shortest form of a double takes at most 24 characters, so the conversion cannot run
        // out of room.
        std::array<char, 32> text{};
        const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
        out_.append(text.data(), result.ptr);
    }

    // Writes `"key":` and runs `value` with the key appended to the path.
    template <typename Value>
    void member(const std::string& key, const char* separator, Value value) {
        const size_t length = path_.size();
        path_ += (path_.empty() ? "" : separator) + key;
        // The path already ends in the key here, so a key with invalid text is noted under its own
        // path.
        writeString(key);
        out_ += ':';
        value();
        // Cutting back to the saved length restores the parent's path for the next sibling.
        path_.resize(length);
    }

    void writeMembers(Core::Object& object) {
        std::vector<std::pair<std::string, Core::Any>> members;
        object.extractEntriesTo(members);
        // Shared by both loops: the first annotation gets a comma only if a member came before it.
        const char* comma = "";
        for (const auto& entry : members) {
            out_ += comma;
            comma = ",";
            member(entry.first, ".", [&] { writeValue(entry.second); });
        }
        for (const auto& annotation : object.getAnnotations()) {
            out_ += comma;
            comma = ",";
            // The key of annotation u is ".u"; its path gets "." before it, as Object::getNumber reads it.
            member("." + std::string(annotation->getIdentifier().lexeme), ".", [&] {
                if (annotation->isNumber()) {
                    writeReal(annotation->asReal());
                } else if (annotation->isTrue()) {
                    out_ += "true";
                } else if (annotation->isFalse()) {
                    out_ += "false";
                } else if (annotation->isString()) {
                    writeString(annotation->asString());
                } else {
                    out_ += "null";
                }
            });
        }
    }

    void writeValue(const Core::Any& value) {
        switch (value.getType()) {
            case Core::AnyType::Object: {
                auto object = value.asObject();
                if (!object) {
                    out_ += "null";
                    return;
                }
                out_ += '{';
                if (visited_.insert(object.get()).second) {
                    writeMembers(*object);
                    // Leaving the object takes it out of the set again, so one that two siblings
                    // share is written in full both times; only an object inside itself becomes
                    // {}.
                    visited_.erase(object.get());
                } else {
                    SPDLOG_ERROR("Loop detected for {} at {}", object->getName(), path_);
                }
                out_ += '}';
                return;
            }
            case Core::AnyType::Array: {
                out_ += '[';
                const auto& elements = value.asArray();
                for (size_t index = 0; index < elements.size(); ++index) {
                    out_ += index == 0 ? "" : ",";
                    const size_t length = path_.size();
                    // The index joins the path without a dot, so member radius of element 1 in
                    // wheels is at wheels[1].radius.
                    path_ += "[" + std::to_string(index) + "]";
                    writeValue(elements[index]);
                    path_.resize(length);
                }
                out_ += ']';
                return;
            }
            case Core::AnyType::Real:
                writeReal(value.asReal());
                return;
            case Core::AnyType::Int:
                // Integers skip writeReal, so no digits are lost in a conversion to double.
                out_ += std::to_string(value.asInt());
                return;
            case Core::AnyType::String:
                writeString(value.asString());
                return;
            case Core::AnyType::Bool:
                out_ += value.asBool() ? "true" : "false";
                return;
            case Core::AnyType::Undefined:
                break;
        }
        out_ += "null";
    }

    JsonNotes& notes_;
    std::string out_;
    std::string path_;
    std::unordered_set<Core::Object*> visited_;
};

}  // namespace

std::string exactJson(Core::Object& root, JsonNotes& notes) {
    return Writer(notes).write(root);
}

}  // namespace Quarn::Cli
