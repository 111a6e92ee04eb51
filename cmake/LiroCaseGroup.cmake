# cmake -DOUTPUT=<file> -DCASES=<a.cpp|b.cpp|...> -P LiroCaseGroup.cmake
# Writes OUTPUT: the case files of one test program as one source, each
# file in a namespace of its own, so that the helpers of one file (most of
# them in an unnamed namespace) never meet those of another. The headers
# that the files include come first, outside of those namespaces, so that
# no header is first read inside one; a file's own include of it then finds
# it read already. The file is only rewritten when its text changes.
string(REPLACE "|" ";" cases "${CASES}")
set(prelude "")
set(body "")
set(index 0)
foreach(case IN LISTS cases)
  get_filename_component(dir "${case}" DIRECTORY)
  file(STRINGS "${case}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    set(header "")
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "<${CMAKE_MATCH_1}>")
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+\\.(h|hh|hpp|hxx))\"")
      set(name "${CMAKE_MATCH_1}")
      if(EXISTS "${dir}/${name}")
        get_filename_component(name "${dir}/${name}" ABSOLUTE)
      endif()
      set(header "\"${name}\"")
    endif()
    if(header STREQUAL "")
      continue()
    endif()
    # A file may include a header only where it exists (under #if).
    set(entry "#if __has_include(${header})\n#include ${header}\n#endif\n")
    string(FIND "${prelude}" "${entry}" seen)
    if(seen EQUAL -1)
      string(APPEND prelude "${entry}")
    endif()
  endforeach()
  string(APPEND body "namespace liro_cases_${index} {\n#include \"${case}\"\n}  // namespace liro_cases_${index}\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Written by the build from the case files below; edit those.\n${prelude}\n${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
