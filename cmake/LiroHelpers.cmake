set(LIRO_CASE_GROUP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LiroCaseGroup.cmake)
if(LIRO_TSAN)
  # Every program that holds a thread case, for the ThreadSanitizer run.
  add_custom_target(liro_thread_tests)
endif()

# liro_thread_cases(VAR HOLDS): the sources in VAR less the case files that
# hold no case of a thread suite (LIRO_THREAD_SUITES, a pattern of suite
# names); files without cases (helpers) stay. HOLDS tells whether a case
# file stayed. The ThreadSanitizer build compiles only those; the other
# cases run in the test build. That build configures again when a source
# changes, so that a new thread case is found.
function(liro_thread_cases var holds)
  set(kept)
  set(found FALSE)
  set(macro "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*")
  foreach(src IN LISTS ${var})
    set(path ${src})
    if(NOT IS_ABSOLUTE "${path}")
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(src MATCHES "^\\$<" OR NOT EXISTS "${path}")
      list(APPEND kept ${src})
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(STRINGS ${path} cases REGEX "${macro}[A-Za-z0-9_]+[ \t]*,")
    file(STRINGS ${path} threadCases REGEX "${macro}(${LIRO_THREAD_SUITES})[ \t]*,")
    if(threadCases)
      set(found TRUE)
    endif()
    if(threadCases OR NOT cases)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
  set(${holds} ${found} PARENT_SCOPE)
endfunction()

# liro_group_cases(NAME VAR): the sources in VAR with their case files
# (*Test.cpp) in groups of LIRO_TEST_GROUP_SIZE, each group one source that
# the build writes (see LiroCaseGroup.cmake): a group costs one compiler
# run, which reads the headers its files share once. Files that moc must
# see stay as they are.
function(liro_group_cases name var)
  set(kept)
  set(groups)
  set(group)
  foreach(src IN LISTS ${var})
    set(path ${src})
    if(NOT IS_ABSOLUTE "${path}")
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    set(qt)
    if(NOT src MATCHES "^\\$<" AND path MATCHES "Test\\.cpp$" AND EXISTS "${path}")
      file(STRINGS ${path} qt REGEX "Q_OBJECT|\\.moc\"")
      if(NOT qt)
        list(APPEND group ${path})
        list(LENGTH group size)
        if(size EQUAL LIRO_TEST_GROUP_SIZE)
          string(REPLACE ";" "|" joined "${group}")
          list(APPEND groups ${joined})
          set(group)
        endif()
        continue()
      endif()
    endif()
    list(APPEND kept ${src})
  endforeach()
  if(group)
    string(REPLACE ";" "|" joined "${group}")
    list(APPEND groups ${joined})
  endif()
  set(index 0)
  foreach(cases IN LISTS groups)
    if(NOT cases MATCHES "\\|")
      list(APPEND kept ${cases})
      continue()
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases${index}.cpp)
    string(REPLACE "|" ";" files "${cases}")
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DCASES=${cases} -P ${LIRO_CASE_GROUP_SCRIPT}
      DEPENDS ${files} ${LIRO_CASE_GROUP_SCRIPT}
      COMMENT "Grouping the case files of ${name}"
      VERBATIM)
    # A fixture of an unnamed namespace under a case outside it is no
    # warning in a file of its own, only in one that is included.
    set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    list(APPEND kept ${out})
    math(EXPR index "${index} + 1")
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# liro_test(NAME SOURCES... [LIBS libs...] [LOCK resource])
# Builds one GoogleTest program and registers its cases with CTest. Cases of
# programs with the same LOCK never run at the same time.
function(liro_test name)
  if(NOT LIRO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS" ${ARGN})
  set(T_LOCK_PROPERTY)
  if(T_LOCK)
    set(T_LOCK_PROPERTY RESOURCE_LOCK ${T_LOCK})
  endif()
  set(sources ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set(threadCases FALSE)
  if(LIRO_TSAN)
    set(cases ${sources})
    liro_thread_cases(cases threadCases)
    # A program without thread cases stays whole, out of liro_thread_tests.
    if(threadCases)
      set(sources ${cases})
    endif()
  endif()
  if(LIRO_TEST_GROUP_SIZE GREATER 1)
    liro_group_cases(${name} sources)
  endif()
  add_executable(${name} ${sources})
  if(threadCases)
    add_dependencies(liro_thread_tests ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} liro_test_support GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Discovered tests keep only the first entry of a list-valued ENVIRONMENT
  # (CMake 3.25), so the variables also come through env(1) in front of the
  # program. In front of that, a machine of the program's own: what a test
  # registers or creates as root in /etc or /run never reaches the machine.
  add_dependencies(${name} liro_private_machine)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_BINARY_DIR}/tests/liro_private_machine;env;LIRO_BUILD_DIR=${CMAKE_BINARY_DIR};LIRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};LIRO_SYSTEM_DIR=${CMAKE_BINARY_DIR}/rigsys;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "LIRO_BUILD_DIR=${CMAKE_BINARY_DIR};LIRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};LIRO_SYSTEM_DIR=${CMAKE_BINARY_DIR}/rigsys" TIMEOUT 120
               ${T_LOCK_PROPERTY})
endfunction()
