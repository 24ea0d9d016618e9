#include "PluginLibrary.h"

#include <cstring>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

namespace semhost {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path, std::string* why) {
  HMODULE h = LoadLibraryA(path.c_str());
  if (h == nullptr && why) *why = "Windows error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(h);
}
void* findSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#elif defined(__EMSCRIPTEN__)
// The one library linked into the program (linkLibrary), as a handle.
struct LinkedLibrary {
  const char* fileName = nullptr;
  GetModulePropertiesFn getProperties = nullptr;
  MakeModuleFn make = nullptr;
  const char* others = nullptr;
} gLinked;

void* openLibrary(const std::string& path, std::string* why) {
  const std::string::size_type slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (gLinked.fileName != nullptr && name == gLinked.fileName) return &gLinked;
  if (why) *why = gLinked.others ? gLinked.others : "this program links no library";
  return nullptr;
}
void* findSymbol(void* handle, const char* name) {
  const auto* lib = static_cast<const LinkedLibrary*>(handle);
  if (std::strcmp(name, "getModuleProperties") == 0) return reinterpret_cast<void*>(lib->getProperties);
  if (std::strcmp(name, "makeModule") == 0) return reinterpret_cast<void*>(lib->make);
  return nullptr;
}
void closeLibrary(void*) {}
#else
void* openLibrary(const std::string& path, std::string* why) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr && why) {
    const char* e = dlerror();
    *why = e ? e : "unknown loader error";
  }
  return h;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

#if !defined(__EMSCRIPTEN__)
// What the first bytes of a file say it is, for the libraries this system
// cannot load: the loader's own message would name a header, not the cause.
enum class FileKind { Other, WindowsDll32, WindowsDllOther, Elf };

FileKind fileKind(std::ifstream& file) {
  char head[64] = {};
  file.read(head, sizeof head);
  if (file.gcount() >= 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0) return FileKind::Elf;
  if (file.gcount() < static_cast<std::streamsize>(sizeof head) || head[0] != 'M' || head[1] != 'Z')
    return FileKind::Other;
  // The DOS header's last field is the offset of "PE\0\0" and the COFF
  // header, whose first field is the machine.
  uint32_t at;
  std::memcpy(&at, head + 0x3C, sizeof at);
  char pe[6] = {};
  file.clear();
  file.seekg(at);
  if (!file.read(pe, sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) return FileKind::Other;
  const auto machine = static_cast<uint16_t>(static_cast<uint8_t>(pe[4]) | static_cast<uint8_t>(pe[5]) << 8);
  return machine == 0x014C ? FileKind::WindowsDll32 : FileKind::WindowsDllOther;
}
#endif

// A bare file name means the file in the current folder; the loaders would
// search their own folders for it instead.
std::string loaderPath(const std::string& path) {
#if defined(_WIN32)
  if (path.find_first_of("/\\:") == std::string::npos) return ".\\" + path;
#else
  if (path.find('/') == std::string::npos) return "./" + path;
#endif
  return path;
}

}  // namespace

#if defined(__EMSCRIPTEN__)
void linkLibrary(const char* fileName, GetModulePropertiesFn getProperties, MakeModuleFn make,
                 const char* others) {
  gLinked = LinkedLibrary{fileName, getProperties, make, others};
}
#endif

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return std::unique_ptr<PluginLibrary>();
  };
#if !defined(__EMSCRIPTEN__)
  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return fail(path + ": no such file or not readable");
    const FileKind kind = fileKind(probe);
#if defined(_WIN32)
    if (kind == FileKind::Elf)
      return fail(path + ": a Linux plug-in: on Windows use the plug-ins in dist/");
    if (kind == FileKind::WindowsDllOther)
      return fail(path + ": a Windows DLL for another processor: the plug-ins are 32-bit x86");
#else
    if (kind == FileKind::WindowsDll32)
      return fail(path + ": a 32-bit Windows plug-in: on Linux use the native build in "
                         "build/native/plugins/, or semhost.exe on Windows");
    if (kind == FileKind::WindowsDllOther)
      return fail(path + ": a Windows DLL, not a library this system can load");
#endif
  }
#endif
  std::string why;
  void* handle = openLibrary(loaderPath(path), &why);
  if (handle == nullptr) return fail(path + ": not a loadable shared library (" + why + ")");

  std::unique_ptr<PluginLibrary> lib(new PluginLibrary());
  lib->path_ = path;
  lib->handle_ = handle;
  lib->getProperties_ =
      reinterpret_cast<GetModulePropertiesFn>(findSymbol(handle, "getModuleProperties"));
  lib->make_ = reinterpret_cast<MakeModuleFn>(findSymbol(handle, "makeModule"));
  if (lib->getProperties_ == nullptr)
    return fail(path + ": not a module library: it does not export getModuleProperties");
  if (lib->make_ == nullptr)
    return fail(path + ": not a module library: it does not export makeModule");
  return lib;
}

// Unloading takes the module's code away, so every object made through makeModule must be gone
// before this runs.
PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) closeLibrary(handle_);
}

ModuleProperties PluginLibrary::properties() const {
  ModuleProperties props;
  // Fields the library leaves unset read as zero.
  std::memset(&props, 0, sizeof props);
  getProperties_(0, &props);
  return props;
}

}  // namespace semhost
