#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "quarn/analysis/BundleConfig.h"

namespace Quarn {

class Document;

// One parsed source of a context: the bundle it belongs to, where it comes from ("<no file>"
// for model text), the text that was parsed, and its syntax tree (empty until parsed).
struct DocumentContext {
    Bundle::BundleConfig bundle;
    std::filesystem::path documentPath;
    std::string source;
    std::shared_ptr<Document> document;
};

}  // namespace Quarn
