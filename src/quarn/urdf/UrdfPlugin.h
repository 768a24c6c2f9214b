#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quarn/core/Plugin.h"

namespace Quarn::Plugins::Urdf {

// Imports URDF robot descriptions (".urdf"): the text is read by urdfdom and becomes a document
// of one robot model (extending Robotics.Robots.Robot) with one member per link, one model per
// link (extending Robotics.Links.RigidLink) holding its mass properties, its first collision shape
// and the connector frames of its joints, the joints as members of the robot, and one
// Physics.KinematicLock per group of massless links welded together by fixed joints. A link
// whose inertial has mass 0 and an all-zero tensor counts as massless; a positive mass with an
// all-zero tensor on a link without geometry gets the tensor of a 1 mm sphere (a warning says so).
//
// Each joint's mate connects a connector of its parent link to its child link's `start`. The
// first joint hung on a link uses the link's `end`; each further one gets its own connector
// `end_<joint>` on that link, so a link with several children loads like a chain.
//
// The conversion only builds syntax: names and numbers are written as tokens and analysis
// resolves them against the bundles later. The names made of a link or a joint stand at the line
// and column of its element in the description (numbers and the robot's own name at line 0,
// column 0), so that errors about them point there. Only simulation content is taken: revolute,
// continuous and fixed joints. A joint of another kind is logged at error level as skipped and
// its child is welded to its parent (a fixed joint that places it as the description does, and
// the parent's lock group), with a warning naming both links; joint damping and friction are
// not taken, which one warning per robot says, naming the joints. A root link named `world` is
// held: it is listed in the robot's `kinematically_controlled`. Any other root is left to the
// model to hold (or to let fall).
//
// A text that cannot be imported is refused with error 10024 (InvalidImportedFile) reported to
// the reporter, with the imported path as source id: malformed XML at its line and column, a
// document type declaration, elements nested deeper than 64 levels, whatever urdfdom rejects or
// complains about at error level (at 1:1), and names or mesh paths that model text cannot hold.
// A refused text yields no document at all.
//
// The plug-in keeps no state of a conversion, only the precision it is given: each call of
// convert (and of parse, which calls it) reads the text and hands it to a conversion object of its
// own (UrdfConversion.h), which holds the working tables and goes with the call, and returns what
// the conversion found. Reading goes through urdfdom's process-wide console, so conversions run
// one at a time.
class UrdfPlugin : public Plugin {
public:
    // Deepest element nesting the reader accepts.
    static constexpr int kMaxXmlDepth = 64;

    // What one conversion gives: the document, or null after reporting why the text was refused;
    // and the joints it left out because their kind is not taken, each as its name and the word
    // for its kind ("PrismaticJoint"), in the order they were met.
    struct Converted {
        std::shared_ptr<Document> document;
        std::vector<std::pair<std::string, std::string>> skippedJoints;
    };

    UrdfPlugin() = default;
    ~UrdfPlugin() override = default;

    // The converted document and what it left out. The document's source id is the imported path
    // ("urdf" without one), so that analysis errors name the file. The robot model takes the last
    // type segment of `import` when it has any, else the URDF robot name.
    Converted convert(const std::string& source, const std::shared_ptr<Import>& import, ErrorReporter& reporter) const;
    // The document of convert.
    std::shared_ptr<Document> parse(const std::string& source, std::shared_ptr<Import> import,
                                     ErrorReporter& reporter) override;
    std::vector<std::string> extensions() override { return {".urdf"}; }
    // Digits after the point of the numbers that later conversions write. By default a number
    // whose fixed text would not read back exactly is written in its shortest exact form; once a
    // precision is set, numbers are rounded to it as asked.
    void setPrecision(int digits) override {
        precision_ = digits;
        rounded_ = true;
    }
    int getPrecision() const { return precision_; }
    bool keyShouldBeSource() override { return true; }

private:
    int precision_ = 10;
    bool rounded_ = false;
};

}  // namespace Quarn::Plugins::Urdf
