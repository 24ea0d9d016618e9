// The processor's maker, asked of CPUID once (Processor.h).
#include "framework/Processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define SEM_PROCESSOR_X86 1
#endif

int32_t askWhetherIntel() noexcept {
  bool intel = false;
#if SEM_PROCESSOR_X86
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // "GenuineIntel", as EBX, EDX, ECX.
  intel = __get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0 && ebx == 0x756E6547u &&
          edx == 0x49656E69u && ecx == 0x6C65746Eu;
#endif
  return intel ? 2 : 1;
}
