# Shared build rules: the module-folder output layout, deliverable targets and test registration.

# Source folders in dependency order (a folder without CMakeLists.txt is skipped).
set(ZV_SOURCE_DIRS
  Platform/Win32
  Platform/Gui
  Common/Foundation
  Common/Util
  Common/Net/Netweave
  Platform/Vendor
  Monidesk/base
  Clarifix
  Camlink
  Joylink
  Mosaicer
  Vmsclient
  Vmsclient/records
  Vmsclient/modules
  Vmsclient/requests
  Vmsclient/channels
  Vmsclient/slices
  plugins
  CommonUtilitiesLib/StreamAnalyzer
  Monidesk
  Pilotcli
  decoders
  Common/Media
  Devbridge
  Picpanel
)

set(ZV_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${ZV_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${ZV_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# Deliverables find each other beside themselves, as in the installed module folder.
set(CMAKE_BUILD_RPATH "$ORIGIN;$ORIGIN/..")
set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/..")

# zv_library(<name> [SUBDIR <dir under bin/>] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]
#            [INCLUDES ...] [DEFINES ...])
# A deliverable shared library, written to bin/ (or bin/<SUBDIR>/), built with hidden
# visibility; exported symbols carry the library's export macro.
function(zv_library name)
  cmake_parse_arguments(A "" "SUBDIR" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;INCLUDES;DEFINES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  if(A_SUBDIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZV_BIN_DIR}/${A_SUBDIR})
  endif()
  target_include_directories(${name} PUBLIC ${A_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZV_DELIVERABLES ${name})
endfunction()

# zv_gtest(<name> SOURCES ... LIBS ... [LABELS unit|integration|peer|slow] [SANITIZE]
#          [PREFIX <test-name prefix>] [TIMEOUT s])
# One gtest executable; each case becomes a CTest test named <PREFIX>.<Suite>.<Case>.
# SANITIZE marks it for the sanitizer runs of scripts/test.
function(zv_gtest name)
  cmake_parse_arguments(A "SANITIZE" "PREFIX;TIMEOUT" "SOURCES;LIBS;LABELS;INCLUDES" ${ARGN})
  if(ZV_SANITIZED_ONLY AND NOT A_SANITIZE)
    return()
  endif()
  if(NOT A_PREFIX)
    set(A_PREFIX ${name})
  endif()
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${A_INCLUDES} ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZV_TEST_BIN_DIR="${ZV_BIN_DIR}"
    ZV_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZV_PYTHON="${Python3_EXECUTABLE}")
  # Tests keep the user's data folder (database, snapshots) inside the build tree.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-data)
  # gtest_discover_tests passes one label through intact: a program's tests carry their first
  # label. A sanitizer build (ZV_SANITIZED_ONLY) holds only the SANITIZE programs.
  list(GET A_LABELS 0 label)
  gtest_discover_tests(${name}
    TEST_PREFIX "${A_PREFIX}."
    PROPERTIES LABELS ${label} TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data"
    DISCOVERY_TIMEOUT 60)
endfunction()
