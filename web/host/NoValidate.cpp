// `semhost validate` forks a child process per check and reads the module's
// floating-point registers: it runs in the native semhost alone. Its command
// line is answered here in the WebAssembly build.
#include <cstdio>

#include "tools/semhost/validate/Validate.h"

namespace semvalidate {

const std::vector<std::string>& checkNames() {
  static const std::vector<std::string> none;
  return none;
}

int runValidate(const ValidateOptions&) {
  std::fprintf(stderr, "semhost: validate runs in the native semhost only "
                       "(build/native/tools/semhost/semhost validate)\n");
  return 2;
}

}  // namespace semvalidate
