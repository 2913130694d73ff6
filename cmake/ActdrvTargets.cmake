# The parts of the driver, each defined once. Every build takes what it needs
# from here: the full build (linux32, asan, win32, bench), the engine alone
# (leak64, bench64) and the fuzz builds (fuzz, fuzz32).
#
#   actdrv_headers          INTERFACE: the include paths and definitions every
#                           part compiles with
#   actdrv_sanitizers       INTERFACE: AddressSanitizer and UBSan, compile and
#                           link (ACTDRV_SANITIZER_FLAGS: the same flags, for a
#                           build that puts them on every target)
#   actdrv_objects(name PART [FAULTS] [LINK targets...])
#                           an OBJECT library of one part:
#                             ENGINE    c_all/, the portable engine
#                             POSIX     compat/, the Win32 calls on POSIX
#                                       (nothing on Windows)
#                             PLATFORM  c_win32/, the engine's platform layer
#                             DRIVER    driver/, the 35 exports
#                           FAULTS compiles in the failure switch of
#                           c_win32/FAULT.h; LINK adds private usage
#                           requirements (the fuzz builds' instrumentation)
#   actdrv_static_library(name objects...)
#                           a static library of those objects, with the string
#                           table off Windows and what the platform layer links
#   actdrv_shared_library(target core def)
#                           the driver library of a static library, with the
#                           exports of a .def file
#   actdrv_generate_string_table(rc out)
#                           the C++ string table of an .rc file (off Windows,
#                           where no resource compiler makes it)
#   actdrv_strings_objects()
#                           actdrv_strings, the message string table
#
# The libraries the builds make of them, one meaning each:
#   actdrv_engine       the engine and its platform layer (no driver)
#   actdrv_core         the engine, its platform layer and the driver
#   actdrv_core_faults  actdrv_core with the failure switch (tests only)
include_guard(GLOBAL)

set(ACTDRV_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH ACTDRV_ROOT)
string(REGEX REPLACE "/$" "" ACTDRV_ROOT "${ACTDRV_ROOT}")

file(GLOB ACTDRV_ENGINE_SOURCES CONFIGURE_DEPENDS ${ACTDRV_ROOT}/c_all/*.cpp)
file(GLOB ACTDRV_PLATFORM_SOURCES CONFIGURE_DEPENDS ${ACTDRV_ROOT}/c_win32/*.cpp)
file(GLOB ACTDRV_DRIVER_SOURCES CONFIGURE_DEPENDS ${ACTDRV_ROOT}/driver/*.cpp)
set(ACTDRV_POSIX_SOURCES)
if(NOT WIN32)
  file(GLOB ACTDRV_POSIX_SOURCES CONFIGURE_DEPENDS ${ACTDRV_ROOT}/compat/*.cpp)
endif()

add_library(actdrv_headers INTERFACE)
target_include_directories(actdrv_headers INTERFACE ${ACTDRV_ROOT})
if(WIN32)
  target_compile_definitions(actdrv_headers INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
else()
  # windows.h of the POSIX stand-in.
  target_include_directories(actdrv_headers INTERFACE ${ACTDRV_ROOT}/compat)
endif()

set(ACTDRV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
add_library(actdrv_sanitizers INTERFACE)
target_compile_options(actdrv_sanitizers INTERFACE ${ACTDRV_SANITIZER_FLAGS} -fno-omit-frame-pointer)
target_link_options(actdrv_sanitizers INTERFACE ${ACTDRV_SANITIZER_FLAGS})

function(actdrv_objects name part)
  cmake_parse_arguments(PARSE_ARGV 2 arg "FAULTS" "" "LINK")
  if(NOT part MATCHES "^(ENGINE|POSIX|PLATFORM|DRIVER)$")
    message(FATAL_ERROR "actdrv_objects: no part ${part} (ENGINE, POSIX, PLATFORM or DRIVER)")
  endif()
  if(NOT ACTDRV_${part}_SOURCES)
    return()  # no sources on this system (compat/ on Windows): no target
  endif()
  add_library(${name} OBJECT ${ACTDRV_${part}_SOURCES})
  target_link_libraries(${name} PUBLIC actdrv_headers)
  if(arg_FAULTS)
    target_compile_definitions(${name} PRIVATE ACTDRV_FAULTS)
  endif()
  if(arg_LINK)
    target_link_libraries(${name} PRIVATE ${arg_LINK})
  endif()
endfunction()

function(actdrv_static_library name)
  set(objects)
  foreach(part IN LISTS ARGN)
    if(TARGET ${part})  # actdrv_objects makes none of a part without sources here
      list(APPEND objects $<TARGET_OBJECTS:${part}>)
    endif()
  endforeach()
  if(NOT WIN32)
    list(APPEND objects $<TARGET_OBJECTS:actdrv_strings>)
  endif()
  add_library(${name} STATIC ${objects})
  target_link_libraries(${name} PUBLIC actdrv_headers ${CMAKE_DL_LIBS})
endfunction()

function(actdrv_generate_string_table rc out)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DRC=${rc} -DOUT=${out} -P ${ACTDRV_ROOT}/resources/rc2cpp.cmake
    DEPENDS ${rc} ${ACTDRV_ROOT}/resources/rc2cpp.cmake
    COMMENT "Generating the string table of ${rc}")
endfunction()

# actdrv_strings: the message string table as an OBJECT library. On Windows
# the resource compiler makes it of strings_only.rc; elsewhere it is the C++
# table generated from strings.rc (strings_table.cpp in the directory that
# calls this).
function(actdrv_strings_objects)
  if(WIN32)
    add_library(actdrv_strings OBJECT ${ACTDRV_ROOT}/resources/strings_only.rc)
  else()
    set(table ${CMAKE_CURRENT_BINARY_DIR}/strings_table.cpp)
    actdrv_generate_string_table(${ACTDRV_ROOT}/resources/strings.rc ${table})
    add_library(actdrv_strings OBJECT ${table})
    target_include_directories(actdrv_strings PRIVATE ${ACTDRV_ROOT})
  endif()
endfunction()

# actdrv_shared_library(target core def): the driver library made of the
# static library `core`, with the exports listed in `def` and, on linux32, only
# those visible: a version script made from the .def file hides whatever else
# the compiler would export (standard-library template code escapes
# -fvisibility=hidden).
function(actdrv_shared_library target core def)
  if(WIN32)
    add_library(${target} SHARED ${def})
  else()
    file(WRITE ${CMAKE_BINARY_DIR}/actdrv_empty.cpp "")
    add_library(${target} SHARED ${CMAKE_BINARY_DIR}/actdrv_empty.cpp)
  endif()
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>")
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_sources(${target} PRIVATE ${ACTDRV_RESOURCE_FILE})
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  else()
    file(STRINGS ${def} def_lines REGEX "^[ \t]+[A-Za-z]")
    set(version_script "{\n  global:\n")
    foreach(line IN LISTS def_lines)
      string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+).*$" "\\1" export_name "${line}")
      string(APPEND version_script "    ${export_name};\n")
    endforeach()
    string(APPEND version_script "  local: *;\n};\n")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${target}.map CONTENT "${version_script}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${CMAKE_BINARY_DIR}/${target}.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/${target}.map)
  endif()
endfunction()
