#include "quarn/urdf/UrdfReader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <exception>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <console_bridge/console.h>
#include <expat.h>
#include <spdlog/spdlog.h>
#include <urdf_parser/urdf_parser.h>

namespace Quarn::Plugins::Urdf {
namespace {

// Where named elements start: (element, name attribute) -> the first such element's position,
// and the name alone -> the first element of any kind with that name.
struct ElementPositions {
    std::map<std::pair<std::string, std::string>, ReadProblem> byKindAndName;
    std::map<std::string, ReadProblem> byName;
};

// The state of the expat pass: the element depth, the first fault a handler found and, when asked
// for, where the named elements are.
struct XmlCheck {
    XML_Parser parser = nullptr;
    int maxDepth = 0;
    int depth = 0;
    std::optional<ReadProblem> fault;
    ElementPositions* positions = nullptr;
    std::vector<ElementPlace>* places = nullptr;
};

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The position of the element a message of urdfdom names, if it names one: a "[NAME]" of the
// message that is the name of an element, preferring one of the kind the word before it names
// ("Link [a]", "joint [j]").
std::optional<ReadProblem> elementNamedIn(const std::string& message, const ElementPositions& positions) {
    for (size_t open = message.find('['); open != std::string::npos; open = message.find('[', open + 1)) {
        const size_t close = message.find(']', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string name = message.substr(open + 1, close - open - 1);
        size_t wordEnd = open;
        while (wordEnd > 0 && message[wordEnd - 1] == ' ') {
            --wordEnd;
        }
        size_t wordStart = wordEnd;
        while (wordStart > 0 && std::isalpha(static_cast<unsigned char>(message[wordStart - 1]))) {
            --wordStart;
        }
        const std::string kind = lowerCase(message.substr(wordStart, wordEnd - wordStart));
        if (auto found = positions.byKindAndName.find({kind, name}); found != positions.byKindAndName.end()) {
            return found->second;
        }
        if (auto found = positions.byName.find(name); found != positions.byName.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// Records a fault at the parser's current position (the start of the event) and stops the pass.
void stopAt(XmlCheck& check, std::string reason) {
    check.fault = ReadProblem{static_cast<size_t>(XML_GetCurrentLineNumber(check.parser)),
                              static_cast<size_t>(XML_GetCurrentColumnNumber(check.parser)) + 1, std::move(reason)};
    XML_StopParser(check.parser, XML_FALSE);
}

// urdfdom's report of a joint type it does not know hands a string object to its printf-style
// logger, which crashes; such a joint is refused here, before urdfdom reads the text.
bool knownJointType(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"revolute", "continuous", "prismatic", "fixed", "floating", "planar"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// urdfdom reports a number it cannot read with a message that holds the attribute's text as its
// printf format, so a "%n" there writes through a stray pointer. Attributes other than these
// texts hold numbers, in which '%' never stands: such a value is refused before urdfdom reads it.
bool textAttribute(std::string_view attribute) {
    static constexpr std::string_view kTexts[] = {"name", "link", "joint", "filename", "type", "version"};
    return std::find(std::begin(kTexts), std::end(kTexts), attribute) != std::end(kTexts);
}

void XMLCALL onStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& check = *static_cast<XmlCheck*>(data);
    if (++check.depth > check.maxDepth) {
        stopAt(check, "elements nested deeper than " + std::to_string(check.maxDepth) + " levels");
        return;
    }
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
        if (!textAttribute(attribute[0]) && std::string_view(attribute[1]).find('%') != std::string_view::npos) {
            stopAt(check, std::string("attribute ") + attribute[0] + " of <" + name + "> holds a '%', which no number does");
            return;
        }
    }
    for (const XML_Char** attribute = attributes; check.positions != nullptr && attribute[0] != nullptr;
         attribute += 2) {
        if (std::string_view(attribute[0]) == "name") {
            const ReadProblem at{static_cast<size_t>(XML_GetCurrentLineNumber(check.parser)),
                                 static_cast<size_t>(XML_GetCurrentColumnNumber(check.parser)) + 1, {}};
            check.positions->byKindAndName.emplace(std::make_pair(lowerCase(name), std::string(attribute[1])), at);
            // The robot's own name is no element a message of urdfdom is about.
            if (std::string_view(name) != "robot") {
                check.positions->byName.emplace(attribute[1], at);
            }
        }
    }
    if (check.depth == 2 && check.places != nullptr &&
        (std::string_view(name) == "link" || std::string_view(name) == "joint")) {
        for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
            if (std::string_view(attribute[0]) == "name") {
                check.places->push_back({std::string_view(name) == "joint", attribute[1],
                                         static_cast<size_t>(XML_GetCurrentLineNumber(check.parser)),
                                         static_cast<size_t>(XML_GetCurrentColumnNumber(check.parser)) + 1});
                break;
            }
        }
    }
    if (check.depth != 2 || std::string_view(name) != "joint") {
        return;
    }
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
        if (std::string_view(attribute[0]) == "type" && !knownJointType(attribute[1])) {
            stopAt(check, std::string("joint type \"") + attribute[1] +
                              "\" is not one of revolute, continuous, prismatic, fixed, floating, planar");
            return;
        }
    }
}

void XMLCALL onEndElement(void* data, const XML_Char* /*name*/) {
    --static_cast<XmlCheck*>(data)->depth;
}

void XMLCALL onStartDoctype(void* data, const XML_Char* /*name*/, const XML_Char* /*systemId*/,
                            const XML_Char* /*publicId*/, int /*hasInternalSubset*/) {
    stopAt(*static_cast<XmlCheck*>(data), "a document type declaration is not accepted");
}

// The salt of expat's hash tables (which a text could otherwise fill with names of one hash):
// drawn once per process, where expat would draw one per parser with a system call that costs as
// much as reading a small description.
unsigned long hashSalt() {
    static const unsigned long salt = [] {
        std::random_device device;
        unsigned long drawn = 0;
        while (drawn == 0) {
            drawn = (static_cast<unsigned long>(device()) << 32) ^ device();
        }
        return drawn;
    }();
    return salt;
}

// The first fault of the text as XML, if any; with `positions`, records where the named elements
// start.
std::optional<ReadProblem> checkXml(const std::string& text, int maxDepth, ElementPositions* positions,
                                    std::vector<ElementPlace>* places = nullptr) {
    XmlCheck check;
    check.maxDepth = maxDepth;
    check.positions = positions;
    check.places = places;
    check.parser = XML_ParserCreate(nullptr);
    if (check.parser == nullptr) {
        throw std::bad_alloc();
    }
    XML_SetHashSalt(check.parser, hashSalt());
    XML_SetUserData(check.parser, &check);
    XML_SetElementHandler(check.parser, onStartElement, onEndElement);
    XML_SetStartDoctypeDeclHandler(check.parser, onStartDoctype);
    // XML_Parse takes an int length: feed long texts in pieces.
    constexpr size_t kPiece = size_t{1} << 30;
    size_t offset = 0;
    XML_Status status = XML_STATUS_OK;
    do {
        const size_t length = std::min(kPiece, text.size() - offset);
        const bool last = offset + length == text.size();
        status = XML_Parse(check.parser, text.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
        offset += length;
    } while (status == XML_STATUS_OK && offset < text.size());
    if (status != XML_STATUS_OK && !check.fault) {
        check.fault = ReadProblem{static_cast<size_t>(XML_GetCurrentLineNumber(check.parser)),
                                  static_cast<size_t>(XML_GetCurrentColumnNumber(check.parser)) + 1,
                                  XML_ErrorString(XML_GetErrorCode(check.parser))};
    }
    XML_ParserFree(check.parser);
    return check.fault;
}

// --- the plain text that needs no expat pass ---
//
// Most descriptions are plain: ASCII markup of elements, quoted attributes and comments. For such
// a text a scan far cheaper than expat's can tell that expat would find nothing to refuse: it
// follows a strict part of XML (no references, no CDATA section, no document type declaration,
// no processing instruction but a leading XML declaration of version 1.0 in UTF-8, no byte
// outside printable ASCII and blanks, no '%') and checks what expat's pass checks (matching end
// tags, nesting depth, the joint types). Whatever it does not follow it leaves to expat.

// ASCII letters only: the scan refuses every other byte before it reads names.
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the start tag's attributes (or the XML declaration's) from `at` to its end: `>` or `/>`
// (`?>` for a declaration). Each attribute value is given to `take(name, value)`, which may
// refuse it. Sets `at` past the end and `empty` for `/>`.
template <typename Take>
bool readAttributes(std::string_view text, size_t& at, bool declaration, bool& empty, Take take) {
    std::string_view names[16];
    size_t count = 0;
    for (;;) {
        const size_t before = at;
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
        if (at >= text.size()) {
            return false;
        }
        const char c = text[at];
        if (declaration ? text.compare(at, 2, "?>") == 0 : c == '>') {
            at += declaration ? 2 : 1;
            empty = false;
            return true;
        }
        if (!declaration && text.compare(at, 2, "/>") == 0) {
            at += 2;
            empty = true;
            return true;
        }
        // Attributes stand apart from the name and from each other.
        if (at == before || !isNameStart(c)) {
            return false;
        }
        const size_t nameStart = at;
        while (at < text.size() && isNameChar(text[at])) {
            ++at;
        }
        const std::string_view name = text.substr(nameStart, at - nameStart);
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
        if (at >= text.size() || text[at] != '=') {
            return false;
        }
        ++at;
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
            return false;
        }
        const size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view value = text.substr(at + 1, close - at - 1);
        if (value.find('<') != std::string_view::npos || count == std::size(names) ||
            std::find(names, names + count, name) != names + count || !take(name, value)) {
            return false;
        }
        names[count++] = name;
        at = close + 1;
    }
}

// Sets the line and column of each place from the byte offset of its element held in `line`
// (the offsets come in text order).
void placeAtLines(std::string_view text, std::vector<ElementPlace>& places) {
    size_t line = 1;
    size_t lineStart = 0;
    size_t counted = 0;
    for (auto& place : places) {
        const size_t offset = place.line;
        for (size_t at = text.find('\n', counted); at != std::string_view::npos && at < offset;
             at = text.find('\n', at + 1)) {
            ++line;
            lineStart = at + 1;
        }
        counted = offset;
        place.line = line;
        place.column = offset - lineStart + 1;
    }
}

// True when expat's pass over `text` would find nothing to refuse, for a text that the scan can
// follow; false when it cannot tell (or there is something to refuse), which leaves it to expat.
// Records the robot's link and joint elements into `places` on the way (complete only when true).
bool plainAndSound(std::string_view text, int maxDepth, std::vector<ElementPlace>& places) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x7F || (byte < 0x20 && !isBlank(c)) || c == '%' || c == '&') {
            return false;
        }
    }
    if (text.find("]]>") != std::string_view::npos) {
        return false;
    }
    std::vector<std::string_view> open;
    bool rootSeen = false;
    size_t at = 0;
    if (text.starts_with("<?xml")) {
        // version="1.0" first, then at most encoding="UTF-8" and standalone, in this order.
        at = 5;
        bool empty = false;
        size_t next = 0;
        const bool read = readAttributes(text, at, true, empty, [&](std::string_view name, std::string_view value) {
            static constexpr std::string_view kNames[] = {"version", "encoding", "standalone"};
            const size_t index = static_cast<size_t>(std::find(std::begin(kNames), std::end(kNames), name) - kNames);
            if (index == std::size(kNames) || index < next || (next == 0 && index != 0)) {
                return false;
            }
            next = index + 1;
            return (index == 0 && value == "1.0") || (index == 1 && (value == "UTF-8" || value == "utf-8")) ||
                   (index == 2 && (value == "yes" || value == "no"));
        });
        if (!read || next == 0) {
            return false;
        }
    }
    while (at < text.size()) {
        const size_t tag = text.find('<', at);
        const std::string_view between = text.substr(at, (tag == std::string_view::npos ? text.size() : tag) - at);
        // Outside the root element only blanks stand between tags.
        if (open.empty() && between.find_first_not_of(" \t\n\r") != std::string_view::npos) {
            return false;
        }
        if (tag == std::string_view::npos) {
            break;
        }
        at = tag + 1;
        if (text.compare(tag, 4, "<!--") == 0) {
            const size_t end = text.find("--", tag + 4);
            if (end == std::string_view::npos || text.compare(end, 3, "-->") != 0 ||
                text.substr(tag + 4, end - tag - 4).find('<') != std::string_view::npos) {
                return false;
            }
            at = end + 3;
        } else if (at < text.size() && text[at] == '/') {
            const size_t nameStart = at + 1;
            size_t end = nameStart;
            while (end < text.size() && isNameChar(text[end])) {
                ++end;
            }
            if (open.empty() || text.substr(nameStart, end - nameStart) != open.back()) {
                return false;
            }
            while (end < text.size() && isBlank(text[end])) {
                ++end;
            }
            if (end >= text.size() || text[end] != '>') {
                return false;
            }
            open.pop_back();
            at = end + 1;
        } else if (at < text.size() && isNameStart(text[at])) {
            if (open.empty() && rootSeen) {
                return false;
            }
            rootSeen = true;
            const size_t nameStart = at;
            while (at < text.size() && isNameChar(text[at])) {
                ++at;
            }
            const std::string_view name = text.substr(nameStart, at - nameStart);
            const size_t depth = open.size() + 1;
            if (depth > static_cast<size_t>(maxDepth)) {
                return false;
            }
            const bool joint = depth == 2 && name == "joint";
            const bool placed = joint || (depth == 2 && name == "link");
            bool empty = false;
            if (!readAttributes(text, at, false, empty, [&](std::string_view attribute, std::string_view value) {
                    if (placed && attribute == "name") {
                        // The offset stands in the line until placeAtLines turns it into one.
                        places.push_back({joint, std::string(value), tag, 1});
                    }
                    return !joint || attribute != "type" || knownJointType(value);
                })) {
                return false;
            }
            if (!empty) {
                open.push_back(name);
            }
        } else {
            return false;
        }
    }
    return rootSeen && open.empty();
}

