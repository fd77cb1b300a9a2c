# Registers the tests of a gtest program with ctest, one entry per test
# suite: `Suite` runs the program with --gtest_filter=Suite.* in one process.
# Starting a test program costs about half a second of processor time (it
# maps a few hundred shared libraries), more than most unit tests take, so a
# process per case would spend most of a run starting programs. A failing
# case is still named: ctest prints the program's output, which ends with
# gtest's list of the failed cases.
#
# Suites in PER_CASE keep an entry per case (`Suite.Case`), each in a
# process of its own; a case named there (`Suite.Case`) gets an entry and a
# process of its own, and its suite's entry runs the others. A PER_CASE of
# ALL gives every case an entry and a process of its own (the X server
# tests: each takes a display of its own).
#
# A suite's entry passes when its cases passed, some of them maybe skipped
# (scripts/test lists each skipped case with its reason), and is skipped
# when every case it ran skipped: the program then ends with the status
# FRAMELUX_TEST_SKIP_STATUS names (TestMain.cpp), which is the entry's
# SKIP_RETURN_CODE. Not a SKIP_REGULAR_EXPRESSION: ctest lets that win over
# the program's status, so a suite with one case skipped and one failed
# would be reported skipped.
#
# Run by ctest before the tests (like gtest_discover_tests' PRE_TEST mode),
# with: EXECUTABLE, WORKING_DIR, TESTS_FILE (where the entries are cached
# until the program changes), PER_CASE (suite and case names, or ALL),
# LABELS, SKIP_STATUS (the status of a process whose every case skipped),
# CASE_TIMEOUT (seconds a case may take alone), PER_CASE_SECONDS (added to a
# suite's limit for each case after its first) and PROPERTIES (more test
# properties of every entry, maybe none).

function(framelux_register_suites)
  execute_process(
    COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
  endif()

  # Lines "Suite." (a "  # TypeParam = ..." may follow) and "  Case" (a
  # "  # GetParam() = ..." may follow).
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^ +(.+)$")
      set(case "${CMAKE_MATCH_1}")
      # A disabled case (a child process of another test) is not run.
      if(suite STREQUAL "" OR case MATCHES "^DISABLED_" OR name_${suite} MATCHES "^DISABLED_")
        continue()
      endif()
      list(APPEND cases_${suite} "${case}")
    elseif(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      set(suite "${key}")
      set(name_${key} "${CMAKE_MATCH_1}")
      set(cases_${key} "")
      list(APPEND suites "${key}")
    endif()
  endforeach()

  set(out "")
  set(labels "${LABELS}")
  set(skip "ENVIRONMENT FRAMELUX_TEST_SKIP_STATUS=${SKIP_STATUS} SKIP_RETURN_CODE ${SKIP_STATUS} ${PROPERTIES}")
  foreach(key IN LISTS suites)
    set(name "${name_${key}}")
    list(LENGTH cases_${key} count)
    if(count EQUAL 0)
      continue()
    endif()
    list(FIND PER_CASE "${name}" per_case)
    if(PER_CASE STREQUAL "ALL")
      set(per_case 0)
    endif()
    set(alone "")
    set(together "")
    foreach(case IN LISTS cases_${key})
      list(FIND PER_CASE "${name}.${case}" own)
      if(per_case GREATER -1 OR own GREATER -1)
        list(APPEND alone "${case}")
      else()
        list(APPEND together "${case}")
      endif()
    endforeach()
    foreach(case IN LISTS alone)
      string(APPEND out
        "add_test([==[${name}.${case}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${name}.${case}]==])\n"
        "set_tests_properties([==[${name}.${case}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
        " LABELS [==[${labels}]==] TIMEOUT ${CASE_TIMEOUT} ${skip})\n")
    endforeach()
    list(LENGTH together count)
    if(count GREATER 0)
      # The cases that run alone are left out of the suite's process.
      set(filter "${name}.*")
      set(sep "-")
      foreach(case IN LISTS alone)
        string(APPEND filter "${sep}${name}.${case}")
        set(sep ":")
      endforeach()
      math(EXPR timeout "${CASE_TIMEOUT} + (${count} - 1) * ${PER_CASE_SECONDS}")
      # Larger suites start first, so that no long one is left for the end
      # of a run.
      string(APPEND out
        "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
        " LABELS [==[${labels}]==] TIMEOUT ${timeout} COST ${count} ${skip})\n")
    endif()
  endforeach()
  file(WRITE "${TESTS_FILE}" "${out}")
endfunction()

if(EXISTS "${EXECUTABLE}")
  if(NOT EXISTS "${TESTS_FILE}" OR NOT "${TESTS_FILE}" IS_NEWER_THAN "${EXECUTABLE}"
     OR NOT "${TESTS_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT "${TESTS_FILE}" IS_NEWER_THAN "${SETTINGS_FILE}")
    framelux_register_suites()
  endif()
  include("${TESTS_FILE}")
else()
  get_filename_component(program "${EXECUTABLE}" NAME)
  add_test(${program}_NOT_BUILT ${program}_NOT_BUILT)
endif()
