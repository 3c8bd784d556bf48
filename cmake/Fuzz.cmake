# libFuzzer targets need clang, while the program and its tests build with
# g++. The test build therefore configures a second, clang build of the same
# tree (TW_FUZZ_BUILD=ON) under <build>/fuzz that makes only the fuzzers, and
# registers each fuzzer twice:
#
# tw_add_fuzzer(<name> PREFIX <area> SOURCES ... LIBS ... [RUNS n])
#   fuzz build: an executable <name> built with -fsanitize=fuzzer,address,undefined
#   test build: the test "<area>.fuzz.<name>": n inputs (default 10000) from a
#               fixed random seed over the committed seeds, the same on every
#               run (see run_fuzzer.cmake); and the target "fuzz-<name>" (all of them: "fuzz") that
#               explores for $FUZZ_SECONDS with its corpus kept under
#               <build>/fuzz-corpus/<name> and findings in <build>/fuzz-findings.
include(ExternalProject)

# In the fuzz build every library is instrumented for coverage, so the fuzzers
# are guided by the code they reach, not only by their own file.
if(TW_FUZZ_BUILD)
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Only the fuzzers and what they link are built, not every library.
  add_custom_target(tw_fuzz_all)
endif()

set(TW_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)

set(TW_RUN_FUZZER ${CMAKE_CURRENT_LIST_DIR}/run_fuzzer.cmake)

if(NOT TW_FUZZ_BUILD)
  add_custom_target(fuzz)
endif()

function(tw_add_fuzzer name)
  cmake_parse_arguments(ARG "" "PREFIX;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 10000)
  endif()
  if(TW_FUZZ_BUILD)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_dependencies(tw_fuzz_all ${name})
    return()
  endif()
  set(fuzzer ${TW_FUZZ_BINARY_DIR}/tests/fuzz/${name})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  if(NOT EXISTS ${seeds})
    set(seeds "")
  endif()
  add_test(NAME ${ARG_PREFIX}.fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -DMODE=check -DFUZZER=${fuzzer} -DSEEDS=${seeds} -DRUNS=${ARG_RUNS}
            -DCORPUS=${CMAKE_CURRENT_BINARY_DIR}/check-${name} -P ${TW_RUN_FUZZER})
  set_tests_properties(${ARG_PREFIX}.fuzz.${name} PROPERTIES TIMEOUT 600)
  add_custom_target(fuzz-${name}
    COMMAND ${CMAKE_COMMAND} -DMODE=explore -DFUZZER=${fuzzer} -DSEEDS=${seeds}
            -DCORPUS=${CMAKE_BINARY_DIR}/fuzz-corpus/${name} -DFINDINGS=${CMAKE_BINARY_DIR}/fuzz-findings
            -P ${TW_RUN_FUZZER}
    USES_TERMINAL)
  add_dependencies(fuzz-${name} tw_fuzzers)
  add_dependencies(fuzz fuzz-${name})
endfunction()

# Called by the test build: the clang sub-build, rebuilt with every build.
function(tw_add_fuzz_build)
  ExternalProject_Add(tw_fuzzers
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${TW_FUZZ_BINARY_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
               -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_FUZZ_BUILD=ON
               -DTW_SANITIZE=ON -DTW_WERROR=OFF -Wno-dev
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target tw_fuzz_all
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endfunction()
