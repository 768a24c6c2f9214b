/*
 * Loads Quarn models from a file or from text into a simulation and returns the assembly, the
 * model tree and the errors of both evaluation and mapping in one Result. The public load
 * functions differ in the loader and source id they hand on; the shared road then sets up a
 * context, registers bundles and plug-ins, evaluates the model and maps it. Errors in the model
 * travel as data in the Result, whereas a null simulation or a bad bundle path throws. Further
 * helpers evaluate text without a simulation, write a plug-in's document as model source and
 * adjust logging.
 */
#include "quarnkyn/QuarnKynApi.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <fmt/color.h>
#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/Plugin.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/EscapeControl.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Utils.h"
#include "quarn/urdf/UrdfPlugin.h"
#include "quarnkyn/KynCache.h"
#include "quarnkyn/KynPlugin.h"
#include "quarnkyn/KynQuarnErrorFormatter.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

namespace fs = std::filesystem;
using Quarn::Core::Api::QuarnContext;

// The source id of the mapper's errors for model text.
constexpr const char* kStringSourceId = "<unknown>";

// Holds the plug-ins that need no shape cache, so parse_and_evaluate_string can use it without
// creating one.
void register_external_plugins(QuarnContext& quarn_ctx) {
    Quarn::Core::Api::registerPlugin(std::make_shared<Quarn::Plugins::Urdf::UrdfPlugin>(), quarn_ctx);
}

// Always maps something: after a failed evaluation an empty object takes the place of the model,
// so the Result still carries an assembly and a root next to the errors.
Result mapToResult(kynSDK::Simulation* simulation, QuarnContext& context, std::shared_ptr<Quarn::Core::Object> root,
                   std::shared_ptr<KynCache> cache, const std::string& sourceId, const std::string& debug_tnc_path) {
    const bool contextHasErrors = context.hasErrors();
    if (!root && !contextHasErrors) {
        SPDLOG_CRITICAL("Evaluation failed, but without any reported errors.");
    }
    // The mapper gets a reporter of its own, separate from the context's, so the two lists can be
    // joined below without counting an error twice.
    auto reporter = std::make_shared<Quarn::ErrorReporter>();
    auto mapper = std::make_shared<QuarnToKynMapper>(simulation, sourceId, std::move(cache), debug_tnc_path, reporter);
    // A root that came with errors is discarded as well, so a partly evaluated model never reaches
    // the simulation.
    if (!root || contextHasErrors) {
        // The errors themselves are printed with their positions.
        SPDLOG_DEBUG("Errors found - ignoring input.");
        root = std::make_shared<Quarn::Core::Object>();
    }
    // The reference is held here until the Result has been built from the raw pointer; a temporary
    // could release the assembly too early.
    const kyn::ref_ptr<kynSDK::Assembly> assembly = mapper->mapObject(root);
    // A copy, with evaluation errors first and mapper errors after them, which is also the order
    // in which they are printed.
    Quarn::Errors errors = context.getErrors();
    const auto& mapperErrors = mapper->getErrorReporter()->getErrors();
    errors.insert(errors.end(), mapperErrors.begin(), mapperErrors.end());
    return Result(assembly.get(), std::move(root), std::move(errors), std::move(mapper));
}

using ModelLoader = std::function<std::shared_ptr<Quarn::Core::Object>(std::optional<std::string>, QuarnContext&)>;

// The loaders hold their argument by reference: they run within the load call.
ModelLoader fileLoader(const std::string& quarn_file) {
    return [&quarn_file](std::optional<std::string> model, QuarnContext& context) {
        return Quarn::Core::Api::loadModelFromFile(quarn_file, std::move(model), context);
    };
}

ModelLoader textLoader(const std::string& source) {
    return [&source](std::optional<std::string> model, QuarnContext& context) {
        return Quarn::Core::Api::loadModelFromString(source, std::move(model), context);
    };
}

// The load road shared by the file and the text, from the context on; prints nothing.
Result loadQuietly(kynSDK::Simulation* simulation, const ModelLoader& loadModel, const std::string& sourceId,
                   const std::vector<std::string>& bundleDirectories, const std::string& modelname,
                   const std::string& debug_tnc_path) {
    // Tested here as well as in load, because load_without_printing comes here directly.
    if (simulation == nullptr) {
        throw std::invalid_argument("No simulation to load the model into");
    }
    // The context must have its bundles and plug-ins before the model is loaded, since the model's
    // imports are resolved during the load.
    QuarnContext context(bundleDirectories);
    register_bundles(context);
    // The scene-file plug-in and the mapper share the cache, so that shapes moved there by an
    // import are found again when the model is mapped.
    auto cache = std::make_shared<KynCache>();
    register_plugins(context, cache);
    auto root = loadModel(nulloptIfEmpty(modelname), context);
    return mapToResult(simulation, context, std::move(root), cache, sourceId, debug_tnc_path);
}

