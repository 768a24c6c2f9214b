/*
 * Builds the usage, summary and help text of `view` as one Command around whichever function the
 * caller passes, so that the viewer and the launcher that starts it show the same text.
 */
#include "ViewCommandRow.h"

#include <string>
#include <utility>

#include "Loading.h"

namespace Quarn::Cli {

// The values are matched by position: name, usage, summary, function, help. The defaults in the
// help, 800x600 and time 0, are plain text repeated from the viewer's option handling, so a change
// there has to be made here too. The same holds for the rules on which options go together, shown
// by the brackets in the usage. The first literal of each joined text is wrapped in std::string
// because + cannot join two string literals.
Command viewCommandRow(CommandFunction run) {
    return {"view",
            std::string("FILE [--model NAME] ") + kBundlesUsage +
                " [--screenshot PNG [--time SECONDS] [--size WxH]] [--trelk ENDPOINT]",
            "show a model in a window and simulate it, reloading it when the file is saved; or take a picture",
            std::move(run),
            std::string("  FILE               the model file\n"
                        "  --model NAME       the model declaration of the file to show (default: its last\n"
                        "                     model declaration)\n") +
                kBundlesHelp +
                "  --screenshot PNG   do not open a window: simulate up to --time and write a picture of\n"
                "                     the scene to PNG, drawn off screen (needs an X display, such as\n"
                "                     one made by xvfb-run)\n"
                "  --time SECONDS     the simulated time of the picture (default 0)\n"
                "  --size WxH         the window's or picture's size in pixels (default 800x600)\n"
                "  --trelk ENDPOINT   serve an outside controller over the Trelk protocol on ENDPOINT\n"
                "                     (such as tcp://127.0.0.1:5555 or ipc:///tmp/arm): the simulation\n"
                "                     steps once per control message (e switches that off and on),\n"
                "                     a reset message reloads the model, an error message closes the\n"
                "                     window\n"
                "\n"
                "In the window: space starts and stops the simulation, s steps once, Esc closes. The\n"
                "model file is watched: saving it reloads the scene (with errors, the old one stays and\n"
                "the errors are printed). Bodies are drawn by their visual geometries, bodies without any\n"
                "by their contact geometries. The model's errors go to standard error as\n"
                "file:line:column message; the exit status is then 1.\n"};
}

}  // namespace Quarn::Cli
