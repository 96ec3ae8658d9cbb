# Shared build rules: the module-folder output layout, deliverable targets and test registration.

# Source folders in dependency order (a folder without CMakeLists.txt is skipped).
set(ZV_SOURCE_DIRS
  Platform/Win32
  Platform/Gui
  Common/Foundation
  Common/Formats
  Common/Util
  Common/Net/Netweave
  Platform/Vendor
  Common/MonideskBase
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
  CommonUtilitiesLib/Soundout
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
# Test programs and helpers outside the module folder find the libraries through the build paths.
set(CMAKE_BUILD_RPATH "$ORIGIN;$ORIGIN/..")
# What is built into the module folder searches only inside it, as installed: "$ORIGIN" for a file
# in bin/, and bin/ itself ("$ORIGIN/..") for one in a sub-folder. A target that needs another
# sub-folder names it in its INSTALL_RPATH (relative to $ORIGIN, never leaving bin/). No build
# folder is written into them, so a copied bin/ cannot load a library from where it was built.
function(zv_module_folder_run_paths)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        get_target_property(out ${target} RUNTIME_OUTPUT_DIRECTORY)
      elseif(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
        get_target_property(out ${target} LIBRARY_OUTPUT_DIRECTORY)
      else()
        continue()
      endif()
      if(NOT out)
        continue()
      endif()
      string(FIND "${out}/" "${ZV_BIN_DIR}/" under_bin)
      if(NOT under_bin EQUAL 0)
        continue()
      endif()
      get_target_property(paths ${target} INSTALL_RPATH)
      if(NOT paths)
        set(paths "$ORIGIN")
        if(NOT out STREQUAL ZV_BIN_DIR)
          list(APPEND paths "$ORIGIN/..")
        endif()
      endif()
      foreach(p IN LISTS paths)
        if(NOT p MATCHES "^\\$ORIGIN(/|$)")
          message(FATAL_ERROR "${target}: run path ${p} does not start at $ORIGIN")
        endif()
      endforeach()
      set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${paths}")
    endforeach()
  endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zv_module_folder_run_paths)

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

# zv_gtest(<name> SOURCES ... LIBS ... [LABELS unit|integration|peer|slow] [SANITIZE [CORE]]
#          [PREFIX <test-name prefix>] [TIMEOUT s] [THREAD_CHECK <gtest filter>|NONE]
#          [EXIT_THREAD_CHECK])
# One gtest executable; each case becomes a CTest test named <PREFIX>.<Suite>.<Case>.
# SANITIZE marks it for the sanitizer runs of scripts/test. CORE keeps it in the smaller
# sanitizer runs (ZV_SANITIZE_SCOPE=core): the foundation's threads and queues, the message stack,
# the client's link and record store, and the parsers of bytes from cameras and keyboards. Its
# sources are compiled in batches like every target's (ZV_UNITY below).
# THREAD_CHECK: for a program whose library starts no threads of its own, the tests that call it
# from several threads (a gtest filter) are all the thread checker runs; NONE leaves the program
# out of the thread checker's build.
# EXIT_THREAD_CHECK: for a program that loads the libraries as a host does, each test process fails
# if a thread it did not have before main still runs when it ends (tests/support).
function(zv_gtest name)
  cmake_parse_arguments(A "SANITIZE;CORE;EXIT_THREAD_CHECK" "PREFIX;TIMEOUT;THREAD_CHECK" "SOURCES;LIBS;LABELS;INCLUDES" ${ARGN})
  if(ZV_SANITIZED_ONLY AND NOT A_SANITIZE)
    return()
  endif()
  if(ZV_SANITIZED_ONLY AND ZV_SANITIZE_SCOPE STREQUAL "core" AND NOT A_CORE)
    return()
  endif()
  set(filter "")
  if(ZV_SANITIZE MATCHES "thread" AND A_THREAD_CHECK)
    if(A_THREAD_CHECK STREQUAL "NONE")
      return()
    endif()
    set(filter TEST_FILTER "${A_THREAD_CHECK}")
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
  if(A_EXIT_THREAD_CHECK)
    # Compiled once for every program that takes it; its object is the program's last, as its
    # source was.
    if(NOT TARGET zv_exit_thread_check)
      add_library(zv_exit_thread_check OBJECT ${CMAKE_SOURCE_DIR}/tests/support/zv_exit_thread_check.cpp)
      set_target_properties(zv_exit_thread_check PROPERTIES UNITY_BUILD OFF)
      target_compile_options(zv_exit_thread_check PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
    endif()
    target_link_libraries(${name} PRIVATE $<TARGET_OBJECTS:zv_exit_thread_check>)
    add_dependencies(${name} zv_exit_thread_check)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZV_TEST_PROGRAMS ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  zv_test_build_settings(${name})
  target_include_directories(${name} PRIVATE ${A_INCLUDES} ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  zv_test_definitions(${name})
  # Tests keep the user's data folder (database, snapshots) inside the build tree.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-data)
  # gtest_discover_tests passes one label through intact: a program's tests carry their first
  # label. A sanitizer build (ZV_SANITIZED_ONLY) holds only the SANITIZE programs.
  list(GET A_LABELS 0 label)
  gtest_discover_tests(${name}
    TEST_PREFIX "${A_PREFIX}."
    ${filter}
    PROPERTIES LABELS ${label} TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data"
    DISCOVERY_TIMEOUT 60)
endfunction()

# The paths every test program and shared helper is compiled with.
function(zv_test_definitions name)
  target_compile_definitions(${name} PRIVATE
    ZV_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZV_TEST_BIN_DIR="${ZV_BIN_DIR}"
    ZV_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    ZV_PYTHON="${Python3_EXECUTABLE}")
endfunction()

# zv_test_helper(<name> SOURCES ... [LIBS ...] [INCLUDES ...] [DEFINES ...])
# Helper sources that several test programs share, compiled once for all of them: an object
# library that a program names in its LIBS instead of listing the sources. It is compiled as the
# programs' own code is (the same options, definitions and precompiled header); LIBS, INCLUDES and
# DEFINES give it what the programs' own settings give their sources. Where programs compile a
# helper differently (UNICODE and the like), each kind has its own library. It is built only for
# the programs that take it.
function(zv_test_helper name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${A_SOURCES})
  # The programs are position-independent executables; the same option keeps the precompiled
  # header they share valid for the helper.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
  zv_test_build_settings(${name})
  target_include_directories(${name} PRIVATE ${A_INCLUDES} ${CMAKE_SOURCE_DIR}/tests/support)
  # The libraries give it their headers and definitions only: linking them stays with each
  # program, whose link line is then what it was with the sources.
  foreach(lib IN LISTS A_LIBS ITEMS GTest::gtest GTest::gmock)
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  zv_test_definitions(${name})
endfunction()

# ---- build speed ---------------------------------------------------------------------------
# One place for what makes a cold build cheaper; every library and test program gets it.

# ZV_DEBUG_INFO: the level of the -g that the build type brings (0 none, 1 functions and line
# tables, 2 or 3 full); empty keeps the build type's own. CI builds with 1: backtraces keep their
# lines, and objects and links shrink to a third.
set(ZV_DEBUG_INFO "" CACHE STRING "Debug-info level for the build type's -g (0-3, empty: unchanged)")
if(ZV_DEBUG_INFO MATCHES "^[0-3]$")
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g[0-3]?( |$)" "\\1-g${ZV_DEBUG_INFO}\\2" CMAKE_${lang}_FLAGS_${config}
                           "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# lld links several times faster than the default linker; used whenever the compiler takes it.
option(ZV_FAST_LINKER "Link with lld when the compiler can use it" ON)
if(ZV_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld ZV_HAVE_LLD)
  if(ZV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# ZV_UNITY: every library and program is compiled in unity batches of eight sources. The standard
# headers make up most of each source's text and are then read once per batch, which takes a
# third to a half off a cold build. Names at file scope, anonymous namespaces included, must
# differ between the sources of one target (a helper that two sources need lives in a header
# they share).
option(ZV_UNITY "Compile the sources of every target in batches" ON)
if(ZV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# Test programs: their own code is compiled at -O1 in optimised builds (the libraries they test
# keep the build type's level), in batches like every target, and with gtest and gmock from one
# header precompiled once for all of them.
option(ZV_TEST_PCH "Precompile gtest and gmock once for every test program" ON)
function(zv_test_build_settings name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  if(NOT ZV_TEST_PCH)
    return()
  endif()
  if(NOT TARGET zv_gtest_pch)
    # The carrier of the shared header: an executable like the test programs, so that it is
    # built with the same flags (a header precompiled with other flags would be ignored).
    set(carrier ${CMAKE_BINARY_DIR}/zv_gtest_pch.cpp)
    if(NOT EXISTS ${carrier})
      file(WRITE ${carrier} "int main() { return 0; }\n")
    endif()
    add_executable(zv_gtest_pch EXCLUDE_FROM_ALL ${carrier})
    target_compile_options(zv_gtest_pch PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
    target_link_libraries(zv_gtest_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
    target_precompile_headers(zv_gtest_pch PRIVATE $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>
                              $<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>)
  endif()
  target_precompile_headers(${name} REUSE_FROM zv_gtest_pch)
endfunction()
# ccache caches compilations that use a precompiled header only when told to be sloppy about
# the header's defines and time stamps.
if(ZV_TEST_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  find_program(ZV_ENV_PROGRAM env)
  if(ZV_ENV_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ZV_ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros
        ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endif()

# A sanitizer build (ZV_SANITIZED_ONLY) holds the SANITIZE programs and what they need: the
# programs and static or object libraries of the source folders that none of them links are left
# out of "all". Shared libraries stay in, as a test may load one at run time. The core scope keeps
# only its test programs in "all": what they link or name with add_dependencies (the libraries and
# helper programs they load or start at run time) is built for them.
function(zv_prune_sanitized_build)
  if(ZV_SANITIZE_SCOPE STREQUAL "core")
    get_property(programs GLOBAL PROPERTY ZV_TEST_PROGRAMS)
    set(kept_types "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
  else()
    set(programs "")
    set(kept_types "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
  endif()
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    string(FIND "${dir}/" "${CMAKE_SOURCE_DIR}/tests/" under_tests)
    if(under_tests EQUAL 0 AND NOT ZV_SANITIZE_SCOPE STREQUAL "core")
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "${kept_types}" AND NOT target IN_LIST programs)
        set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endwhile()
endfunction()
if(ZV_SANITIZED_ONLY)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zv_prune_sanitized_build)
endif()
