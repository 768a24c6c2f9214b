// The export: an assembly of the layer turned back into model text that loads again. A mapper is
// made for a simulation (its materials are exported too) and a mesh mode, or for a folder that
// the meshes are written to as OBJ files; assemblyToQuarn gives the text. A mapper made for a
// simulation keeps that simulation alive. None for the assembly raises ValueError; an export
// that fails raises RuntimeError. The mesh modes are the constants
// KynToQuarnTrimeshMode_OBJ_EXPORT, _INLINE and _CACHED.

%{
#include <stdexcept>

#include "quarnkyn/KynToQuarnMapper.h"
%}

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
// back to itself and is released here).
%extend QuarnKyn::KynToQuarnMapper {
    std::string assemblyToQuarn(const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
        if (!assembly) {
            throw std::invalid_argument("assemblyToQuarn needs an assembly, not None");
        }
        return $self->assemblyToQuarn(assembly);
    }
}
