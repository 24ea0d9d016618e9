// The SSE2 path compiled a second time, as a 64-bit stand-in for the 32-bit
// deliverables' code: bench/CMakeLists.txt reserves xmm8 to xmm15 for this
// file, so the loops get the eight vector registers a 32-bit build has. The
// path's namespace is renamed so that both builds live in one program.
#define sse2 sse2_8reg
#include "modules/voltage/paths/PathSse2.cpp"
