include(GoogleTest)
find_package(GTest REQUIRED)

set(TW_TEST_PEERS_DIR ${CMAKE_BINARY_DIR}/test-peers)
set(TW_PEERS_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/peers)
file(MAKE_DIRECTORY ${TW_TEST_PEERS_DIR})

# tw_add_gtest(<target> PREFIX <area> SOURCES ... [LIBS ...]
#              [WRAPPER <command...>] [FIXTURES <fixture...>] [LOCK <resource>])
# Builds one GoogleTest binary and registers each test case as
# "<area>.<Suite>.<Case>", so that `ctest -R <area>.` picks one area.
# WRAPPER runs every case (and the discovery) inside a helper such as the
# keyring or display wrapper; FIXTURES names the CTest fixtures (test
# peers) the cases need.
function(tw_add_gtest target)
  cmake_parse_arguments(ARG "" "PREFIX;LOCK" "SOURCES;LIBS;WRAPPER;FIXTURES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock tw_warnings)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_WRAPPER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_WRAPPER}")
  endif()
  target_link_libraries(${target} PRIVATE tw_test_support)
  set(props TIMEOUT 300)
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${ARG_PREFIX}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  if(ARG_FIXTURES)
    # gtest_discover_tests flattens list-valued properties (two fixtures would
    # become a property name), so a script included after the discovered
    # tests sets them.
    set(fixtures_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_fixtures.cmake)
    file(WRITE ${fixtures_script}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES FIXTURES_REQUIRED \"${ARG_FIXTURES}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fixtures_script})
  endif()
endfunction()
