// quarn import FILE [--as NAME.NAME...]: converts a foreign file (a URDF robot description) with
// the import plug-in for its extension, as a model's `import "FILE" as NAME.NAME...` would, and
// prints the errors (one formatted line each, in report order), then the converted document as
// model source. The last segment of --as names the imported model.
//
// Exits with 1 when an error was reported, 2 on a usage error, a file that is not a readable
// regular file, or an extension without plug-in.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Input.h"
#include "Output.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Utils.h"
#include "quarn/urdf/UrdfPlugin.h"

namespace Quarn::Cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: quarn import FILE [--as NAME.NAME...]";

// The plug-ins of the command, one per format.
std::vector<std::shared_ptr<Plugin>> importPlugins() {
    return {std::make_shared<Plugins::Urdf::UrdfPlugin>()};
}

std::shared_ptr<Plugin> pluginFor(const std::string& extension) {
    for (auto& plugin : importPlugins()) {
        for (const auto& handled : plugin->extensions()) {
            if (handled == extension) {
                return plugin;
            }
        }
    }
    return nullptr;
}

// The type segments of --as; empty with an error text when a segment is empty.
std::optional<std::vector<Token>> typeSegments(const std::string& dotted) {
    std::vector<Token> segments;
    for (const auto& segment : Internal::split(dotted, ".")) {
        if (segment.empty() || !NodeToStringVisitor::unwritableReason(segment).empty()) {
            return std::nullopt;
        }
        segments.emplace_back(TokenType::Identifier, segment, 0, 0);
    }
    return segments;
}

// One line on standard error naming the joints the conversion left out, when there are any:
// "quarn: 2 joints skipped: a (PrismaticJoint), b (FloatingJoint)".
void printSkippedJoints(const std::vector<std::pair<std::string, std::string>>& skipped) {
    if (skipped.empty()) {
        return;
    }
    std::string line = "quarn: " + std::to_string(skipped.size()) + (skipped.size() == 1 ? " joint" : " joints") +
                       " skipped:";
    const char* separator = " ";
    for (const auto& [name, kind] : skipped) {
        line += separator + name + " (" + kind + ")";
        separator = ", ";
    }
    std::cerr << escapeControl(line) << '\n';
}

int runImport(const std::vector<std::string>& args) {
    std::optional<std::string> file;
    std::vector<Token> segments;
    for (size_t next = 0; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "--as") {
            if (next + 1 >= args.size()) {
                return usageError(std::string("--as needs a value (") + kUsage + ")");
            }
            auto parsed = typeSegments(args[++next]);
            if (!parsed) {
                return usageError("--as needs names separated by \".\", got \"" + escapeControl(args[next]) + "\" (" +
                                  kUsage + ")");
            }
            segments = std::move(*parsed);
        } else if (arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + arg + " (" + kUsage + ")");
        } else if (file) {
            return usageError("import takes one FILE, got \"" + *file + "\" and \"" + arg + "\"");
        } else {
            file = arg;
        }
    }
    if (!file) {
        return usageError(std::string("import needs a FILE argument (") + kUsage + ")");
    }
    const std::string extension = fs::path(*file).extension().string();
    auto plugin = pluginFor(extension);
    if (!plugin) {
        return usageError("no import plug-in for the extension \"" + escapeControl(extension) + "\" of " +
                          escapeControl(*file));
    }
    // Only regular files, read with the same cap as every input: a pipe or a device would block
    // or never end.
    const auto text = readInputFile(*file);
    if (!text) {
        return kExitUsage;
    }
    const std::string key = plugin->keyShouldBeSource() ? *text : *file;
    auto import = Import::create(Token(TokenType::String, "\"" + *file + "\"", 0, 0), std::move(segments), {});
    ErrorReporter reporter;
    // The URDF plug-in also says which joints its conversion left out.
    Plugins::Urdf::UrdfPlugin::Converted converted;
    if (auto urdf = std::dynamic_pointer_cast<Plugins::Urdf::UrdfPlugin>(plugin)) {
        converted = urdf->convert(key, import, reporter);
    } else {
        converted.document = plugin->parse(key, import, reporter);
    }
    const auto& document = converted.document;
    printErrors(reporter, std::cerr);
    bool failed = reporter.getErrorCount() > 0;
    if (document) {
        NodeToStringVisitor printer;
        document->accept(printer);
        writeSource(printer.getString(), std::cout);
        for (const auto& problem : printer.getProblems()) {
            std::cerr << "quarn: name not printed: " << problem.reason << '\n';
        }
        failed = failed || printer.hasProblems();
        document->unbind();
        printSkippedJoints(converted.skippedJoints);
    }
    return failed ? kExitModelErrors : kExitOk;
}

const bool registered = registerCommand(
    {"import", "FILE [--as NAME.NAME...]",
     "convert a robot description (.urdf) as a model import would and print it as model source", runImport,
     "  FILE               the robot description (.urdf)\n"
     "  --as NAME.NAME...  as `import \"FILE\" as NAME.NAME...` in a model: the last name is the\n"
     "                     name of the robot's model (default: the robot name of the file), the\n"
     "                     names before it the namespace the model would be imported into\n"
     "Errors go to standard error; joints of a kind that is not taken (prismatic, planar,\n"
     "floating) are logged and named in one line at the end.\n"});

}  // namespace
}  // namespace Quarn::Cli