// Takes over urdfdom's console output while it lives: error-level messages are kept, the others
// go to the log. Restores the previous handler and level on destruction.
class CapturedConsole : public console_bridge::OutputHandler {
public:
    CapturedConsole()
        : previousHandler_(console_bridge::getOutputHandler()), previousLevel_(console_bridge::getLogLevel()) {
        console_bridge::useOutputHandler(this);
        console_bridge::setLogLevel(console_bridge::CONSOLE_BRIDGE_LOG_WARN);
    }
    ~CapturedConsole() override {
        console_bridge::useOutputHandler(previousHandler_);
        console_bridge::setLogLevel(previousLevel_);
    }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    void log(const std::string& text, console_bridge::LogLevel level, const char* /*filename*/,
             int /*line*/) override {
        std::string message = text;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
        if (level >= console_bridge::CONSOLE_BRIDGE_LOG_ERROR) {
            errors_.push_back(std::move(message));
        } else if (level == console_bridge::CONSOLE_BRIDGE_LOG_WARN) {
            SPDLOG_WARN("urdfdom: {}", message);
        } else {
            SPDLOG_DEBUG("urdfdom: {}", message);
        }
    }

    const std::vector<std::string>& errors() const { return errors_; }

private:
    console_bridge::OutputHandler* previousHandler_;
    console_bridge::LogLevel previousLevel_;
    std::vector<std::string> errors_;
};

}  // namespace

