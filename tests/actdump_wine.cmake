# The win32 package as a person uses it: the zip that scripts/package made is
# unpacked into an empty folder, and the programs run from that folder alone
# under Wine. actgen.exe writes a small demo database; actdump.exe reads its
# contacts as CSV to standard output, which must be the linux32 actdump's
# byte for byte (CR LF line ends, no text-mode CR added).
# Then actdump.exe works on the linux32 actgen's database copied into a
# folder named beyond ASCII: tables, lookup, and export to CSV, PostgreSQL and
# SQLite, each the linux32 actdump's result on the ASCII-named original (the
# SQLite file read by the sqlite3 shell, as a dump); and a folder whose name
# the ANSI code page lacks is refused with exit 1.
# Eight Wine starts: each costs a minute or more where Wine runs under qemu.
#   cmake -DRUNNER=scripts/runwine -DRUN32=scripts/run32 -DZIP=... -DLINUX_ACTDUMP=... -DLINUX_ACTGEN=...
#         -DSQLITE3=sqlite3 -DWORK=... -P actdump_wine.cmake
cmake_policy(VERSION 3.25)
foreach(v RUNNER RUN32 ZIP LINUX_ACTDUMP LINUX_ACTGEN SQLITE3 WORK)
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
foreach(f bin/actdump.exe bin/actgen.exe bin/actdrv.dll bin/W7M2QEen.dll include/actdrv.h share/doc/actdrv/README.md
          share/doc/actdrv/SQLite-LICENSE.md)
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "the package lacks ${top}/${f}")
  endif()
endforeach()
set(bin ${root}/bin)


function(linux32 out)
  execute_process(COMMAND ${RUN32} ${ARGN} OUTPUT_FILE ${out} RESULT_VARIABLE rc ERROR_VARIABLE said)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the linux32 ${ARGN} failed (${rc}): ${said}")
  endif()
endfunction()
function(same a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "actdump.exe ${what} differs from linux32's: ${a} against ${b}")
  endif()
endfunction()
function(holds file expected what)
  file(READ ${file} text)
  string(FIND "${text}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${what} lacks \"${expected}\":\n${text}")
  endif()
endfunction()

