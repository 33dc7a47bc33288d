# Run by ctest as a script; see CMakeLists.txt in this folder. Configures the source tree afresh as
# someone building by hand would, GoogleTest hidden: by default that works and adds only the
# library, the module and the tool; asking for the tests then fails, saying what they need.
function(configure work result_var output_var)
  file(REMOVE_RECURSE ${work})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

configure(${WORK_DIR}/default result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a default configure without GoogleTest failed:\n${output}")
endif()
foreach(folder tests fuzz bench)
  if(EXISTS ${WORK_DIR}/default/${folder})
    message(FATAL_ERROR "a default configure adds ${folder}/")
  endif()
endforeach()
foreach(folder cli boundary)
  if(NOT EXISTS ${WORK_DIR}/default/${folder})
    message(FATAL_ERROR "a default configure leaves out ${folder}/")
  endif()
endforeach()

configure(${WORK_DIR}/tests result output -DRASTERO_BUILD_TESTS=ON)
if(result EQUAL 0 OR NOT output MATCHES "RASTERO_BUILD_TESTS needs GoogleTest")
  message(FATAL_ERROR "asking for the tests without GoogleTest did not fail on it (${result}):\n${output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