ReadUrdf::ReadUrdf(const std::string& text, int maxDepth) {
    // A plain text goes to urdfdom without expat's pass (which would find nothing); any other
    // text is checked by it first.
    const bool checked = !plainAndSound(text, maxDepth, places_);
    if (checked) {
        places_.clear();
        if (auto fault = checkXml(text, maxDepth, nullptr, &places_)) {
            problems_.push_back(std::move(*fault));
            return;
        }
    }
    if (!checked) {
        placeAtLines(text, places_);
    }
    urdf::ModelInterfaceSharedPtr model;
    std::vector<std::string> errors;
    {
        CapturedConsole console;
        try {
            model = urdf::parseURDF(text);
        } catch (const std::exception& error) {
            model.reset();
            problems_.push_back({1, 1, error.what()});
        }
        errors = console.errors();
    }
    // urdfdom gives no positions; a message that names an element ("... for Link [a]") is put
    // where that element starts, and one that names none where the next one that does is (it
    // tells the detail before the element it gave up on), else at 1:1. Where the elements start
    // is looked up only then, in a second pass over the text, which the first one found sound.
    ElementPositions positions;
    if (!errors.empty() || (!model && !checked)) {
        // A fault of the text as XML comes first, as it would have stopped the read before
        // urdfdom (only a text the scan let through unchecked could have one).
        if (auto fault = checkXml(text, maxDepth, &positions); fault && !checked) {
            if (model) {
                releaseLinkTree(*model);
            }
            problems_.assign(1, std::move(*fault));
            return;
        }
    }
    std::optional<ReadProblem> next;
    std::vector<ReadProblem> located(errors.size());
    for (size_t index = errors.size(); index-- > 0;) {
        if (auto at = elementNamedIn(errors[index], positions)) {
            next = at;
        }
        located[index] = next ? ReadProblem{next->line, next->column, std::move(errors[index])}
                              : ReadProblem{1, 1, std::move(errors[index])};
    }
    for (auto& problem : located) {
        problems_.push_back(std::move(problem));
    }
    if (!model && problems_.empty()) {
        problems_.push_back({1, 1, "not a URDF robot description"});
    }
    if (!problems_.empty()) {
        if (model) {
            releaseLinkTree(*model);
        }
        return;
    }
    model_ = std::move(model);
}

ReadUrdf::~ReadUrdf() {
    if (model_) {
        releaseLinkTree(*model_);
    }
}

void releaseLinkTree(urdf::ModelInterface& model) {
    for (auto& [name, link] : model.links_) {
        link->parent_joint.reset();
        link->child_joints.clear();
        link->child_links.clear();
    }
}

}  // namespace Quarn::Plugins::Urdf
