/*
 * Translates key presses in the viewer into calls on a KeyboardControls object, which decides
 * whether a controller or the application itself is acted on. The application is watched through
 * an observer pointer, so it is tested before each use.
 */
#include "quarnkyn/viewer/TrelkKeyboardEventListener.h"

#include <utility>

#include <spdlog/spdlog.h>

namespace QuarnKyn {

void ApplicationKeyboardControls::sendResetMessage() {
    if (kynOSG::ExampleApplication* app = app_.get()) {
        app->reloadScene();
    }
}

bool ApplicationKeyboardControls::is_autostepping_enabled() const {
    const kynOSG::ExampleApplication* app = app_.get();
    return app && app->getAutoStepping();
}

TrelkKeyboardEventListener::TrelkKeyboardEventListener(kynOSG::ExampleApplication* app)
    : TrelkKeyboardEventListener(nullptr, app) {}

TrelkKeyboardEventListener::TrelkKeyboardEventListener(std::shared_ptr<KeyboardControls> controls,
                                                       kynOSG::ExampleApplication* app)
    : kynSDK::GuiEventListener(KEYBOARD),
      controls_(controls ? std::move(controls) : std::make_shared<ApplicationKeyboardControls>(app)),
      app_(app) {
    setName("SimulationListener");
}

bool TrelkKeyboardEventListener::keyboard(int key, unsigned /*modkeyMask*/, float /*x*/, float /*y*/, bool keyDown) {
    if (!keyDown) {
        return false;
    }
    // Zero and the lower-case "n" are not reset keys. Returning false lets later listeners see the
    // key too.
    if ((key >= '1' && key <= '9') || key == 'N') {
        SPDLOG_DEBUG("Reloading scene");
        controls_->sendResetMessage();
        return false;
    }
    if (key == 'e') {
        // Computed once, before either setter runs, so that controls and application end up alike:
        // if the mode was true, both get false.
        const bool enable = !controls_->is_autostepping_enabled();
        controls_->set_autostepping_enabled(enable);
        if (kynOSG::ExampleApplication* app = app_.get()) {
            app->setAutoStepping(enable, true);
        }
        SPDLOG_DEBUG("Toggled autostepping to {}", enable);
        return true;
    }
    if (key == 'r' && !controls_->is_trelk_signal_available()) {
        SPDLOG_WARN("Stepping even though there was no trelk input signal available");
    }
    return false;
}

}  // namespace QuarnKyn
