# actdump.exe as a person runs it under Wine: actgen.exe writes a small demo
# database, actdump.exe lists its tables and reads a few contacts.
#   cmake -DRUNNER=... -DACTGEN=... -DACTDUMP=... -DWORK=... -P actdump_wine.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run out)
  execute_process(COMMAND ${RUNNER} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${stdout}\n${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

run(ignored ${ACTGEN} ${WORK}/db --contacts 20 --seed 3)
run(tables ${ACTDUMP} tables ${WORK}/db)
foreach(expected "CONTACT.DBF  table contact" "NOTES.NDB  table note" "GROUPS.MUD  table groupInfo"
                 "index 0: MDX file CONTACT.mdx tag CONT_ID")
  string(FIND "${tables}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "actdump tables lacks \"${expected}\":\n${tables}")
  endif()
endforeach()
run(rows ${ACTDUMP} read ${WORK}/db/CONTACT.DBF --fields CONT_ID,LASTNAME,RecordNo --format csv --limit 3)
string(REGEX MATCHALL "\n[0-9]+,[^,\r\n]+,[0-9]+" lines "${rows}")
list(LENGTH lines count)
if(NOT rows MATCHES "^CONT_ID,LASTNAME,RecordNo" OR NOT count EQUAL 3)
  message(FATAL_ERROR "actdump read gave:\n${rows}")
endif()
file(REMOVE_RECURSE ${WORK})
