#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/EscapeControl.h"

namespace Quarn::Cli {

// Control bytes escaped for one terminal line (see EscapeControl.h).
using Internal::escapeControl;

// Source ids as the library reports them (an absolute path) -> the name the user gave.
using SourceNames = std::map<std::string, std::string>;

// A formatter whose lines name a source id found in `names` as the name the user gave.
template <class Formatter>
class RenamingFormatter : public Formatter {
public:
    explicit RenamingFormatter(const SourceNames& names) : names_(names) {}

    std::string formatMessage(const std::string& message, const Error& error) override {
        std::string line = Formatter::formatMessage(message, error);
        const std::string sourceId = error.getSourceId();
        if (const auto name = names_.find(sourceId); name != names_.end() && line.starts_with(sourceId)) {
            line.replace(0, sourceId.size(), name->second);
        }
        return line;
    }

private:
    const SourceNames& names_;
};

// Prints every error of the list as the formatter renders it, escaped, one per line, in list
// order; a source id found in `names` is printed as the name the user gave. After the line of an
// error that stands for a caught failure, the failure's text is logged at error level.
template <class Formatter, class ErrorList>
void printErrorsWith(const ErrorList& errors, std::ostream& out, const SourceNames& names = {}) {
    RenamingFormatter<Formatter> formatter(names);
    for (const auto& error : errors) {
        if (error) {
            out << escapeControl(formatter.format(*error)) << '\n' << std::flush;
            logFailureOf(*error);
        }
    }
}

// Writes printed model source: control bytes other than the line ends are escaped as \\xNN (a
// tab as \\t), so that no byte reaches a terminal as a command; backslashes and every other byte
// stay as they are. When anything was escaped, a warning on standard error says that the text no
// longer reads back as it was. Returns whether anything was escaped.
bool writeSource(std::string_view text, std::ostream& out);

// printErrorsWith the language's formatter over the reported errors.
void printErrors(const ErrorReporter& reporter, std::ostream& out, const SourceNames& names = {});

}  // namespace Quarn::Cli
