// The signal exchange: the two process-wide signal queues (the class Signals, its operations also
// as module functions Signals_<operation>), the signal classes a controller sends and reads, and
// the listeners that apply input signals before each step and read output signals after it.
//
// Lists of signals come back as new Python lists, each element typed by its most derived class
// that a loaded module presents; getOutputSignals is a snapshot of the queue. A listener is made
// for the assembly of a load (and the evaluated scene, for the output side) and added to the
// simulation at its RECOMMENDED_PRIO; a Python listener that sends input signals in its
// preCollide is added at InputSignalListener.SEND_SIGNAL_PRIO so that they act in the same step.

%{
#include <stdexcept>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/BoolInputSignal.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/InputSignal.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/OutputSignal.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Physics/Signals/Vec3Value.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/OutputSignalListener.h"
#include "quarnkyn/Signals.h"

namespace QuarnKyn::Python {
namespace {

const Quarn::Python::KnownClass signalClasses[] = {
    {"Quarn::Physics::Signals::InputSignal", &Quarn::Python::boxAs<Quarn::Physics::Signals::InputSignal>},
    {"Quarn::Physics::Signals::RealInputSignal", &Quarn::Python::boxAs<Quarn::Physics::Signals::RealInputSignal>},
    {"Quarn::Physics::Signals::BoolInputSignal", &Quarn::Python::boxAs<Quarn::Physics::Signals::BoolInputSignal>},
    {"Quarn::Physics::Signals::OutputSignal", &Quarn::Python::boxAs<Quarn::Physics::Signals::OutputSignal>},
    {"Quarn::Physics::Signals::ValueOutputSignal", &Quarn::Python::boxAs<Quarn::Physics::Signals::ValueOutputSignal>},
};

// The input port an input signal is sent to: a model input object, never None.
std::shared_ptr<Quarn::Physics::Signals::Input> inputTarget(const std::shared_ptr<Quarn::Core::Object>& target) {
    auto input = std::dynamic_pointer_cast<Quarn::Physics::Signals::Input>(target);
    if (!input) {
        throw std::invalid_argument(target ? "the target " + target->getName() + " is not an input"
                                           : std::string("an input signal needs a target input"));
    }
    return input;
}

}  // namespace
}  // namespace QuarnKyn::Python
%}

%init %{
Quarn::Python::addKnownClasses(QuarnKyn::Python::signalClasses, std::size(QuarnKyn::Python::signalClasses));
%}

%quarn_class(Quarn::Physics::Signals::InputSignal)
%quarn_class(Quarn::Physics::Signals::RealInputSignal)
%quarn_class(Quarn::Physics::Signals::BoolInputSignal)
%quarn_class(Quarn::Physics::Signals::OutputSignal)
%quarn_class(Quarn::Physics::Signals::ValueOutputSignal)

%quarnkyn_value_error(Quarn::Physics::Signals::RealInputSignal::RealInputSignal)
%quarnkyn_value_error(Quarn::Physics::Signals::BoolInputSignal::BoolInputSignal)

namespace Quarn::Physics::Signals {
%nodefaultctor InputSignal;
class InputSignal : public Quarn::Core::Object {};
%nodefaultctor RealInputSignal;
class RealInputSignal : public Quarn::Physics::Signals::InputSignal {
public:
    double value() const;
};
%nodefaultctor BoolInputSignal;
class BoolInputSignal : public Quarn::Physics::Signals::InputSignal {
public:
    bool value() const;
};
%nodefaultctor OutputSignal;
class OutputSignal : public Quarn::Core::Object {};
%nodefaultctor ValueOutputSignal;
class ValueOutputSignal : public Quarn::Physics::Signals::OutputSignal {};
}  // namespace Quarn::Physics::Signals

