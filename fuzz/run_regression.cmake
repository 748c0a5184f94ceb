# Runs the libFuzzer target for a fixed number of runs from a fixed seed over
# the seed corpus.  New inputs go to a scratch directory (never into the
# sources); a crash, leak, timeout or out-of-memory fails the test and leaves
# the input in WORK/artifacts.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/new ${WORK}/artifacts)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=20 -rss_limit_mb=2048
          -artifact_prefix=${WORK}/artifacts/ -print_final_stats=1 ${WORK}/new ${CORPUS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tav_fuzz failed (${status}); inputs in ${WORK}/artifacts")
endif()
