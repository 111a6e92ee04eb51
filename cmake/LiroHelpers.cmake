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
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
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
