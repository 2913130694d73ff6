# The win32 package as a person uses it: the zip that scripts/package made is
# unpacked into an empty folder, and the programs run from that folder alone
# under Wine: actgen.exe writes a small demo database, actdump.exe lists its
# tables and reads the contacts as CSV to standard output. That output must be
# the linux32 actdump's byte for byte (CR LF line ends, no text-mode CR added).
# Three Wine starts: each costs about a minute where Wine runs under qemu.
#   cmake -DRUNNER=scripts/runwine -DRUN32=scripts/run32 -DZIP=... -DLINUX_ACTDUMP=... -DWORK=...
#         -P actdump_wine.cmake
foreach(v RUNNER RUN32 ZIP LINUX_ACTDUMP WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "actdump_wine.cmake needs -D${v}=")
  endif()
endforeach()
if(NOT EXISTS ${ZIP})
  message(FATAL_ERROR "no package ${ZIP}: run scripts/package first (scripts/test does)")
endif()
if(NOT EXISTS ${LINUX_ACTDUMP})
  message(FATAL_ERROR "no linux32 actdump ${LINUX_ACTDUMP} to compare with: build the linux32 preset first")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${WORK}/unpacked)
get_filename_component(top ${ZIP} NAME_WLE)
set(root ${WORK}/unpacked/${top})
foreach(f bin/actdump.exe bin/actgen.exe bin/actdrv.dll bin/W7M2QEen.dll include/actdrv.h share/doc/actdrv/README.md)
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "the package lacks ${top}/${f}")
  endif()
endforeach()
set(bin ${root}/bin)

# Runs a program of the unpacked folder, in that folder; its standard output
# goes to `out`.
function(run out)
  execute_process(COMMAND ${RUNNER} ${ARGN} WORKING_DIRECTORY ${bin} RESULT_VARIABLE rc
                  OUTPUT_FILE ${out} ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    file(READ ${out} stdout)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${stdout}\n${stderr}")
  endif()
endfunction()

run(${WORK}/actgen.txt ${bin}/actgen.exe ${WORK}/db --contacts 20 --seed 3)
run(${WORK}/tables.txt ${bin}/actdump.exe tables ${WORK}/db)
file(READ ${WORK}/tables.txt tables)
foreach(expected "CONTACT.DBF  table contact" "NOTES.NDB  table note" "GROUPS.MUD  table groupInfo"
                 "index 0: MDX file CONTACT.mdx tag CONT_ID" "key fields LASTNAME,FIRSTNAME")
  string(FIND "${tables}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "actdump tables lacks \"${expected}\":\n${tables}")
  endif()
endforeach()

run(${WORK}/contact-win32.csv ${bin}/actdump.exe read ${WORK}/db/CONTACT.DBF --format csv --quiet)
execute_process(COMMAND ${RUN32} ${LINUX_ACTDUMP} read ${WORK}/db/CONTACT.DBF --format csv --quiet
                OUTPUT_FILE ${WORK}/contact-linux32.csv RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the linux32 actdump failed (${rc})")
endif()
file(SIZE ${WORK}/contact-win32.csv size)
if(size LESS 1000)
  message(FATAL_ERROR "actdump.exe read gave ${size} bytes")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/contact-win32.csv ${WORK}/contact-linux32.csv
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "actdump.exe read --format csv differs from linux32's: ${WORK}/contact-win32.csv")
endif()
file(REMOVE_RECURSE ${WORK})
