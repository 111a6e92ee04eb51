# cmake -DCXX=<compiler> -DSCRIPT=<LiroCaseGroup.cmake> -DWORK=<folder> -P CaseGroupsTest.cmake
# Two case files that each hold the same helpers in an unnamed namespace,
# and include a header of their folder and one only under #if, compile as
# the one source that the build writes of them; writing it again from the
# same files leaves it as it was, so nothing compiles again.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/cases)
file(WRITE ${WORK}/cases/Shared.h "#pragma once\n#include <string>\ninline std::string Name() { return \"shared\"; }\n")
foreach(file ATest BTest)
  file(WRITE ${WORK}/cases/${file}.cpp
    "#include \"Shared.h\"\n"
    "#if defined(LIRO_NO_SUCH_MACRO)\n#include <no/such/header.h>\n#endif\n"
    "#include <vector>\n"
    "namespace {\nconstexpr int kSize = 2;\nint Helper() { return kSize; }\n}  // namespace\n"
    "int ${file}() { return Helper() + static_cast<int>(std::vector<int>(kSize).size() + Name().size()); }\n")
endforeach()
set(out ${WORK}/cases.cpp)
execute_process(COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} "-DCASES=${WORK}/cases/ATest.cpp|${WORK}/cases/BTest.cpp"
                        -P ${SCRIPT} RESULT_VARIABLE written)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "the group was not written")
endif()
execute_process(COMMAND ${CXX} -std=c++20 -Wall -Werror -c ${out} -o ${WORK}/cases.o
                RESULT_VARIABLE compiled ERROR_VARIABLE errors)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "the group does not compile:\n${errors}")
endif()
file(TIMESTAMP ${out} before "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
execute_process(COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} "-DCASES=${WORK}/cases/ATest.cpp|${WORK}/cases/BTest.cpp"
                        -P ${SCRIPT})
file(TIMESTAMP ${out} after "%s")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the same files wrote the group again")
endif()
