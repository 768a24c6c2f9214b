#include "Output.h"

#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Cli {

namespace {

// The formatter's lines, with the source ids renamed.
class RenamingFormatter : public ErrorFormatter {
public:
    explicit RenamingFormatter(const SourceNames& names) : names_(names) {}

    std::string formatMessage(const std::string& message, const Error& error) override {
        std::string line = ErrorFormatter::formatMessage(message, error);
        const std::string sourceId = error.getSourceId();
        if (const auto name = names_.find(sourceId); name != names_.end() && line.starts_with(sourceId)) {
            line.replace(0, sourceId.size(), name->second);
        }
        return line;
    }

private:
    const SourceNames& names_;
};

}  // namespace

void printErrors(const ErrorReporter& reporter, std::ostream& out, const SourceNames& names) {
    RenamingFormatter formatter(names);
    for (const auto& error : reporter) {
        out << escapeControl(formatter.format(*error)) << '\n';
    }
}

}  // namespace Quarn::Cli
