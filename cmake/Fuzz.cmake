# libFuzzer targets need clang, while the program and its tests build with
# g++. The test build therefore configures a second, clang build of the same
# tree (TW_FUZZ_BUILD=ON) under <build>/fuzz that makes only the fuzzers, and
# registers each fuzzer as a short CTest run.
#
# tw_add_fuzzer(<name> PREFIX <area> SOURCES ... LIBS ... [SECONDS n])
#   fuzz build: an executable <name> built with -fsanitize=fuzzer,address,undefined
#   test build: the test "<area>.fuzz.<name>" running it for n seconds (default 10)
include(ExternalProject)

# In the fuzz build every library is instrumented for coverage, so the fuzzers
# are guided by the code they reach, not only by their own file.
if(TW_FUZZ_BUILD)
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Only the fuzzers and what they link are built, not every library.
  add_custom_target(tw_fuzz_all)
endif()

set(TW_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)

function(tw_add_fuzzer name)
  cmake_parse_arguments(ARG "" "PREFIX;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 10)
  endif()
  if(TW_FUZZ_BUILD)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_dependencies(tw_fuzz_all ${name})
  else()
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
    file(MAKE_DIRECTORY ${corpus})
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
    set(seed_arg)
    if(EXISTS ${seeds})
      set(seed_arg ${seeds})
    endif()
    add_test(NAME ${ARG_PREFIX}.fuzz.${name}
      COMMAND ${TW_FUZZ_BINARY_DIR}/tests/fuzz/${name}
              -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -timeout=10
              -print_final_stats=0 ${corpus} ${seed_arg})
    set_tests_properties(${ARG_PREFIX}.fuzz.${name} PROPERTIES TIMEOUT 300)
  endif()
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
