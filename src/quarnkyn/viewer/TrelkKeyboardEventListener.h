#pragma once

#include <memory>

#include "kyn/kyn.h"
#include "kynOSG/ExampleApplication.h"

namespace QuarnKyn {

class OsgTrelkAdapter;
class TrelkInputListener;

// What the viewer's keys act on besides the application: the link to an outside controller that
// drives the simulation (its auto-stepping mode, whether the last frame brought control input, a
// reset to send it), or the application itself when no controller drives it.
class KeyboardControls {
public:
    virtual ~KeyboardControls() = default;
    // A reset asked for by a reset key.
    virtual void sendResetMessage() = 0;
    // The auto-stepping mode that "e" flips.
    virtual bool is_autostepping_enabled() const = 0;
    virtual void set_autostepping_enabled(bool enabled) = 0;
    // Whether the last frame brought control input; a step key without it is warned about.
    virtual bool is_trelk_signal_available() const = 0;
};

// The controls of an application that no controller drives: a reset reloads the application's
// scene at once, the auto-stepping mode is the application's own (the keyboard listener sets it
// on the application), and there is never control input to miss. An application that is gone
// reloads nothing and does not auto-step.
class ApplicationKeyboardControls : public KeyboardControls {
public:
    explicit ApplicationKeyboardControls(kynOSG::ExampleApplication* app) : app_(app) {}
    void sendResetMessage() override;
    bool is_autostepping_enabled() const override;
    void set_autostepping_enabled(bool) override {}
    bool is_trelk_signal_available() const override { return true; }

private:
    kyn::observer_ptr<kynOSG::ExampleApplication> app_;
};

// The viewer's keys, as a keyboard listener of the simulation that the application shows (add it
// with RECOMMENDED_PRIO, above the application's own keys, which come last). On a key press:
//   "1" to "9", "N": debug "Reloading scene", then the controls' sendResetMessage(); not consumed.
//   "e": flips the controls' auto-stepping mode and sets the application's to the new value (the
//        change announced), debug "Toggled autostepping to true|false"; consumed.
//   "r": warns "Stepping even though there was no trelk input signal available" when the
//        controls have no control input; not consumed, so the application steps once.
// Other keys, and every key release, are left alone. It watches the application without holding
// it: once the application is gone, "e" flips only the controls' mode.
class TrelkKeyboardEventListener : public kynSDK::GuiEventListener {
public:
    static constexpr int RECOMMENDED_PRIO = 99;

    // Keys for an application that no controller drives (ApplicationKeyboardControls).
    explicit TrelkKeyboardEventListener(kynOSG::ExampleApplication* app);
    // Keys acting on the given controls and the application; null controls are the application's.
    TrelkKeyboardEventListener(std::shared_ptr<KeyboardControls> controls, kynOSG::ExampleApplication* app);
    // Keys for an application that a controller drives through the adapter (TrelkKeyboardControls;
    // defined with the adapter). Throws std::invalid_argument for a null input listener or adapter.
    TrelkKeyboardEventListener(std::shared_ptr<TrelkInputListener> trelk_input_listener, kynOSG::ExampleApplication* app,
                               OsgTrelkAdapter* trelk_adapter);

    bool keyboard(int key, unsigned modkeyMask, float x, float y, bool keyDown) override;
    const std::shared_ptr<KeyboardControls>& getControls() const { return controls_; }

private:
    std::shared_ptr<KeyboardControls> controls_;
    kyn::observer_ptr<kynOSG::ExampleApplication> app_;
};

}  // namespace QuarnKyn
