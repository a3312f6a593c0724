# Compares the dynamic symbol table of the shared library with the functions
# declared in the public header.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TtWi] ([A-Za-z_][A-Za-z0-9_]*)" lines "${nm_out}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [TtWi] " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)

file(READ ${HEADER} header)
# Declarations are the lines that begin with TARNWICK_API.
string(REGEX MATCHALL "\nTARNWICK_API[^;(]*[ *]([a-z_0-9]+)\\(" decls "${header}")
set(declared "")
foreach(decl IN LISTS decls)
  string(REGEX REPLACE ".*[ *]([a-z_0-9]+)\\($" "\\1" name "${decl}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)

if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported: ${exported}\ndeclared: ${declared}")
endif()
list(LENGTH declared n)
message(STATUS "${n} exported functions match the header")
