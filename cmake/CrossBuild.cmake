# Included right after project() by the toolchain files in this folder
# (CMAKE_PROJECT_streamPlugins_INCLUDE), before the plug-ins are defined.
#
# - GoogleTest is built from source with the cross compiler and stands in for
#   find_package(GTest) in tests/.
# - Windows: the plug-ins link against import libraries that dlltool makes
#   from the names cmake/hostExports.txt lists for the platform
#   (PLUGIN_HOST_LIBS), so they load in any host whose libmx.dll and
#   libmex.dll export these names, as MATLAB's do; a plug-in
#   with a cmake/<name>-<processor>.def gets the extra exports listed there.

if(NOT DEFINED PLUGINS_BUILD_TESTS OR PLUGINS_BUILD_TESTS)
  set(PLUGINS_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PLUGINS_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # find_package(GTest) looks here first and finds the targets just made
  # (GTest::gtest, GTest::gtest_main).
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
       "# GoogleTest is built in this tree from ${PLUGINS_GTEST_SOURCE_DIR}\n")
endif()

if(WIN32)
  # Host libraries and test programs side by side, so Windows finds the DLLs.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "dlltool is needed to make the host import libraries")
  endif()
  # The import libraries' definitions come from cmake/hostExports.txt: the
  # names MATLAB's libmx.dll and libmex.dll export for this platform (win64
  # or win32), written here as .def files. All are C (cdecl) functions.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(hostPlatform win64)
  else()
    set(hostPlatform win32)
  endif()
  set(importDir ${CMAKE_BINARY_DIR}/hostImports)
  set(importLibs)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/hostExports.txt hostExportLines REGEX "^lib")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/hostExports.txt)
  foreach(lib mx mex)
    set(defText "; Made by cmake/CrossBuild.cmake from cmake/hostExports.txt (${hostPlatform}).\nLIBRARY lib${lib}.dll\nEXPORTS\n")
    foreach(line IN LISTS hostExportLines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      separate_arguments(fields UNIX_COMMAND "${line}")
      list(GET fields 0 library)
      list(GET fields 1 name)
      list(SUBLIST fields 2 -1 platforms)
      if(library STREQUAL "lib${lib}" AND hostPlatform IN_LIST platforms)
        string(APPEND defText "    ${name}\n")
      endif()
    endforeach()
    set(def ${importDir}/lib${lib}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "${defText}" @ONLY)
    set(out ${importDir}/lib${lib}-import.a)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname lib${lib}.dll --output-lib ${out}
      DEPENDS ${def}
      COMMENT "Import library for lib${lib}.dll from ${def}")
    list(APPEND importLibs ${out})
  endforeach()
  add_custom_target(hostImportLibraries DEPENDS ${importLibs})
  add_library(hostImports INTERFACE)
  target_link_libraries(hostImports INTERFACE ${importLibs})
  add_dependencies(hostImports hostImportLibraries)
  set(PLUGIN_HOST_LIBS hostImports)

  # After the top-level CMakeLists.txt has defined the plug-ins.
  function(plugins_add_export_definitions)
    foreach(name IN LISTS PLUGIN_NAMES)
      set(def ${CMAKE_SOURCE_DIR}/cmake/${name}-${CMAKE_SYSTEM_PROCESSOR}.def)
      if(TARGET ${name} AND EXISTS ${def})
        target_sources(${name} PRIVATE ${def})
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL plugins_add_export_definitions)
endif()
