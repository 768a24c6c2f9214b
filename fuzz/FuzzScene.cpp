// Scene-file text to a scene: any bytes go through the scene reader without a crash, a sanitizer
// report, a leak or a hang. A refused text changes nothing; an accepted scene writes text that
// reads again and writes the same text once more (names, UUIDs and numbers kept exactly).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "kyn/kyn.h"

namespace {

bool untouched(const kynSDK::Simulation& simulation, const kynSDK::Assembly& assembly)
{
    return assembly.getName().str() == "untouched" && assembly.getRigidBodies().empty() &&
           assembly.getAssemblies().empty() && assembly.getGeometries().empty() &&
           assembly.getConstraints().empty() && assembly.getObserverFrames().empty() &&
           simulation.getAssemblies().empty() && simulation.getMaterialManager()->getMaterials().empty() &&
           simulation.getMaterialManager()->getContactMaterials().empty();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quarn::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    assembly->setName("untouched");
    std::string error;
    if (!kynIO::readString(text, simulation.get(), assembly.get(), &error)) {
        if (error.empty() || !untouched(*simulation, *assembly)) {
            std::abort();  // a refusal says why and leaves everything as it was
        }
        return 0;
    }
    const std::string written = kynIO::writeString(simulation.get(), assembly.get());
    kyn::ref_ptr<kynSDK::Simulation> again = new kynSDK::Simulation;
    kyn::ref_ptr<kynSDK::Assembly> read = new kynSDK::Assembly;
    if (!kynIO::readString(written, again.get(), read.get(), &error)) {
        std::abort();  // what the writer wrote must read
    }
    if (kynIO::writeString(again.get(), read.get()) != written) {
        std::abort();  // and come back unchanged
    }
    return 0;
}
