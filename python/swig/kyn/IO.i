// Scene files: a simulation's settings and materials and an assembly, written to a file or text
// and read back, so that a running scene can be saved and loaded again (a model imports such a
// file too). The functions are those of kynIO, reached as KynPy.kynIO.readFile and so on; a
// failure raises RuntimeError with the reason, where the layer returns false.

%{
#include <stdexcept>

#include "kyn/KynIO.h"

namespace kynPython {

void needsAssembly(const kynSDK::Assembly* assembly) {
    if (assembly == nullptr) {
        throw std::invalid_argument("a scene file needs an assembly, got None");
    }
}

// Reads the scene file into the assembly and the simulation (may be None); all or nothing.
bool kynIO_readFile(const std::string& path, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly) {
    needsAssembly(assembly);
    std::string why;
    if (!kynIO::readFile(path, simulation, assembly, 13, &why)) {
        throw std::runtime_error(why);
    }
    return true;
}

bool kynIO_readString(const std::string& text, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly) {
    needsAssembly(assembly);
    std::string why;
    if (!kynIO::readString(text, simulation, assembly, &why)) {
        throw std::runtime_error(why);
    }
    return true;
}

// Writes the assembly and, when given, the simulation's settings and materials.
bool kynIO_writeFile(const std::string& path, const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly) {
    needsAssembly(assembly);
    if (!kynIO::writeFile(path, simulation, assembly)) {
        throw std::runtime_error("Could not write the scene file " + path);
    }
    return true;
}

std::string kynIO_writeString(const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly) {
    needsAssembly(assembly);
    return kynIO::writeString(simulation, assembly);
}

}  // namespace kynPython
%}

namespace kynPython {
bool kynIO_readFile(const std::string& path, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly);
bool kynIO_readString(const std::string& text, kynSDK::Simulation* simulation, kynSDK::Assembly* assembly);
bool kynIO_writeFile(const std::string& path, const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly);
std::string kynIO_writeString(const kynSDK::Simulation* simulation, const kynSDK::Assembly* assembly);
}  // namespace kynPython

%pythoncode %{
class kynIO:
    """The layer's scene files: readFile(path, simulation, assembly), readString(text, simulation,
    assembly), writeFile(path, simulation, assembly), writeString(simulation, assembly). A read is
    all or nothing; a failure raises RuntimeError with the reason."""
    readFile = staticmethod(kynIO_readFile)
    readString = staticmethod(kynIO_readString)
    writeFile = staticmethod(kynIO_writeFile)
    writeString = staticmethod(kynIO_writeString)
%}
