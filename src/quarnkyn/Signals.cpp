// The process-wide signal queues.
#include "quarnkyn/Signals.h"

#include <utility>

#include "bundles/Physics/Signals/InputSignal.h"
#include "bundles/Physics/Signals/OutputSignal.h"

namespace QuarnKyn {

InputSignalVector input_signal_queue;
OutputSignalVector output_signal_queue;

bool Signals::sendInputSignal(std::shared_ptr<Quarn::Physics::Signals::InputSignal> signal) {
    input_signal_queue.push_back(std::move(signal));
    return true;
}

InputSignalVector Signals::popInputSignals() {
    // The copy is made first: if it cannot be allocated the queue is left as it was.
    InputSignalVector popped(input_signal_queue.begin(), input_signal_queue.end());
    input_signal_queue.clear();
    return popped;
}

void Signals::takeInputSignals(InputSignalVector& into) {
    into.clear();
    into.swap(input_signal_queue);
}

bool Signals::sendOutputSignal(std::shared_ptr<Quarn::Physics::Signals::OutputSignal> signal) {
    output_signal_queue.push_back(std::move(signal));
    return true;
}

OutputSignalVector& Signals::getOutputSignals() {
    return output_signal_queue;
}

void Signals::clearOutputSignals() {
    output_signal_queue.clear();
}

}  // namespace QuarnKyn
