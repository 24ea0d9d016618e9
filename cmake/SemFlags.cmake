# Compiler settings shared by every target.
#
# Floating point is IEEE single precision with gradual underflow on every
# target: SSE2 arithmetic (never x87), no contraction into fused multiply-adds,
# no fast-math, and nothing that sets flush-to-zero or denormals-are-zero.

set(SEM_COMMON_OPTIONS -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT EMSCRIPTEN)
  list(APPEND SEM_COMMON_OPTIONS -msse2 -mfpmath=sse)
endif()
if(WIN32)
  # Windows headers: no min/max macros, a lean windows.h.
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
endif()

# The same bytes from the same sources wherever they are built: paths of the
# source and build folders never reach an object file (assert texts, __FILE__,
# debug information), and static libraries are archived without dates, owners
# or modes. The Windows linker's timestamp is left out in the toolchain file.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

# Code that goes into a plug-in: no exceptions or RTTI, nothing visible but the
# two entry points. Every function and object in a section of its own, so that
# the plug-in's link (--gc-sections) keeps only what its module reaches: the
# voltage paths hold the routines of all three variants, a library runs one.
set(SEM_PLUGIN_OPTIONS -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden
    -ffunction-sections -fdata-sections)
if(WIN32)
  # The Windows linker keeps every function that an object's one unwind table
  # (.eh_frame) names, so --gc-sections removes nothing while it is there.
  # Plug-in code throws nothing and nothing unwinds through it.
  list(APPEND SEM_PLUGIN_OPTIONS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()

function(sem_target_common target)
  target_compile_options(${target} PRIVATE ${SEM_COMMON_OPTIONS})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(sem_target_plugin_code target)
  sem_target_common(${target})
  target_compile_options(${target} PRIVATE ${SEM_PLUGIN_OPTIONS})
  if(NOT EMSCRIPTEN)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
endfunction()

# sem_add_plugin(<name> SOURCES <files...> [LIBS <libs...>] [DELIVERABLE])
# Builds a deliverable's <name>.sem into ${SEM_PLUGIN_DIR}, and on the Windows
# target a copy into dist/; any other plug-in is a test fixture and goes to
# ${SEM_FIXTURE_DIR}, so that the plug-in folder holds the deliverables alone.
function(sem_add_plugin name)
  cmake_parse_arguments(ARG "DELIVERABLE" "" "SOURCES;LIBS" ${ARGN})
  if(EMSCRIPTEN)
    # WebAssembly has no loader for a library of its own: the module's code is
    # a static library that web/ links into one program per module.
    add_library(${name} STATIC ${ARG_SOURCES})
    sem_target_plugin_code(${name})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} sem_framework)
    set_property(GLOBAL APPEND PROPERTY SEM_PLUGINS ${name})
    return()
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  sem_target_plugin_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} sem_framework)
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
  if(ARG_DELIVERABLE)
    set(output_dir ${SEM_PLUGIN_DIR})
  else()
    set(output_dir ${SEM_FIXTURE_DIR})
    # A copy in the plug-in folder, from a build tree configured before
    # fixtures had a folder of their own, would be taken for a deliverable.
    file(REMOVE ${SEM_PLUGIN_DIR}/${name}.sem)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".sem"
                        LIBRARY_OUTPUT_DIRECTORY ${output_dir}
                        RUNTIME_OUTPUT_DIRECTORY ${output_dir})
  if(WIN32)
    # Exports by name, undecorated, in a fixed order; runtimes linked in so the
    # file needs nothing beside it but Windows itself, and of them no more than
    # the modules use (PluginNew.cpp keeps the exception runtime out).
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/framework/module_exports.def
                   ${PROJECT_SOURCE_DIR}/framework/PluginNew.cpp)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++
                        -Wl,--kill-at)
    if(ARG_DELIVERABLE)
      # dist/ gets a stripped copy: what a user installs. The build's own copy
      # keeps its symbols. A file missing from dist/ is made again on the next
      # build, even when the library itself is up to date. strip writes a new
      # PE header and stamps it with the time unless SOURCE_DATE_EPOCH says
      # otherwise: 0, as the linker left it.
      set(dist_file ${PROJECT_SOURCE_DIR}/dist/${name}.sem)
      add_custom_command(OUTPUT ${dist_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/dist
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                ${CMAKE_STRIP} --strip-all -o ${dist_file} $<TARGET_FILE:${name}>
        DEPENDS ${name}
        COMMENT "dist/${name}.sem"
        VERBATIM)
      add_custom_target(${name}_dist ALL DEPENDS ${dist_file})
    endif()
  else()
    target_link_options(${name} PRIVATE -Wl,-z,defs
                        -Wl,--version-script=${PROJECT_SOURCE_DIR}/framework/module_exports.map)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
                 ${PROJECT_SOURCE_DIR}/framework/module_exports.map)
  endif()
  set_property(GLOBAL APPEND PROPERTY SEM_PLUGINS ${name})
endfunction()