# The linux32 actgen's database, in an ASCII folder, a folder named with
# letters of code page 1252 and one named with a letter outside it.
linux32(${WORK}/actgen-linux32.txt ${LINUX_ACTGEN} ${WORK}/db --contacts 20 --seed 3)
set(named "${WORK}/ü dir/Kündéñß")
set(greek "${WORK}/Ωmega")
file(GLOB db_files ${WORK}/db/*)
foreach(d "${named}" "${greek}")
  file(MAKE_DIRECTORY "${d}")
  file(COPY ${db_files} DESTINATION "${d}")
endforeach()

# Each step is one Wine start (name|program|arguments...), its standard
# output, errors and exit code kept as <name>.out, .err, .rc. They cannot
# share one start through a batch file: where Wine runs under qemu-i386, a
# Wine program cannot start another (the kernel runs no 32-bit program, and
# cmd's children would be such).
set(steps
  "actgen|actgen.exe|${WORK}/db-win32|--contacts|20|--seed|3"
  "read|actdump.exe|read|${WORK}/db-win32/CONTACT.DBF|--format|csv|--quiet"
  "named-tables|actdump.exe|tables|${named}"
  "named-lookup|actdump.exe|lookup|${named}/NOTES.NDB|--key|148|--format|jsonl|--quiet"
  "named-csv|actdump.exe|export|${named}|--csv|${WORK}/csv-win32|--quiet"
  "named-postgres|actdump.exe|export|${named}|--postgres|${WORK}/act-win32.sql|--quiet"
  "named-sqlite|actdump.exe|export|${named}|--sqlite|${WORK}/act-win32.sqlite|--quiet"
  "greek|actdump.exe|tables|${greek}")
# LC_ALL=C.UTF-8 (the one UTF-8 locale every Debian system has) lets Wine
# take the arguments and the Unix file names as UTF-8; with a locale of
# another character set (C, POSIX) the folders' names would not reach
# Windows whole. Wine takes the Windows locale from the locale's name: C is
# English (US), whose ANSI code page is 1252, the page the driver then gets
# names in; Ω lies outside it.
foreach(step ${steps})
  string(REPLACE "|" ";" arguments "${step}")
  list(POP_FRONT arguments name program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${RUNNER} ${bin}/${program} ${arguments}
                  WORKING_DIRECTORY ${bin} RESULT_VARIABLE code
                  OUTPUT_FILE ${WORK}/${name}.out ERROR_FILE ${WORK}/${name}.err)
  set(want 0)
  if(name STREQUAL "greek")
    set(want 1)
  endif()
  if(NOT code STREQUAL want)
    file(READ ${WORK}/${name}.out out)
    file(READ ${WORK}/${name}.err err)
    message(FATAL_ERROR "${program} ${arguments}: exit ${code}, not ${want}:\n${out}\n${err}")
  endif()
endforeach()

foreach(expected "CONTACT.DBF  table contact" "NOTES.NDB  table note" "GROUPS.MUD  table groupInfo"
                 "index 0: MDX file CONTACT.mdx tag CONT_ID" "key fields LASTNAME,FIRSTNAME")
  holds(${WORK}/named-tables.out "${expected}" "actdump.exe tables in a folder named beyond ASCII")
endforeach()
file(SIZE ${WORK}/read.out size)
if(size LESS 1000)
  message(FATAL_ERROR "actdump.exe read gave ${size} bytes")
endif()
linux32(${WORK}/read-linux32.csv ${LINUX_ACTDUMP} read ${WORK}/db-win32/CONTACT.DBF --format csv --quiet)
same(${WORK}/read.out ${WORK}/read-linux32.csv "read --format csv")

linux32(${WORK}/lookup-linux32.txt ${LINUX_ACTDUMP} lookup ${WORK}/db/NOTES.NDB --key 148 --format jsonl --quiet)
file(SIZE ${WORK}/lookup-linux32.txt size)
if(size EQUAL 0)
  message(FATAL_ERROR "contact 148 has no notes to look up")
endif()
same(${WORK}/named-lookup.out ${WORK}/lookup-linux32.txt "lookup in a folder named beyond ASCII")

linux32(${WORK}/csv-linux32.txt ${LINUX_ACTDUMP} export ${WORK}/db --csv ${WORK}/csv-linux32 --quiet)
file(GLOB exported RELATIVE ${WORK}/csv-linux32 ${WORK}/csv-linux32/*.csv)
file(GLOB exported_win32 RELATIVE ${WORK}/csv-win32 ${WORK}/csv-win32/*.csv)
list(LENGTH exported tables_exported)
if(tables_exported LESS 7 OR NOT exported STREQUAL exported_win32)
  message(FATAL_ERROR "export --csv wrote ${exported_win32} on win32, ${exported} on linux32")
endif()
foreach(f ${exported})
  same(${WORK}/csv-win32/${f} ${WORK}/csv-linux32/${f} "export --csv ${f}")
endforeach()

# The PostgreSQL script is text: the same bytes as linux32's, which the
# actdump test loads into a server.
linux32(${WORK}/postgres-linux32.txt ${LINUX_ACTDUMP} export ${WORK}/db --postgres ${WORK}/act-linux32.sql --quiet)
same(${WORK}/act-win32.sql ${WORK}/act-linux32.sql "export --postgres")

# The SQLite files are not the same bytes (pages are laid out as each
# library goes), but hold the same tables and rows: the sqlite3 shell's dump
# of each.
linux32(${WORK}/sqlite-linux32.txt ${LINUX_ACTDUMP} export ${WORK}/db --sqlite ${WORK}/act-linux32.sqlite --quiet)
foreach(build win32 linux32)
  execute_process(COMMAND ${SQLITE3} ${WORK}/act-${build}.sqlite .dump OUTPUT_FILE ${WORK}/act-${build}.dump
                  RESULT_VARIABLE rc ERROR_VARIABLE said)
  if(NOT rc EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "sqlite3 cannot read the ${build} export (${rc}): ${said}")
  endif()
endforeach()
holds(${WORK}/act-win32.dump "\"contact\" (\"CONT_ID\" INTEGER" "the SQLite dump of actdump.exe's export")
same(${WORK}/act-win32.dump ${WORK}/act-linux32.dump "export --sqlite (as sqlite3 dumps it)")

# A name the ANSI code page lacks: refused (exit 1, above), by name.
holds(${WORK}/greek.err "the name holds" "actdump.exe tables on a folder named with Ω")
file(REMOVE_RECURSE ${WORK})
