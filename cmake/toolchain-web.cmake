# WebAssembly (wasm32) through Debian's emscripten: its own toolchain file,
# and two things that toolchain needs here.
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE SEM_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
include(${SEM_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# Its libc++ lacks std::bit_cast: every file gets the fallback.
get_filename_component(SEM_BIT_CAST_FALLBACK ${CMAKE_CURRENT_LIST_DIR}/../web/compat/BitCast.h ABSOLUTE)
set(CMAKE_CXX_FLAGS_INIT "-include \"${SEM_BIT_CAST_FALLBACK}\"")
# The optimising link runs emscripten's JavaScript tools, which load Debian's
# acorn module (package node-acorn) from the Node.js module folder.
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
