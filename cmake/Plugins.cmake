# add_plugin(<name> <sources...>): one plug-in file, <name>.<extension>, in
# ${PLUGIN_OUTPUT_DIR}, linked against the host libraries in PLUGIN_HOST_LIBS.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PLUGIN_SUFFIX ".mexw64")
  else()
    set(PLUGIN_SUFFIX ".mexw32")
  endif()
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PLUGIN_SUFFIX ".mexa64")
else()
  set(PLUGIN_SUFFIX ".mexglx")
endif()
set(PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)
if(NOT DEFINED PLUGIN_HOST_LIBS)
  set(PLUGIN_HOST_LIBS mx mex)
endif()

function(add_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ${PLUGIN_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${PLUGIN_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${PLUGIN_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${PLUGIN_HOST_LIBS})
  # No exceptions, so no C++ runtime needed (cmake/compileFlags.txt, plugins).
  plugins_flags(plugins pluginFlags)
  target_compile_options(${name} PRIVATE ${pluginFlags})
  # With sanitizer runtimes the plug-in's runtime symbols come from the
  # program that loads it, so they are left undefined in the plug-in file.
  # Whatever of the C++ and GCC runtimes a plug-in might need is linked in
  # (static-runtime), so it never depends on the system's libstdc++, which
  # MATLAB's own shadows; tools/check-linux-imports.sh checks the result.
  if(NOT WIN32 AND NOT PLUGINS_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      plugins_flags(static-runtime staticRuntime)
      target_link_options(${name} PRIVATE ${staticRuntime})
    endif()
  endif()
endfunction()

# add_plugin_program(<name> <sources...> [PLUGINS <plug-in>...]): a program
# run against the built plug-in files through the embedded host (a test, a
# benchmark, a fuzz target, the demo). It finds them through PLUGIN_DIR and
# PLUGIN_SUFFIX, includes from the source root and its own folder, links the
# host library, and is built after every plug-in of this build, or after the
# plug-ins PLUGINS names when it loads only those (the demo), so building it
# builds nothing it does not run.
function(add_plugin_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PLUGINS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE PLUGIN_DIR="${PLUGIN_OUTPUT_DIR}" PLUGIN_SUFFIX="${PLUGIN_SUFFIX}")
  target_link_libraries(${name} PRIVATE mx)
  set(plugins ${PLUGIN_NAMES})
  if(arg_PLUGINS)
    set(plugins ${arg_PLUGINS})
  endif()
  foreach(plugin IN LISTS plugins)
    if(TARGET ${plugin})
      add_dependencies(${name} ${plugin})
    endif()
  endforeach()
endfunction()
