/* Preloaded into a program (LD_PRELOAD), sets the floating-point mode its
 * main thread starts with, as a host's setting or another preloaded library
 * may: SEM_SHIM_MODE=unmasked (the invalid-operation, divide-by-zero and
 * overflow exceptions unmasked: any such operation traps with SIGFPE) or
 * SEM_SHIM_MODE=ftz-daz-toward-zero (flush-to-zero, denormals-are-zero,
 * rounding toward zero). Unset or another name: nothing changes. */
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void setStartMode(void) {
  const char* mode = getenv("SEM_SHIM_MODE");
  unsigned int mxcsr;
  if (mode == NULL) return;
  if (strcmp(mode, "unmasked") == 0)
    mxcsr = 0x1F80u & ~(0x0080u | 0x0200u | 0x0400u);
  else if (strcmp(mode, "ftz-daz-toward-zero") == 0)
    mxcsr = 0x1F80u | 0x8000u | 0x0040u | 0x6000u;
  else
    return;
  __builtin_ia32_ldmxcsr(mxcsr);
}