// The whole road: bundle paths resolved, the load, the errors printed.
Result load(kynSDK::Simulation* simulation, const ModelLoader& loadModel, const std::string& sourceId,
            const std::string& bundle_paths, const std::string& modelname, const std::string& debug_tnc_path) {
    // Tested before the bundle paths are resolved, so a null simulation is reported even if a path
    // is bad too.
    if (simulation == nullptr) {
        throw std::invalid_argument("No simulation to load the model into");
    }
    Result result =
        loadQuietly(simulation, loadModel, sourceId, resolve_bundle_paths(bundle_paths), modelname, debug_tnc_path);
    print_errors(result.errors());
    return result;
}

}  // namespace

void print_errors(const Quarn::Errors& errors) {
    KynQuarnErrorFormatter formatter;
    // Colour codes are written only when stdout is a terminal; in a pipe or a log file they would
    // show up as stray characters.
    const bool colour = isatty(fileno(stdout)) != 0;
    for (const auto& error : errors) {
        if (!error) {
            continue;
        }
        // Control characters are escaped before the colour is added. In the other order the colour
        // codes themselves would be escaped.
        const std::string text = Quarn::Internal::escapeControl(formatter.format(*error));
        if (colour) {
            fmt::print(stdout, fmt::emphasis::bold | fmt::fg(fmt::rgb(0xFF0000)), "{}\n", text);
        } else {
            fmt::print(stdout, "{}\n", text);
        }
        // The line stands before the log line that may follow it, and before whatever the caller
        // (a Python program, say) prints next.
        std::fflush(stdout);
        Quarn::logFailureOf(*error);
    }
}

