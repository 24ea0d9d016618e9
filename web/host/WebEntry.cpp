// The one module library of this program: its two exports, linked in
// (SEM_WEB_LIBRARY names its file), handed to the host's stand-in for a
// loader, which answers any other name with the modules the WebAssembly build
// has (SEM_WEB_MODULES).
#include "framework/module_properties.h"
#include "host/PluginLibrary.h"

extern "C" int32_t getModuleProperties(int32_t moduleIndex, ModuleProperties* props);
extern "C" void* makeModule(int32_t moduleIndex, int32_t objectType, HostCallback callback,
                            intptr_t hostData);

namespace semweb {

const char* linkLibrary() {
  semhost::linkLibrary(SEM_WEB_LIBRARY, &getModuleProperties, &makeModule,
                       "the WebAssembly build has " SEM_WEB_MODULES);
  return SEM_WEB_LIBRARY;
}

}  // namespace semweb
