# Checks the release zip from outside, as a developer who downloads it sees it: it holds exactly
# the DLL, its import library, the .def file, the header, README.md, LICENSE and the host example,
# and the example builds from the zip's files alone (-Werror), importing phoneaud.dll.
# Run with -DZIP= -DWORK= -DCC= -DOBJDUMP=.
cmake_minimum_required(VERSION 3.25)
foreach(variable ZIP WORK CC OBJDUMP)
  if(NOT ${variable})
    message(FATAL_ERROR "release_check.cmake needs -D${variable}=")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${WORK}/unpacked)
file(GLOB_RECURSE files RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
list(SORT files)
set(expected LICENSE README.md examples/windows/phone_host.c include/phoneaud/phoneaud.h
  include/phoneaud/version.h phoneaud.def phoneaud.dll phoneaud.lib)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the release zip holds ${files}, not ${expected}")
endif()

execute_process(COMMAND ${CC} -std=c11 -Wall -Wextra -Werror -I${WORK}/unpacked/include
    ${WORK}/unpacked/examples/windows/phone_host.c ${WORK}/unpacked/phoneaud.lib -o ${WORK}/phone_host.exe
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "the example does not build from the zip:\n${out}")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${WORK}/phone_host.exe OUTPUT_VARIABLE dump)
if(NOT dump MATCHES "DLL Name: phoneaud.dll")
  message(FATAL_ERROR "the example built from the zip does not import phoneaud.dll")
endif()
message(STATUS "release zip: ${files}")
