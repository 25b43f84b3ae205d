# The plug-ins as a build that forgets the project's flags would make them:
# floating-point contraction forced on (after cmake/compileFlags.txt's
# -ffp-contract=off, so it wins), so that a test run against them shows
# whether the kernels' exact-arithmetic regions alone keep every product
# rounded on its own. tools/suites/aarch64.sh includes it after project()
# (CMAKE_PROJECT_INCLUDE):
#
#   -DPLUGINS_CONTRACT=REGIONS     the regions in place, contraction as the
#                                  compiler does it unless told not to: GCC's
#                                  -ffp-contract=fast, clang's
#                                  -ffp-contract=on. Every test must pass.
#   -DPLUGINS_CONTRACT=NO_REGIONS  -ffp-contract=fast with the regions left
#                                  out (common/exactArithmeticBegin.h and
#                                  End.h found first as empty files): the
#                                  tests that products are rounded must fail.
#
# clang's -ffp-contract=fast disregards every pragma, so no region holds
# against it (clang 14 then fuses in recurStream, traceEnvelope and
# strokeGlyphs alike); only -ffp-contract=off does, which every build of the
# project passes.
if(NOT PLUGINS_CONTRACT MATCHES "^(REGIONS|NO_REGIONS)$")
  message(FATAL_ERROR "PLUGINS_CONTRACT must be REGIONS or NO_REGIONS, not '${PLUGINS_CONTRACT}'")
endif()

function(plugins_force_contraction)
  set(emptyRegions ${CMAKE_BINARY_DIR}/noExactRegions)
  if(PLUGINS_CONTRACT STREQUAL "NO_REGIONS")
    foreach(header exactArithmeticBegin.h exactArithmeticEnd.h)
      file(WRITE ${emptyRegions}/common/${header} "// left out: contraction check without regions\n")
    endforeach()
  endif()
  if(PLUGINS_CONTRACT STREQUAL "REGIONS" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(contract -ffp-contract=on)
  else()
    set(contract -ffp-contract=fast)
  endif()
  message(STATUS "Plug-ins built with ${contract} (${PLUGINS_CONTRACT})")
  foreach(name IN LISTS PLUGIN_NAMES)
    if(NOT TARGET ${name})
      continue()
    endif()
    target_compile_options(${name} PRIVATE ${contract})
    if(PLUGINS_CONTRACT STREQUAL "NO_REGIONS")
      target_include_directories(${name} BEFORE PRIVATE ${emptyRegions})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL plugins_force_contraction)
