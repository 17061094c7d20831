# Turns Debian's static PortAudio archive into the one object that the library's audio engine is
# built on (see src/sound/engine_portaudio.cpp for why):
# - the JACK and OSS host interfaces and PortAudio's own table of host interfaces are left out;
#   the library supplies a table with the ALSA host interface alone;
# - the ALSA host interface's lookups in alsa-lib's global configuration (the configuration
#   itself, its update and release, the PCM open and the sound-card walk) are bound to the
#   library's functions of the same purpose, prefixed "phoneaud_engine_".
# Run with -DARCHIVE=<libportaudio.a> -DWORK=<folder> -DOUTPUT=<object> -DAR= -DLINKER= -DOBJCOPY=.
foreach(variable ARCHIVE WORK OUTPUT AR LINKER OBJCOPY)
  if(NOT ${variable})
    message(FATAL_ERROR "engine_portaudio.cmake needs -D${variable}=")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${AR}" x "${ARCHIVE}" WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${WORK}/pa_jack.o" "${WORK}/pa_unix_oss.o" "${WORK}/pa_unix_hostapis.o")
if(NOT EXISTS "${WORK}/pa_front.o" OR NOT EXISTS "${WORK}/pa_linux_alsa.o")
  message(FATAL_ERROR "${ARCHIVE} has no PortAudio front end or ALSA host interface")
endif()
file(GLOB objects "${WORK}/*.o")
list(SORT objects)
execute_process(COMMAND "${LINKER}" -r -o "${WORK}/merged.o" ${objects} COMMAND_ERROR_IS_FATAL ANY)

set(redefinitions)
foreach(symbol snd_config snd_config_update snd_config_update_free_global snd_pcm_open snd_card_next)
  list(APPEND redefinitions --redefine-sym "${symbol}=phoneaud_engine_${symbol}")
endforeach()
execute_process(COMMAND "${OBJCOPY}" ${redefinitions} "${WORK}/merged.o" "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
