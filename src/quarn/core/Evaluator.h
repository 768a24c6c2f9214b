#pragma once

#include <exception>
#include <memory>
#include <string>

namespace Quarn {
class ErrorReporter;
class ModelDeclaration;
class TopologicalPath;
}  // namespace Quarn

namespace Quarn::Core {

class EvaluatorContext;
class ExpressionEvaluator;
class Object;

// Turns one analysed model declaration into a tree of runtime instances. It walks the model's
// value paths in the dependency order that analysis stored on the model; for each it finds or
// creates the instance that receives the value, evaluates the value with the expression
// evaluator and stores it as a member. A member declared with a model type and no value gets a
// new instance of that model. Names, owners and the defaulted members are recorded on the way:
//
//   Robot { arm is Arm }  gives the instances "Robot" and "Robot.arm" (owned by the root).
//
// Value errors are reported by the expression evaluator and leave the member unset; evaluation
// always goes on with the next path. Nothing is thrown out of evalModel.
//
// Made per evaluation (std::make_shared), used for one evalModel and dropped: the const-model
// instances belong to its expression evaluator.
class Evaluator {
public:
    Evaluator(std::shared_ptr<EvaluatorContext> context, std::shared_ptr<ErrorReporter> reporter);
    virtual ~Evaluator();
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // The root instance of the model, named by the model's plain name; null when a target
    // instance cannot be reached or the root cannot be made.
    std::shared_ptr<Object> evalModel(const std::shared_ptr<ModelDeclaration>& model);

    // Walks the path from the root over all elements but the last `skip` ones and returns the
    // instance reached, creating and naming missing intermediate instances from their declared
    // types; null (with an error log) when an unset member on the way has no model type.
    std::shared_ptr<Object> getOrCreateTargetInstance(const std::shared_ptr<Object>& root,
                                                      const std::shared_ptr<TopologicalPath>& path,
                                                      unsigned long skip);

private:
    enum class PathOutcome { Done, TargetMissing };

    // Evaluates one value path into the tree below the root.
    PathOutcome evalPath(const std::shared_ptr<Object>& root, const std::shared_ptr<TopologicalPath>& path);
    // Reports an exception that left the evaluation of a path (30006 at its last element).
    void reportFailedPath(const TopologicalPath& path, const std::exception& exception);

    struct Reached;
    struct Targets;
    const std::string& scopeOf(const Reached& reached);

    std::shared_ptr<EvaluatorContext> evaluatorContext;
    std::shared_ptr<ErrorReporter> errorReporter;
    std::shared_ptr<ExpressionEvaluator> expressionEvaluator;
    // The instances reached by the prefixes of the paths walked so far, for the current root.
    std::unique_ptr<Targets> targets;
};

}  // namespace Quarn::Core
