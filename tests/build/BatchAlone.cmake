# `make run` builds the target tepidor-batch alone: the commands that make it must build no
# test, no test framework and not the Python module, which `make test` builds.
execute_process(COMMAND "${NINJA}" -C "${BINARY_DIR}" -t commands tepidor-batch
                OUTPUT_VARIABLE commands RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ninja -t commands tepidor-batch failed (${status})")
endif()
# What each command makes, by its output: the checkout's own path may hold any word.
string(REGEX MATCHALL "-o [^ \n]*(tests/|_tests|gtest|python/|_core\\.cpython)[^ \n]*" extra "${commands}")
if(extra)
  list(GET extra 0 first)
  message(FATAL_ERROR "the batch tool's build also builds: ${first}")
endif()
string(REGEX MATCH "-o [^ \n]*/tepidor-batch[ \n]" linked "${commands}")
if(NOT linked)
  message(FATAL_ERROR "no command links tepidor-batch")
endif()
