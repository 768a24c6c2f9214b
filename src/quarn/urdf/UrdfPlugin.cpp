// The plug-in interface of the URDF import: reading, refusals, and a conversion per text.
#include "quarn/urdf/UrdfPlugin.h"

#include <string_view>

#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/urdf/UrdfConversion.h"
#include "quarn/urdf/UrdfNames.h"
#include "quarn/urdf/UrdfReader.h"

namespace Quarn::Plugins::Urdf {

namespace {

// Why the text written for the description could not be read back: the names of the robot, of
// every link and of every joint (all are mapped, a joint of a kind not taken as a weld), and the
// file names of the meshes, in that order.
std::vector<std::string> unprintableContent(const urdf::ModelInterface& model, const std::string& robotName) {
    std::vector<std::string> reasons;
    auto checkName = [&](const char* what, const std::string& name) {
        if (auto reason = NodeToStringVisitor::unwritableReason(name); !reason.empty()) {
            reasons.push_back(std::string(what) + " name \"" + name + "\" " + std::string(reason));
        }
    };
    checkName("robot", robotName);
    for (const auto& [name, link] : model.links_) {
        checkName("link", name);
    }
    for (const auto& [name, link] : model.links_) {
        for (const auto& joint : link->child_joints) {
            checkName("joint", joint->name);
        }
        if (link->collision && link->collision->geometry &&
            link->collision->geometry->type == urdf::Geometry::MESH) {
            const auto& file = static_cast<const urdf::Mesh&>(*link->collision->geometry).filename;
            if (auto reason = unwritableStringReason(file); !reason.empty()) {
                reasons.push_back("mesh file name \"" + file + "\" of link \"" + name + "\" " + std::string(reason));
            }
        }
    }
    return reasons;
}

void reportRefusal(ErrorReporter& reporter, const std::string& sourceId, const ReadProblem& problem) {
    reporter.reportError(StringParameterError::create(ErrorCode::InvalidImportedFile, problem.line, problem.column,
                                                      sourceId, problem.reason));
}

}  // namespace

UrdfPlugin::Converted UrdfPlugin::convert(const std::string& source, const std::shared_ptr<Import>& import,
                                          ErrorReporter& reporter) const {
    // Errors about the description, the refusals here and whatever analysis finds in the
    // document later, name the imported file; without one they name "urdf".
    const std::string path = import ? import->getPath() : std::string();
    const std::string sourceId = path.empty() ? std::string("urdf") : path;
    const ReadUrdf read(source, kMaxXmlDepth);
    for (const auto& problem : read.problems()) {
        reportRefusal(reporter, sourceId, problem);
    }
    if (!read.model()) {
        return {};
    }
    const urdf::ModelInterface& model = *read.model();

    const bool named = import && !import->getTypeSegments().empty();
    const std::string robotName = named ? import->getTypeSegments().back().lexeme : model.getName();
    if (auto reasons = unprintableContent(model, robotName); !reasons.empty()) {
        for (auto& reason : reasons) {
            reportRefusal(reporter, sourceId, {1, 1, std::move(reason)});
        }
        return {};
    }

    settleInertials(*read.model());
    UrdfConversion conversion(precision_,
                              rounded_ ? UrdfConversion::Numbers::Rounded : UrdfConversion::Numbers::Exact);
    auto document = conversion.convert(model, robotName, sourceId, read.places());
    return {std::move(document), conversion.getSkippedJoints()};
}

std::shared_ptr<Document> UrdfPlugin::parse(const std::string& source, std::shared_ptr<Import> import,
                                            ErrorReporter& reporter) {
    return convert(source, import, reporter).document;
}

}  // namespace Quarn::Plugins::Urdf
