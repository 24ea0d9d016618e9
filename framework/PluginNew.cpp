// The allocation of a Windows plug-in: the library allocates only with
// new (std::nothrow), and these answer it from the C heap directly. The
// runtime's own versions call the throwing operator new inside a try block,
// which links the whole exception runtime (unwinder, terminate handler,
// demangler) into a library that never throws. Memory from here is freed by
// the runtime's operator delete, which hands it to free. No new-handler is
// ever installed, so a failed allocation gives null, as the runtime's would.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
