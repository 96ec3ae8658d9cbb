# The records code (database, QRF writer, index, cutter) with the few client-core sources it uses,
# as an object library of its own for the records tests, fuzz target and benchmark, so that they
# build while the rest of the client core changes. The deliverable compiles the same files through
# VmsclientObjects.
if(TARGET VmsclientRecords)
  return()
endif()
if(NOT TARGET SQLite::SQLite3)
  find_package(SQLite3 REQUIRED)
endif()
if(NOT TARGET JsonCpp::JsonCpp)
  find_package(jsoncpp REQUIRED)
endif()
file(GLOB VMSCLIENT_RECORDS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Vmsclient/records/*.cpp)
add_library(VmsclientRecords OBJECT ${VMSCLIENT_RECORDS_SOURCES}
  ${CMAKE_SOURCE_DIR}/Vmsclient/SdkLog.cpp ${CMAKE_SOURCE_DIR}/Vmsclient/SdkUtil.cpp)
target_include_directories(VmsclientRecords PUBLIC ${CMAKE_SOURCE_DIR}/Vmsclient ${CMAKE_SOURCE_DIR}/Vmsclient/records)
target_link_libraries(VmsclientRecords PUBLIC ZVFormats ZVLog Bedrock SQLite::SQLite3 JsonCpp::JsonCpp Threads::Threads
  ${CMAKE_DL_LIBS})
if(TARGET ZVWin32)
  target_link_libraries(VmsclientRecords PUBLIC ZVWin32)
  target_compile_definitions(VmsclientRecords PRIVATE VMS_HAVE_ZVWIN32)
endif()
# Coverage for the fuzzer inside the library, not only in the target's own file.
if(ZV_FUZZ)
  target_compile_options(VmsclientRecords PRIVATE -fsanitize=fuzzer-no-link)
endif()
