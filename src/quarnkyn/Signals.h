#pragma once

#include <memory>
#include <vector>

namespace Quarn::Physics::Signals {
class InputSignal;
class OutputSignal;
}  // namespace Quarn::Physics::Signals

namespace QuarnKyn {

using InputSignalVector = std::vector<std::shared_ptr<Quarn::Physics::Signals::InputSignal>>;
using OutputSignalVector = std::vector<std::shared_ptr<Quarn::Physics::Signals::OutputSignal>>;

// The two queues that every simulation, listener and script of the process shares: input signals
// wait in the order of sending until the input listener pops them before the next step; the output
// listener rebuilds the output queue after every step. Entries are shared, never copied; an empty
// pointer (None from Python) is queued like any other and passed over by the listeners. No lock: every use is on the
// thread that steps the simulations.
extern InputSignalVector input_signal_queue;
extern OutputSignalVector output_signal_queue;

// The access point to the two queues; it holds nothing (instances may be made, they carry nothing).
class Signals {
public:
    // Appends the signal to the input queue; always true. An empty pointer (None) is queued too:
    // the input listener passes over it.
    static bool sendInputSignal(std::shared_ptr<Quarn::Physics::Signals::InputSignal> signal);
    // The input queue in order, which is left empty (its storage kept).
    static InputSignalVector popInputSignals();
    // As popInputSignals, into `into` (emptied first), whose storage the queue takes over: a
    // caller that keeps its vector from call to call allocates nothing.
    static void takeInputSignals(InputSignalVector& into);
    // Appends the signal to the output queue; always true.
    static bool sendOutputSignal(std::shared_ptr<Quarn::Physics::Signals::OutputSignal> signal);
    // The live output queue: not emptied, and later sends show in it. Copy it for a snapshot.
    static OutputSignalVector& getOutputSignals();
    // Releases every entry of the output queue and empties it (its storage kept).
    static void clearOutputSignals();
};

}  // namespace QuarnKyn
