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

# The same database in a folder named beyond ASCII (code page 1252 holds
# every letter), read, looked up and exported by actdump.exe: its output is
# the linux32 actdump's on the ASCII-named folder. The PostgreSQL script is
# the same bytes as linux32's (the format is text; linux32's loads in the
# actdump test).
set(named "${WORK}/ü dir/Kündéñß")
file(MAKE_DIRECTORY "${named}")
file(GLOB db_files ${WORK}/db/*)
file(COPY ${db_files} DESTINATION "${named}")
function(linux32 out)
  execute_process(COMMAND ${RUN32} ${LINUX_ACTDUMP} ${ARGN} OUTPUT_FILE ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the linux32 actdump ${ARGN} failed (${rc})")
  endif()
endfunction()
function(same a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "actdump.exe ${what} differs from linux32's: ${a}")
  endif()
endfunction()
run(${WORK}/named-tables.txt ${bin}/actdump.exe tables "${named}")
file(READ ${WORK}/named-tables.txt tables)
string(FIND "${tables}" "CONTACT.DBF  table contact" at)
if(at LESS 0)
  message(FATAL_ERROR "actdump.exe tables in a folder named beyond ASCII:\n${tables}")
endif()
run(${WORK}/named-notes-win32.txt ${bin}/actdump.exe lookup "${named}/NOTES.NDB" --key 2 --format jsonl --quiet)
linux32(${WORK}/named-notes-linux32.txt lookup ${WORK}/db/NOTES.NDB --key 2 --format jsonl --quiet)
same(${WORK}/named-notes-win32.txt ${WORK}/named-notes-linux32.txt "lookup in a folder named beyond ASCII")
run(${WORK}/named-export.txt ${bin}/actdump.exe export "${named}" --postgres ${WORK}/act-win32.sql --quiet)
linux32(${WORK}/export-linux32.txt export ${WORK}/db --postgres ${WORK}/act-linux32.sql --quiet)
same(${WORK}/act-win32.sql ${WORK}/act-linux32.sql "export --postgres")
run(${WORK}/named-csv.txt ${bin}/actdump.exe export "${named}" --csv ${WORK}/csv-win32 --quiet)
linux32(${WORK}/csv-linux32.txt export ${WORK}/db --csv ${WORK}/csv-linux32 --quiet)
file(GLOB exported RELATIVE ${WORK}/csv-linux32 ${WORK}/csv-linux32/*.csv)
foreach(f ${exported})
  same(${WORK}/csv-win32/${f} ${WORK}/csv-linux32/${f} "export --csv ${f}")
endforeach()
# A name the ANSI code page lacks: exit 1, and a message naming it.
set(greek "${WORK}/Ωmega")
file(MAKE_DIRECTORY "${greek}")
file(COPY ${db_files} DESTINATION "${greek}")
execute_process(COMMAND ${RUNNER} ${bin}/actdump.exe tables "${greek}" WORKING_DIRECTORY ${bin}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE said)
if(NOT rc EQUAL 1 OR NOT said MATCHES "the name holds")
  message(FATAL_ERROR "actdump.exe tables on a folder named with Ω gave ${rc}: ${said}")
endif()
file(REMOVE_RECURSE ${WORK})
