#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Quarn::Core {
class Object;
}

namespace Quarn::Cli {

// What writing a tree as JSON met that the JSON text cannot carry as it was.
struct JsonNotes {
    std::vector<std::string> nonFinite;    // paths of NaN and infinite numbers, written null
    std::vector<std::string> invalidText;  // paths of keys and strings that were not UTF-8
};

// The object tree as one line of JSON, in the layout of Object::toJson (members in the order of
// extractEntriesTo, then the annotations as ".name" keys, an object met again further down its
// own path written {}), but exact: every number is written in the shortest form that reads back
// to the same double, and text is valid UTF-8 JSON (escaped per RFC 8259, each byte that is not
// part of a well-formed UTF-8 sequence replaced by U+FFFD). What had to change is noted with the
// dotted path where it stands ("arm.mass", "wheels[1].radius", "arm..unit" for an annotation).
std::string exactJson(Core::Object& root, JsonNotes& notes);

}  // namespace Quarn::Cli
