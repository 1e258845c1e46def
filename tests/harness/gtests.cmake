# SPDX-FileCopyrightText: 2026 The proclist developers
# SPDX-License-Identifier: MIT
#
# Read by ctest, with exe, verdict, prefix, filter, extra_args and properties
# set: each test of the GoogleTest program exe (those that filter selects) is
# a test of its own, named prefix + Suite.Test, run by the verdict program,
# which ends as GoogleTest's record of the test says (77 for a skip). No line
# of a test's output makes it a skip.
# Each program's file is read in the same scope as the others'.
set(filter_arg)
set(suite)
if(filter)
  set(filter_arg "--gtest_filter=${filter}")
endif()
execute_process(COMMAND "${exe}" --gtest_list_tests ${filter_arg}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET TIMEOUT 60)
if(NOT status EQUAL 0)
  # Not built, or it cannot list its tests: one test that fails as it does.
  get_filename_component(name "${exe}" NAME)
  add_test("${prefix}${name}.unlisted" "${exe}" --gtest_list_tests ${filter_arg})
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
foreach(line IN LISTS listing)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ #]+)" AND suite)
    set(test "${CMAKE_MATCH_1}")
    set(name "${prefix}${suite}.${test}")
    string(REPLACE "DISABLED_" "" name "${name}")
    add_test("${name}" "${verdict}" "${exe}" "--gtest_filter=${suite}.${test}"
      --gtest_also_run_disabled_tests ${extra_args})
    set_tests_properties("${name}" PROPERTIES SKIP_RETURN_CODE 77 ${properties})
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
    endif()
  endif()
endforeach()
