// The export: an assembly of the layer turned back into model text that loads again. A mapper is
// made for a simulation (its materials are exported too) and a mesh mode, or for a folder that
// the meshes are written to as OBJ files; assemblyToQuarn gives the text. A mapper made for a
// simulation keeps that simulation alive. None for the assembly raises ValueError; an export
// that fails raises RuntimeError. The mesh modes are the constants
// KynToQuarnTrimeshMode_OBJ_EXPORT, _INLINE and _CACHED.

%{
#include <sstream>
#include <stdexcept>

#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarnkyn/KynToQuarnMapper.h"

namespace QuarnKyn {
// A document the export built, as Python holds it: the document's tree links back to itself, so
// it is kept here and released (unbound) when Python lets go of it. str() prints it as
// assemblyToQuarn would have.
class ExportedDocument {
public:
    explicit ExportedDocument(std::shared_ptr<Quarn::Document> document) : document_(std::move(document)) {}
    ExportedDocument(const ExportedDocument&) = delete;
    ExportedDocument& operator=(const ExportedDocument&) = delete;
    ~ExportedDocument() {
        if (document_) {
            document_->unbind();
        }
    }
    std::string text() const {
        std::ostringstream out;
        Quarn::NodeToStringVisitor printer(out, "    ", 0, Quarn::NodeToStringVisitor::MemberOrder::AsStored);
        document_->accept(printer);
        return out.str();
    }
    // The names of the document's models, in document order (the root system model last).
    std::vector<std::string> modelNames() const {
        std::vector<std::string> names;
        for (const auto& member : document_->getMembers()) {
            if (const auto* model = dynamic_cast<const Quarn::ModelDeclaration*>(member.get())) {
                names.push_back(model->getName());
            }
        }
        return names;
    }

private:
    std::shared_ptr<Quarn::Document> document_;
};
}  // namespace QuarnKyn
%}

// Names by UUID within one exported document: a UUID keeps the name it got first, and a name
// another UUID took gets "_" and the UUID text appended. `names` is a Python set of the names
// taken: the name given is added to it. A UUID named twice raises RuntimeError "UUID {} used
// twice", a lookup of one never named RuntimeError "UUID {} not found in names map".
%typemap(in) std::unordered_set<std::string>& names (std::unordered_set<std::string> taken) {
    if (!PySet_Check($input)) {
        SWIG_exception_fail(SWIG_TypeError, "names must be a set of str");
    }
    PyObject* iterator = PyObject_GetIter($input);
    for (PyObject* item = iterator ? PyIter_Next(iterator) : nullptr; item; item = PyIter_Next(iterator)) {
        const char* text = PyUnicode_Check(item) ? PyUnicode_AsUTF8(item) : nullptr;
        if (text) {
            taken.insert(text);
        }
        Py_DECREF(item);
        if (!text) {
            Py_XDECREF(iterator);
            SWIG_exception_fail(SWIG_TypeError, "names must be a set of str");
        }
    }
    Py_XDECREF(iterator);
    $1 = &taken;
}
%typemap(argout) std::unordered_set<std::string>& names {
    for (const std::string& name : *$1) {
        PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
        if (!text || PySet_Add($input, text) != 0) {
            Py_XDECREF(text);
            SWIG_fail;
        }
        Py_DECREF(text);
    }
}

namespace QuarnKyn {
class EnsureUniqueId {
public:
    std::string ensureUniqueId(const std::string& name, const kyn::Uuid& uuid, std::unordered_set<std::string>& names);
    std::string lookupId(const kyn::Uuid& uuid);
    void clear();
};

%nodefaultctor ExportedDocument;
class ExportedDocument {
public:
    std::string text() const;
    std::vector<std::string> modelNames() const;
};
}  // namespace QuarnKyn

%extend QuarnKyn::ExportedDocument {
    std::string __str__() const { return $self->text(); }
}

%quarnkyn_value_error(QuarnKyn::KynToQuarnMapper::assemblyToQuarn)
%quarnkyn_value_error(QuarnKyn::KynToQuarnMapper::KynToQuarnMapper)

// The simulation is held by pointer: the Python object keeps it alive (set past the guard that
// refuses attributes the class does not define).
%pythonappend QuarnKyn::KynToQuarnMapper::KynToQuarnMapper %{
    if args and not isinstance(args[0], str):
        object.__setattr__(self, "_simulation", args[0])
%}

namespace QuarnKyn {

enum class KynToQuarnTrimeshMode : std::int32_t { OBJ_EXPORT = 0, INLINE = 1, CACHED = 2 };

class KynToQuarnMapper {
public:
    KynToQuarnMapper(kynSDK::Simulation* simulation, QuarnKyn::KynToQuarnTrimeshMode trimesh_mode,
                     std::uint32_t precision = 6, bool discard_rigid_body_positions = false,
                     bool regenerate_shape_uuids = false);
    KynToQuarnMapper(const std::string& export_folder, bool obj_relative_path, std::uint32_t precision = 6,
                     bool discard_rigid_body_positions = false, bool regenerate_shape_uuids = false);
    static std::string nameOrUuid(const kyn::Name& name, const kyn::Uuid& uuid);
    static std::string nameWithIndexOrUuid(const kyn::Name& name, std::size_t index, const kyn::Uuid& uuid);
};

}  // namespace QuarnKyn

// The text of the assembly's document; the document itself never reaches Python (its tree links
// back to itself and is released here). assemblyToDocument gives it as an ExportedDocument,
// which holds it while Python does and prints it (str(), text()).
%quarnkyn_value_error(QuarnKyn::KynToQuarnMapper::assemblyToDocument)
%newobject QuarnKyn::KynToQuarnMapper::assemblyToDocument;
%extend QuarnKyn::KynToQuarnMapper {
    QuarnKyn::ExportedDocument* assemblyToDocument(const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
        if (!assembly) {
            throw std::invalid_argument("assemblyToDocument needs an assembly, not None");
        }
        return new QuarnKyn::ExportedDocument($self->assemblyToDocument(assembly));
    }
    std::string assemblyToQuarn(const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
        if (!assembly) {
            throw std::invalid_argument("assemblyToQuarn needs an assembly, not None");
        }
        return $self->assemblyToQuarn(assembly);
    }
}
