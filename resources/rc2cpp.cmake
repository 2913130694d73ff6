# Turns the STRINGTABLE of an .rc file into a C++ table for the linux32 build.
# Usage: cmake -DRC=<strings.rc> -DOUT=<table.cpp> -P rc2cpp.cmake
file(STRINGS "${RC}" lines)
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([0-9]+)[ \t]*,[ \t]*\"(.*)\"[ \t]*$")
    set(id "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    # .rc doubles a quote inside a string; C++ escapes it.
    string(REPLACE "\"\"" "\\\"" text "${text}")
    string(APPEND body "    {${id}, \"${text}\"},\n")
  endif()
endforeach()
file(WRITE "${OUT}.tmp"
"// Generated from the message string table; do not edit.\n"
"#include \"compat/resstrings.h\"\n\n"
"RES_TABLE_EXPORT const ResString ResStringTable[] = {\n${body}    {0, nullptr},\n};\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
