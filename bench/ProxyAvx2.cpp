// The AVX2 path compiled a second time, as a 64-bit stand-in for the 32-bit
// deliverables' code: bench/CMakeLists.txt reserves ymm8 to ymm15 for this
// file, so the loops get the eight vector registers a 32-bit build has. The
// path's namespace is renamed so that both builds live in one program.
#define avx2 avx2_8reg
#include "modules/voltage/paths/PathAvx2.cpp"
