# The plug-ins as a build that forgets the project's flags would make them:
# floating-point contraction forced on (-ffp-contract=fast, after
# cmake/compileFlags.txt's -ffp-contract=off, so it wins), so that a test run
# against them shows whether the kernels' exact-arithmetic regions alone keep
# every product rounded on its own. tools/suites/aarch64.sh includes it after
# project() (CMAKE_PROJECT_INCLUDE):
#
#   -DPLUGINS_CONTRACT=REGIONS     the regions in place: every test must pass
#   -DPLUGINS_CONTRACT=NO_REGIONS  the regions left out as well
#                                  (common/exactArithmeticBegin.h and End.h
#                                  found first as empty files): the tests that
#                                  products are rounded must fail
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
  foreach(name IN LISTS PLUGIN_NAMES)
    if(NOT TARGET ${name})
      continue()
    endif()
    target_compile_options(${name} PRIVATE -ffp-contract=fast)
    if(PLUGINS_CONTRACT STREQUAL "NO_REGIONS")
      target_include_directories(${name} BEFORE PRIVATE ${emptyRegions})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL plugins_force_contraction)
