# Runs one libFuzzer target (cmake -P), in one of two modes:
#   check    the CTest run: RUNS inputs from a fixed random seed, starting
#            from the committed seeds in a scratch corpus that is emptied
#            first, so that every run of the tests does exactly the same.
#            Instrumented code that compares or hashes addresses steers the
#            fuzzer, so addresses must repeat too: no address-space
#            randomisation (setarch -R), and the same environment and
#            relative arguments, which sit on the stack, wherever the tree
#            is. Nor is the corpus reloaded (that happens by the clock).
#   explore  `make fuzz`: $ENV{FUZZ_SECONDS} seconds (default 300), the corpus
#            kept between runs in CORPUS, inputs up to $ENV{FUZZ_MAX_LEN}
#            bytes (default 1 MiB) from the start; findings go to FINDINGS.
# Variables: FUZZER, MODE, CORPUS, SEEDS (empty when there are none), RUNS,
# FINDINGS.
set(common -rss_limit_mb=4096 -timeout=120 -print_final_stats=1)
get_filename_component(name ${FUZZER} NAME)

if(MODE STREQUAL "check")
  file(REMOVE_RECURSE ${CORPUS})
  file(MAKE_DIRECTORY ${CORPUS}/corpus)
  if(SEEDS)
    file(GLOB seed_files ${SEEDS}/*)
    file(COPY ${seed_files} DESTINATION ${CORPUS}/corpus)
  endif()
  file(CREATE_LINK ${FUZZER} ${CORPUS}/fuzzer SYMBOLIC)
  set(launcher env -i PATH=/usr/local/bin:/usr/bin:/bin)
  execute_process(COMMAND setarch -R true RESULT_VARIABLE no_randomize OUTPUT_QUIET ERROR_QUIET)
  if(no_randomize EQUAL 0)
    list(APPEND launcher setarch -R)
  else()
    message(WARNING "setarch -R is not allowed here: this run may differ from the next")
  endif()
  execute_process(COMMAND ${launcher} ./fuzzer ${common} -seed=1 -runs=${RUNS} -reload=0 -artifact_prefix=found-
                          corpus
                  WORKING_DIRECTORY ${CORPUS} RESULT_VARIABLE result)
elseif(MODE STREQUAL "explore")
  set(seconds 300)
  if(DEFINED ENV{FUZZ_SECONDS} AND NOT "$ENV{FUZZ_SECONDS}" STREQUAL "")
    set(seconds $ENV{FUZZ_SECONDS})
  endif()
  set(max_len 1048576)
  if(DEFINED ENV{FUZZ_MAX_LEN} AND NOT "$ENV{FUZZ_MAX_LEN}" STREQUAL "")
    set(max_len $ENV{FUZZ_MAX_LEN})
  endif()
  file(MAKE_DIRECTORY ${CORPUS} ${FINDINGS})
  message(STATUS "fuzzing ${name} for ${seconds} s; corpus in ${CORPUS}")
  # Without -len_control=0 libFuzzer lengthens inputs only slowly and
  # rarely reaches the long inputs the limit allows.
  execute_process(COMMAND ${FUZZER} ${common} -max_total_time=${seconds} -max_len=${max_len} -len_control=0
                          -artifact_prefix=${FINDINGS}/${name}- ${CORPUS} ${SEEDS}
                  RESULT_VARIABLE result)
else()
  message(FATAL_ERROR "MODE must be check or explore")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${name} failed (${result})")
endif()
