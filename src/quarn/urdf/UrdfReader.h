#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <urdf_model/model.h>
#include <urdf_world/types.h>

namespace Quarn::Plugins::Urdf {

// Why a text was not read, with its position in the text (line and column from 1).
struct ReadProblem {
    size_t line = 1;
    size_t column = 1;
    std::string reason;
    bool operator==(const ReadProblem&) const = default;
};

// Where a link or joint element of the robot (a child of <robot>) starts: line and column from 1.
struct ElementPlace {
    bool joint = false;
    std::string name;
    size_t line = 1;
    size_t column = 1;
};

// A URDF text read by urdfdom. The model is set only when there are no problems.
//
// urdfdom links its links to each other by shared pointers (a link owns its child links), so a
// joint cycle beside the root's tree would keep those links alive forever; the destructor takes
// the link tree apart, so keep the result alive as long as its links are used.
class ReadUrdf {
public:
    // Reads `text` with urdfdom. The text must be well-formed XML without a document type
    // declaration, with elements nested at most `maxDepth` deep (urdfdom's own XML reader
    // recurses), no '%' in a number attribute and only joint types urdfdom knows (it crashes
    // reporting others); a fault is refused at its position and urdfdom never sees the text.
    // A plain text, which a scan allocating nothing finds to be all of these, goes to urdfdom
    // directly; any other is checked by an expat pass first, and so is a plain one that urdfdom
    // refuses (a fault of the text as XML comes first, as if checked before). Everything urdfdom
    // logs is caught: its error-level messages become problems even when it returns a model, at
    // the element the message names (or the next message names), else at 1:1 (where the
    // elements are is found by an expat pass, made only for such messages); warnings go to the
    // log at warn level, the rest at debug level.
    ReadUrdf(const std::string& text, int maxDepth);
    ~ReadUrdf();
    ReadUrdf(const ReadUrdf&) = delete;
    ReadUrdf& operator=(const ReadUrdf&) = delete;

    const urdf::ModelInterfaceSharedPtr& model() const { return model_; }
    const std::vector<ReadProblem>& problems() const { return problems_; }
    // Where the robot's link and joint elements start, in text order (found on the way by the
    // pass that checks the text, whichever it is), so that what is made of them can point there.
    const std::vector<ElementPlace>& places() const { return places_; }

private:
    std::vector<ElementPlace> places_;
    urdf::ModelInterfaceSharedPtr model_;
    std::vector<ReadProblem> problems_;
};

// Clears every link's parent joint, child joints and child links, so that no link keeps another
// alive.
void releaseLinkTree(urdf::ModelInterface& model);

}  // namespace Quarn::Plugins::Urdf
