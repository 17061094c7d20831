# Checks phoneaud.dll from outside, as a host's linker and loader see it:
# - its export table holds exactly the interface's names (the undecorated functions, nTonrell,
#   the sample class's members under Microsoft's names) and this library's additions;
# - it imports nothing but Windows' own DLLs (no runtime of the compiler beside it);
# - its import library gives a host every one of those names, as Microsoft's compiler refers to them.
# Run with -DOBJDUMP= -DNM= -DDLL= -DIMPORT_LIBRARY= -DBITS=32|64.
cmake_minimum_required(VERSION 3.25)
foreach(variable OBJDUMP NM DLL IMPORT_LIBRARY BITS)
  if(NOT ${variable})
    message(FATAL_ERROR "dll_check.cmake needs -D${variable}=")
  endif()
endforeach()

# The interface's 31 entries and this library's 6 additions; the members of the sample class as
# Microsoft's compiler names them for the target (x86: __thiscall, `this` near; x64: 64-bit).
set(expected
  InitPhoneAudModule UninitPhoneAudModule SetAudMessageHandle PhoneSetDeviceProp
  PhoneOpenSoundFile PhonePlaySoundFile ResumePlay PausePlay PhoneStopPlay GetDuration GetCurPos SetCurPos
  PhoneRecordFile PhoneStopRecord PhoneAudioCat
  GetVolumeMax MutePhone GetPhoneMute SetPhoneVolume GetPhoneVolume SetMicVolume GetMicVolume
  SetDefaultAudioVolum
  PhoneSetDefaultInputDevice PhoneSetDefaultOutputDevice PhoneSetCurInputDevice PhoneSetCurOutputDevice
  fnTonrell nTonrell
  PhoneGetVersion PhoneSetRecordLimit PhoneGetRecordStatus PhoneGetDevices PhoneGetAllDevices
  PhoneGetLastError)
if(BITS EQUAL 32)
  list(APPEND expected "??0CTonrell@@QAE@XZ" "??4CTonrell@@QAEAAV0@ABV0@@Z")
else()
  list(APPEND expected "??0CTonrell@@QEAA@XZ" "??4CTonrell@@QEAAAEAV0@AEBV0@@Z")
endif()
list(LENGTH expected expected_count)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
# Square brackets would group CMake's list items.
string(REPLACE "[" "<" dump "${dump}")
string(REPLACE "]" ">" dump "${dump}")

# The export name table: the lines "[  n] name" after "[Ordinal/Name Pointer] Table".
string(REGEX MATCH "<Ordinal/Name Pointer> Table[^\n]*\n(([ \t]*<[ 0-9]+>[^\n]*\n)*)" table "${dump}")
string(REGEX MATCHALL ">[ \t]+[^\n]+" rows "${CMAKE_MATCH_1}")
set(exported)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^>[ \t]+" "" name "${row}")
  string(STRIP "${name}" name)
  list(APPEND exported "${name}")
endforeach()
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  message(FATAL_ERROR "phoneaud.dll's exports differ from the interface's: missing ${missing}, extra ${extra}")
endif()

# Imports: every "DLL Name:" must be one of Windows' own.
set(system_dlls kernel32.dll user32.dll winmm.dll msvcrt.dll bcrypt.dll advapi32.dll ole32.dll ucrtbase.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import found in ${DLL}")
endif()
foreach(import IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" name "${import}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST system_dlls AND NOT name MATCHES "^api-ms-win-")
    message(FATAL_ERROR "phoneaud.dll imports ${name}, which is not a Windows DLL")
  endif()
endforeach()

# The import library: a host links each name through its __imp_ entry, named as Microsoft's
# compiler refers to it: on x86 a C name with the platform's leading underscore, a decorated C++
# name as it is; on x64 every name as it is.
execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} ${IMPORT_LIBRARY} failed")
endif()
foreach(name IN LISTS expected)
  set(reference "__imp_${name}")
  if(BITS EQUAL 32 AND NOT name MATCHES "^[?]")
    set(reference "__imp__${name}")
  endif()
  string(FIND "${symbols}" " ${reference}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the import library has no entry ${reference} for ${name}")
  endif()
endforeach()
message(STATUS "phoneaud.dll: its ${expected_count} exports, imports ${imports}")