// Turns "no model name given" from an empty string into an absent value, which leaves the choice
// of model to the loader; "Car" stays "Car".
std::optional<std::string> nulloptIfEmpty(std::string text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

// Relative entries are taken from the process's current directory. The first entry that does not
// exist ends the whole call, so no partial list is returned. Order is kept and duplicates stay.
std::vector<std::string> resolve_bundle_paths(const std::string& bundle_paths) {
    std::vector<std::string> resolved;
    for (const auto& entry : Quarn::Internal::split(bundle_paths, Quarn::Internal::path_sep)) {
        // An empty entry throws here: the path library makes no empty path absolute.
        const fs::path absolute = fs::absolute(entry);
        // Tested before canonical, which would throw on a missing path with its own wording; this
        // message quotes the entry as the caller wrote it.
        if (!fs::exists(absolute)) {
            throw std::runtime_error(fmt::format("No such file or directory \"{}\" ", entry));
        }
        // Links and dot segments are resolved: with current directory /w, and no links, "a/../b"
        // becomes "/w/b".
        resolved.push_back(fs::canonical(absolute).generic_string());
    }
    return resolved;
}

Result load_quarn_file(kynSDK::Simulation* simulation, const std::string& quarn_file, const std::string& bundle_paths,
                       const std::string& modelname, const std::string& debug_tnc_path) {
    return load(simulation, fileLoader(quarn_file), quarn_file, bundle_paths, modelname, debug_tnc_path);
}

Result load_quarn_string(kynSDK::Simulation* simulation, const std::string& source, const std::string& bundle_paths,
                         const std::string& modelname, const std::string& debug_tnc_path) {
    return load(simulation, textLoader(source), kStringSourceId, bundle_paths, modelname, debug_tnc_path);
}

// The bundle directories are used as given: they do not pass through resolve_bundle_paths, so a
// missing one is not reported here. Errors are found only in the Result.
Result load_without_printing(kynSDK::Simulation* simulation, ModelInput kind, const std::string& input,
                             const std::vector<std::string>& bundle_directories, const std::string& modelname,
                             const std::string& debug_tnc_path) {
    return kind == ModelInput::File
               ? loadQuietly(simulation, fileLoader(input), input, bundle_directories, modelname, debug_tnc_path)
               : loadQuietly(simulation, textLoader(input), kStringSourceId, bundle_directories, modelname,
                             debug_tnc_path);
}

// Not a dry run: the model is loaded and mapped into the given simulation and its errors are
// printed. The answer is true when neither evaluation nor mapping reported an error; exceptions
// pass through to the caller.
bool validate_quarnfile(kynSDK::Simulation* simulation, const std::string& quarn_file, const std::string& bundle_paths,
                        const std::string& modelname, const std::string& debug_tnc_path) {
    return load_quarn_file(simulation, quarn_file, bundle_paths, modelname, debug_tnc_path).errors().empty();
}

// Stops after evaluation. The KynPlugin is not registered, so imports that depend on it do not
// work here. The root may be null, and the errors are not printed.
std::pair<std::shared_ptr<Quarn::Core::Object>, Quarn::Errors> parse_and_evaluate_string(
    const std::string& bundle_paths, const std::string& source, const std::string& modelname) {
    SPDLOG_INFO("Loading model tree from string");
    QuarnContext context(resolve_bundle_paths(bundle_paths));
    register_bundles(context);
    register_external_plugins(context);
    auto root = Quarn::Core::Api::loadModelFromString(source, nulloptIfEmpty(modelname), context);
    return {std::move(root), context.getErrors()};
}

std::string parseWithPlugin(std::shared_ptr<Quarn::Plugin> plugin, const std::string& key) {
    if (!plugin) {
        throw std::invalid_argument("No plug-in to parse \"" + key + "\" with");
    }
    // When keyShouldBeSource() is true the key is a file path and the file's contents are parsed;
    // otherwise the key itself is handed to the plug-in.
    const std::string source = plugin->keyShouldBeSource() ? Quarn::Internal::fileGetContents(key) : key;
    // The plug-in expects the import that asked for it, so one is made up, with the key in quotes
    // as a string token of the model language has it.
    auto import = Quarn::Import::create(Quarn::Token(Quarn::TokenType::String, "\"" + key + "\"", 0, 0), {}, {});
    // Whatever the plug-in reports goes here and is lost with it; the caller learns of a failed
    // parse only through the empty result.
    Quarn::ErrorReporter dropped;
    const auto document = plugin->parse(source, std::move(import), dropped);
    if (!document) {
        return "";
    }
    std::ostringstream text;
    Quarn::NodeToStringVisitor printer(text, "    ");
    document->accept(printer);
    // The plug-in may have linked the tree's nodes back to their models and document; no
    // context will release those links, so they are released here.
    document->unbind();
    // Checked only after the links are released, so both ways out leave the tree unbound. Text
    // with a name that cannot be written is withheld altogether, and each problem is logged.
    if (printer.hasProblems()) {
        for (const auto& problem : printer.getProblems()) {
            SPDLOG_ERROR("The document of \"{}\" cannot be written as model source: a name {}", key, problem.reason);
        }
        return "";
    }
    return text.str();
}

void register_bundles(QuarnContext& quarn_ctx) {
    Quarn::Bundles::registerStandardBundles(quarn_ctx.evaluatorContext().get());
}

// The mapper must be given this same cache, as loadQuietly does; with two caches the shapes an
// import stores would not be found during mapping.
void register_plugins(QuarnContext& quarn_ctx, std::shared_ptr<KynCache> cache) {
    register_external_plugins(quarn_ctx);
    Quarn::Core::Api::registerPlugin(std::make_shared<KynPlugin>(std::move(cache)), quarn_ctx);
}

// Replaces the default logger by one that keeps its name, level and flush level and differs in its
// sink, so log lines no longer mix with the errors printed to stdout. A custom pattern is not
// carried over.
void log_to_stderr() {
    const auto previous = spdlog::default_logger();
    auto logger =
        std::make_shared<spdlog::logger>(previous->name(), std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    logger->set_level(previous->level());
    logger->flush_on(previous->flush_level());
    spdlog::set_default_logger(std::move(logger));
}

void set_log_level(const std::string& log_level_name) {
    static const std::array<std::string, 7> kLevelNames = {"trace", "debug", "info", "warn", "error", "critical", "off"};
    // The check is needed because from_str answers an unknown name with "off", so a typing error
    // would silence the log without notice. The match is exact: "INFO" and "warning" are refused.
    if (std::find(kLevelNames.begin(), kLevelNames.end(), log_level_name) == kLevelNames.end()) {
        throw std::runtime_error(log_level_name + " is not a valid loglevel");
    }
    spdlog::set_level(spdlog::level::from_str(log_level_name));
}

}  // namespace QuarnKyn
