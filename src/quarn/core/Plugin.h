#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Quarn {

class Document;
class ErrorReporter;
class Import;

// An importer that turns a file of a foreign format (a robot description, a scene file) into a
// syntax tree of the language. A context keeps its plug-ins by file extension and calls one for
// every import declaration whose path carries one of its extensions. Held by std::shared_ptr.
class Plugin {
public:
    virtual ~Plugin() = default;

    // Builds the root document of the tree for the imported file. `key` is the file's contents
    // when keyShouldBeSource() is true and the file's path otherwise; `import` is the import
    // declaration that names the file. Problems go to `reporter`; a null result imports nothing.
    virtual std::shared_ptr<Document> parse(const std::string& key, std::shared_ptr<Import> import,
                                            ErrorReporter& reporter) = 0;

    // The file extensions handled, each with its leading dot (".urdf"); read once, at registration.
    virtual std::vector<std::string> extensions() = 0;

    // The number of digits after the decimal point for real numbers the plug-in writes into its
    // trees. The context never calls it.
    virtual void setPrecision(int digits) = 0;

    // true: parse() receives the file's contents; false: it receives the file's path.
    virtual bool keyShouldBeSource() = 0;
};

}  // namespace Quarn
