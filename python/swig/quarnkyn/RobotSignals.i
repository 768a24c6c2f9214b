// The robots of an evaluated scene as a controller sees them: each with its short name, its input
// and its output (model objects, None where the robot has none), the kinds of its controls as the
// protocol's value type numbers, and the short-name rule itself.

%{
#include <initializer_list>
#include <stdexcept>

#include "bundles/Robotics/Signals/RobotInput.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "quarnkyn/trelk/RobotSignals.h"

namespace QuarnKyn::Python {
namespace {

// The robot input of a model object: None is an input without controls; any other object that
// is no robot input is refused.
std::shared_ptr<Quarn::Robotics::Signals::RobotInput> robotInput(const std::shared_ptr<Quarn::Core::Object>& object) {
    auto input = std::dynamic_pointer_cast<Quarn::Robotics::Signals::RobotInput>(object);
    if (object && !input) {
        throw std::invalid_argument(object->getName() + " is not a robot input");
    }
    return input;
}

// A tuple of the items, each converted, or null with a Python error set.
PyObject* tupleOf(std::initializer_list<PyObject*> items) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    Py_ssize_t i = 0;
    bool failed = tuple == nullptr;
    for (PyObject* item : items) {
        if (item == nullptr || failed) {
            failed = true;
            Py_XDECREF(item);
            continue;
        }
        PyTuple_SET_ITEM(tuple, i++, item);
    }
    if (failed) {
        Py_XDECREF(tuple);
        return nullptr;
    }
    return tuple;
}

}  // namespace

// The controls of a robot input: its control names and their value kinds.
inline std::pair<std::vector<std::string>, std::vector<trelk::ValueType>> robotControls(
    const std::shared_ptr<Quarn::Core::Object>& input) {
    return QuarnKyn::get_inputs(robotInput(input));
}

}  // namespace QuarnKyn::Python
%}

// Entries of the robot lists as tuples: (robot_name, input) and (robot_name, input, output).
%typemap(out) std::vector<QuarnKyn::RobotAndInput> {
    $result = Quarn::Python::valuesToPython(static_cast<const std::vector<QuarnKyn::RobotAndInput>&>($1),
        [](const QuarnKyn::RobotAndInput& entry) {
            return QuarnKyn::Python::tupleOf({Quarn::Python::stringToPython(entry.robot_name),
                                              Quarn::Python::objectToPython(entry.input)});
        });
    if ($result == nullptr) {
        SWIG_fail;
    }
}
%typemap(out) std::vector<QuarnKyn::RobotAndInputOutput> {
    $result = Quarn::Python::valuesToPython(static_cast<const std::vector<QuarnKyn::RobotAndInputOutput>&>($1),
        [](const QuarnKyn::RobotAndInputOutput& entry) {
            return QuarnKyn::Python::tupleOf({Quarn::Python::stringToPython(entry.robot_name),
                                              Quarn::Python::objectToPython(entry.input),
                                              Quarn::Python::objectToPython(entry.output)});
        });
    if ($result == nullptr) {
        SWIG_fail;
    }
}
// The controls as a tuple of two lists: the names, and the value kinds as numbers.
%typemap(out) std::pair<std::vector<std::string>, std::vector<trelk::ValueType>> {
    const auto& controls = static_cast<const std::pair<std::vector<std::string>, std::vector<trelk::ValueType>>&>($1);
    $result = QuarnKyn::Python::tupleOf(
        {Quarn::Python::valuesToPython(controls.first, &Quarn::Python::stringToPython),
         Quarn::Python::valuesToPython(controls.second, [](trelk::ValueType kind) {
             return PyLong_FromLong(static_cast<long>(kind));
         })});
    if ($result == nullptr) {
        SWIG_fail;
    }
}

%quarnkyn_value_error(QuarnKyn::Python::robotControls)
%rename(get_inputs) QuarnKyn::Python::robotControls;

namespace QuarnKyn {
std::string strip_prefix_from_name(std::string name);
std::vector<QuarnKyn::RobotAndInput> createRobotInputList(const std::shared_ptr<Quarn::Core::Object>& scene);
std::vector<QuarnKyn::RobotAndInputOutput> createRobotInputOutputList(const std::shared_ptr<Quarn::Core::Object>& scene);
}  // namespace QuarnKyn
namespace QuarnKyn::Python {
std::pair<std::vector<std::string>, std::vector<trelk::ValueType>> robotControls(
    const std::shared_ptr<Quarn::Core::Object>& input);
}  // namespace QuarnKyn::Python
