# rud_library(NAME <target> DIR <folder> [LIBS ...])
# One static library per folder: every .cpp directly in DIR (not in sub-folders).
function(rud_library)
  cmake_parse_arguments(A "" "NAME;DIR" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h ${A_DIR}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "_fuzz\\.cpp$")
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${A_NAME} STATIC ${srcs})
    target_include_directories(${A_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    target_compile_options(${A_NAME} PRIVATE ${RUD_WARNINGS})
    target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
  else()
    # Nothing built here yet: an interface library keeps the dependency graph whole.
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    target_link_libraries(${A_NAME} INTERFACE ${A_LIBS})
  endif()
endfunction()

# rud_tests(LIBS ... [SUITE_PORTS name_test ...]): one test executable per *_test.cpp in the
# calling folder, each with the shared test main (QApplication, then GoogleTest), discovered
# at test time so that listing never needs a display. The programs named in SUITE_PORTS run
# the real shell, which listens on the suite's fixed TCP ports: they never run side by side.
find_program(RUD_DBUS_RUN_SESSION dbus-run-session REQUIRED)

function(rud_tests)
  cmake_parse_arguments(A "" "" "LIBS;SUITE_PORTS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  # Named after the folder below tests/: tests/shell/main/X_test.cpp -> shell_main_X_test.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(exe ${folder}_${n})
    add_executable(${exe} ${t})
    target_compile_options(${exe} PRIVATE ${RUD_WARNINGS})
    target_link_libraries(${exe} PRIVATE rud_testkit ${A_LIBS})
    # Every test process gets a session bus of its own, so tests running side by side
    # never find each other's windows (the suite's window names are fixed).
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${RUD_DBUS_RUN_SESSION};--")
    set(props TIMEOUT 300 ENVIRONMENT "RUD_TEST_BIN=${CMAKE_BINARY_DIR}")
    if(n IN_LIST A_SUITE_PORTS)
      list(APPEND props RESOURCE_LOCK rud_suite_ports)
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endforeach()
endfunction()
