# quv_precompile_qt(TARGET): the Qt headers precompiled once per target. Skipped when ccache is
# used: ccache cannot cache a compile that reads a precompiled header (and a header built in one
# folder never matches another checkout), while without it every unchanged file is a cache hit,
# in any checkout of the project.
function(quv_precompile_qt name)
  if(NOT CCACHE_PROGRAM)
    target_precompile_headers(${name} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch.h")
  endif()
endfunction()

# quv_add_library(NAME folder DEPS ... [SOURCES ...] [EXCLUDE ...]): one static library from the
# .cpp/.h files of a folder (not recursive), or from the files named in SOURCES; files named in
# EXCLUDE belong to another library of the folder. DEPS names only libraries of lower layers
# (cmake/layers.txt; the layer check test holds every folder to it), so the links form no cycle.
function(quv_add_library name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(A_SOURCES)
    list(TRANSFORM A_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE _src)
  else()
    file(GLOB _src CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
         "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  endif()
  foreach(_f IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM _src "${CMAKE_CURRENT_SOURCE_DIR}/${_f}")
  endforeach()
  if(NOT _src)
    set(_src "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Threads::Threads ${A_DEPS})
  quv_precompile_qt(${name})
endfunction()

# quv_add_test(NAME SOURCES ... DEPS ...): a GoogleTest program whose cases CTest runs one by one,
# each in its own process with the offscreen platform and a private program folder.
function(quv_add_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE quv_testsupport ${A_DEPS})
  quv_precompile_qt(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUV_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUV_BUILD_APPDIR=${QUV_APPDIR}")
endfunction()

# quv_add_display_test(NAME SCREEN WxHxD [WINDOW_MANAGER] COMMAND ... [ENVIRONMENT ...] [PROPERTIES ...]):
# a CTest entry that runs COMMAND on a private virtual X display (scripts/virtual-display.sh), with a
# window manager when asked, and the environment of a test program on that display. The entry is
# added whatever this machine has installed: a display, window manager or tool missing when it runs
# makes it skip, never vanish from the list. It passes only when everything it names ran and passed:
# a test program that skipped any of its tests, or a command that ended with 77, reports it skipped
# (the program's other results are in its output), and a failure fails it. Its labels, "display" and
# "window-manager", select these entries.
function(quv_add_display_test name)
  cmake_parse_arguments(A "WINDOW_MANAGER" "SCREEN" "COMMAND;ENVIRONMENT;PROPERTIES" ${ARGN})
  set(_manager)
  set(_labels display)
  if(A_WINDOW_MANAGER)
    set(_manager --window-manager)
    list(APPEND _labels window-manager)
  endif()
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/virtual-display.sh ${_manager} ${A_SCREEN} ${A_COMMAND})
  set(_env QT_QPA_PLATFORM=xcb QUV_SOURCE_DIR=${PROJECT_SOURCE_DIR} QUV_BUILD_APPDIR=${QUV_APPDIR} QUV_TEST_SKIP_STATUS=77
      ${A_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${_env}" SKIP_RETURN_CODE 77 LABELS "${_labels}" ${A_PROPERTIES})
endfunction()
