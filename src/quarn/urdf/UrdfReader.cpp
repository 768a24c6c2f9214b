#include "quarn/urdf/UrdfReader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>
#include <exception>
#include <iterator>
#include <optional>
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

// The state of the expat pass: the element depth, the first fault a handler found and where the
// named elements are.
struct XmlCheck {
    XML_Parser parser = nullptr;
    int maxDepth = 0;
    int depth = 0;
    std::optional<ReadProblem> fault;
    ElementPositions* positions = nullptr;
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
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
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

// The first fault of the text as XML, if any.
std::optional<ReadProblem> checkXml(const std::string& text, int maxDepth, ElementPositions& positions) {
    XmlCheck check;
    check.maxDepth = maxDepth;
    check.positions = &positions;
    check.parser = XML_ParserCreate(nullptr);
    if (check.parser == nullptr) {
        throw std::bad_alloc();
    }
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
    ElementPositions positions;
    if (auto fault = checkXml(text, maxDepth, positions)) {
        problems_.push_back(std::move(*fault));
        return;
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
    // tells the detail before the element it gave up on), else at 1:1.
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
