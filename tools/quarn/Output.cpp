#include "Output.h"

#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Cli {

std::string escapeControl(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                escaped += "\\x";
                escaped += kHex[byte >> 4];
                escaped += kHex[byte & 0xf];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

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
