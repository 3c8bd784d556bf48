# Runs one libFuzzer target (cmake -P), in one of two modes:
#   check    the CTest run: RUNS inputs from a fixed random seed, starting
#            from the committed seeds in a scratch corpus that is emptied
#            first, so that every run of the tests does exactly the same.
#            Two more things make it so: no corpus reloading (which happens
#            by the clock), and no address-space randomisation (setarch -R),
#            since instrumented code that compares or hashes addresses
#            otherwise steers the fuzzer differently on every run.
#   explore  `make fuzz`: $ENV{FUZZ_SECONDS} seconds (default 300), the corpus
#            kept between runs in CORPUS, inputs up to $ENV{FUZZ_MAX_LEN}
#            bytes (default 1 MiB) from the start; findings go to FINDINGS.
# Variables: FUZZER, MODE, CORPUS, SEEDS (empty when there are none), RUNS,
# FINDINGS.
set(common -rss_limit_mb=4096 -timeout=120)
if(MODE STREQUAL "check")
  file(REMOVE_RECURSE ${CORPUS})
  file(MAKE_DIRECTORY ${CORPUS})
  set(args -seed=1 -runs=${RUNS} -reload=0 -print_final_stats=1 -artifact_prefix=${CORPUS}/)
  execute_process(COMMAND setarch -R true RESULT_VARIABLE no_randomize OUTPUT_QUIET ERROR_QUIET)
  if(no_randomize EQUAL 0)
    set(launcher setarch -R)
  else()
    message(WARNING "setarch -R is not allowed here: this run may differ from the next")
  endif()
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
  get_filename_component(name ${FUZZER} NAME)
  message(STATUS "fuzzing ${name} for ${seconds} s; corpus in ${CORPUS}")
  # Without -len_control=0 libFuzzer lengthens inputs only slowly and
  # rarely reaches the long inputs the limit allows.
  set(args -max_total_time=${seconds} -max_len=${max_len} -len_control=0 -print_final_stats=1
           -artifact_prefix=${FINDINGS}/${name}-)
else()
  message(FATAL_ERROR "MODE must be check or explore")
endif()
execute_process(COMMAND ${launcher} ${FUZZER} ${common} ${args} ${CORPUS} ${SEEDS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result})")
endif()
