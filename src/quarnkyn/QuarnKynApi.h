#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarnkyn/Result.h"

namespace Quarn {
class Plugin;
}
namespace Quarn::Core::Api {
class QuarnContext;
}

// The road from a model to a simulation, one call each:
//
//   bundle paths resolved -> context -> standard bundles and import plug-ins registered ->
//   model parsed, analysed and evaluated -> mapped by a QuarnToKynMapper -> Result, errors printed
//
// Every load builds its own context, shape cache and mapper; nothing carries over to the next.
// Model errors (syntax, analysis, evaluation, mapping) never throw: they are in the Result and
// printed on standard output, one line each in list order (print_errors), bold red only when
// standard output is a terminal. A model file that does not exist or cannot be read is such an error (30009 in
// the Result), as is a model name the file does not declare (30008). Set-up errors and misuse
// throw (in Python: RuntimeError, ValueError): a bundle
// path that does not exist (std::runtime_error "No such file or directory \"ENTRY\" "), an empty
// bundle path entry (std::filesystem::filesystem_error), a null simulation or plug-in
// (std::invalid_argument), a log level outside the seven, and whatever the context throws for an
// unreadable file or bundle configuration.
namespace QuarnKyn {

class KynCache;

// Prints each error on standard output as one line, in list order, control bytes escaped; bold
// red only when standard output is a terminal, so that a pipe or a file gets plain lines. After
// the line of an error that stands for a caught failure, its text is logged at error level.
void print_errors(const Quarn::Errors& errors);

// Loads the model file (the named model, or its last model when `modelname` is empty) with the
// bundles that it needs into a new assembly, which the caller adds to `simulation`; the mapper's
// step listeners and materials go to the simulation directly. The mapper's errors carry
// `quarn_file` as given. When evaluation reported any error, an empty object is mapped instead.
Result load_quarn_file(kynSDK::Simulation* simulation, const std::string& quarn_file, const std::string& bundle_paths,
                       const std::string& modelname = "", const std::string& debug_tnc_path = "");
// The same for model text; the mapper's errors carry "<unknown>", the language's "<no file>".
Result load_quarn_string(kynSDK::Simulation* simulation, const std::string& source, const std::string& bundle_paths,
                         const std::string& modelname = "", const std::string& debug_tnc_path = "");
// What a load reads: the path of a model file, or model text.
enum class ModelInput { File, Text };
// The road of load_quarn_file (ModelInput::File) or load_quarn_string (ModelInput::Text) over
// bundle directories used as given, without printing the errors: for callers that show them in
// their own way (the command line). Throws as the context does for an unreadable file or bundle
// configuration, and std::invalid_argument for a null simulation.
Result load_without_printing(kynSDK::Simulation* simulation, ModelInput kind, const std::string& input,
                             const std::vector<std::string>& bundle_directories, const std::string& modelname = "",
                             const std::string& debug_tnc_path = "");
// load_quarn_file, errors printed and mapped into the simulation as by a load; true when no
// error at all was reported. The assembly is dropped again.
bool validate_quarnfile(kynSDK::Simulation* simulation, const std::string& quarn_file, const std::string& bundle_paths,
                        const std::string& modelname = "", const std::string& debug_tnc_path = "");
// Evaluates model text without mapping or printing anything (no scene-file import): the root
// object (null when nothing could be evaluated) and the context's errors.
std::pair<std::shared_ptr<Quarn::Core::Object>, Quarn::Errors> parse_and_evaluate_string(
    const std::string& bundle_paths, const std::string& source, const std::string& modelname);
// Converts a file of the plug-in's format into model source text: the plug-in gets the file's
// contents or its path (keyShouldBeSource), and the document it returns is printed. What the
// plug-in reports is dropped. "" when it returns no document, or one that cannot be printed as
// model source (each name that cannot be written is logged at error level).
std::string parseWithPlugin(std::shared_ptr<Quarn::Plugin> plugin, const std::string& key);
// Registers the natives of the eleven standard bundles on the context.
void register_bundles(Quarn::Core::Api::QuarnContext& quarn_ctx);
// Registers a new URDF import plug-in and a new scene-file plug-in holding `cache` (may be null:
// the scene's shapes then stay where they are).
void register_plugins(Quarn::Core::Api::QuarnContext& quarn_ctx, std::shared_ptr<KynCache> cache = nullptr);
// Sets the level of every logger: "trace", "debug", "info", "warn", "error", "critical" or "off",
// exactly so. Any other name throws std::runtime_error "NAME is not a valid loglevel", and the
// level stays.
void set_log_level(const std::string& log_level_name);
// Sends what every logger writes (the layer's, the mapping's, the Trelk link's) to standard error
// from now on, at the level it has, so that a program's own output on standard output stays
// apart from the log.
void log_to_stderr();

// No value for the empty text, else the text.
std::optional<std::string> nulloptIfEmpty(std::string text);
// The entries of a ":"-separated bundle path list, each made absolute and canonical ("/"
// between its elements), in list order. Throws as described above for a missing or empty entry;
// any existing file system object passes.
std::vector<std::string> resolve_bundle_paths(const std::string& bundle_paths);

}  // namespace QuarnKyn
