// std::bit_cast for a standard library that lacks it (Debian's emscripten
// 3.1.6 ships a libc++ without it), from the compiler's builtin, which is what
// the standard one is made of. Force-included into every file of the
// WebAssembly build (cmake/toolchain-web.cmake); a library that has it keeps
// its own.
#pragma once

#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
           is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