// A signal is made for its value and its target, a model input object (a TypeError for anything
// that is no model object, a ValueError for None or an object that is no input).
%extend Quarn::Physics::Signals::RealInputSignal {
    RealInputSignal(double value, const std::shared_ptr<Quarn::Core::Object>& target) {
        auto* signal = new Quarn::Physics::Signals::RealInputSignal();
        signal->set_value(value);
        signal->set_target(QuarnKyn::Python::inputTarget(target));
        return signal;
    }
}
%extend Quarn::Physics::Signals::BoolInputSignal {
    BoolInputSignal(bool value, const std::shared_ptr<Quarn::Core::Object>& target) {
        auto* signal = new Quarn::Physics::Signals::BoolInputSignal();
        signal->set_value(value);
        signal->set_target(QuarnKyn::Python::inputTarget(target));
        return signal;
    }
}
%extend Quarn::Physics::Signals::InputSignal {
    std::shared_ptr<Quarn::Core::Object> target() const { return $self->target(); }
}
%extend Quarn::Physics::Signals::OutputSignal {
    std::shared_ptr<Quarn::Core::Object> source() const { return $self->source(); }
}
// The numbers of the signal's value: one for a real value, x, y, z for a vector, none without.
%extend Quarn::Physics::Signals::ValueOutputSignal {
    std::vector<double> numbers() const {
        const auto value = $self->value();
        if (const auto real = std::dynamic_pointer_cast<Quarn::Physics::Signals::RealValue>(value)) {
            return {real->value()};
        }
        if (const auto vector = std::dynamic_pointer_cast<Quarn::Physics::Signals::Vec3Value>(value)) {
            if (const auto v = vector->value()) {
                return {v->x(), v->y(), v->z()};
            }
        }
        return {};
    }
}

// The queues' lists as new Python lists.
namespace QuarnKyn {
typedef std::vector<std::shared_ptr<Quarn::Physics::Signals::InputSignal>> InputSignalVector;
typedef std::vector<std::shared_ptr<Quarn::Physics::Signals::OutputSignal>> OutputSignalVector;
}  // namespace QuarnKyn
%typemap(out) QuarnKyn::InputSignalVector {
    $result = Quarn::Python::objectsToPython(static_cast<const QuarnKyn::InputSignalVector&>($1));
}
%typemap(out) QuarnKyn::OutputSignalVector& {
    $result = Quarn::Python::objectsToPython(*$1);
}

namespace QuarnKyn {
class Signals {
public:
    static bool sendInputSignal(std::shared_ptr<Quarn::Physics::Signals::InputSignal> signal);
    static QuarnKyn::InputSignalVector popInputSignals();
    static bool sendOutputSignal(std::shared_ptr<Quarn::Physics::Signals::OutputSignal> signal);
    static QuarnKyn::OutputSignalVector& getOutputSignals();
    static void clearOutputSignals();
};
}  // namespace QuarnKyn

%pythoncode %{
Signals_sendInputSignal = Signals.sendInputSignal
Signals_popInputSignals = Signals.popInputSignals
Signals_sendOutputSignal = Signals.sendOutputSignal
Signals_getOutputSignals = Signals.getOutputSignals
Signals_clearOutputSignals = Signals.clearOutputSignals
%}

// The listeners: counted objects of the layer (a simulation that holds one keeps it alive);
// a null assembly or scene raises ValueError.
%kyn_counted(QuarnKyn::InputSignalListener)
%kyn_counted(QuarnKyn::OutputSignalListener)
%feature("nodirector") QuarnKyn::InputSignalListener;
%feature("nodirector") QuarnKyn::OutputSignalListener;
%quarnkyn_value_error(QuarnKyn::InputSignalListener::InputSignalListener)
%quarnkyn_value_error(QuarnKyn::OutputSignalListener::OutputSignalListener)

namespace QuarnKyn {
class InputSignalListener : public kynSDK::StepEventListener {
public:
    static constexpr int RECOMMENDED_PRIO = 99;
    static constexpr int SEND_SIGNAL_PRIO = 100;
    explicit InputSignalListener(kynSDK::Assembly* assembly);
    void addNotification() override;
    void preCollide(const kyn::TimeStamp& time) override;
};

class OutputSignalListener : public kynSDK::StepEventListener {
public:
    static constexpr int RECOMMENDED_PRIO = 100;
    OutputSignalListener(kynSDK::Assembly* assembly, const std::shared_ptr<Quarn::Core::Object>& quarn_scene);
    void post(const kyn::TimeStamp& time) override;
    void syncOutputSignals();
};
}  // namespace QuarnKyn

%pythoncode %{
InputSignalListener_RECOMMENDED_PRIO = InputSignalListener.RECOMMENDED_PRIO
InputSignalListener_SEND_SIGNAL_PRIO = InputSignalListener.SEND_SIGNAL_PRIO
OutputSignalListener_RECOMMENDED_PRIO = OutputSignalListener.RECOMMENDED_PRIO
%}
