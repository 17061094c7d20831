# The layering check refuses each upward include of a small tree, names each, and passes the
# includes that follow the order.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/refused -P ${CHECKER}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with upward includes:\n${out}")
endif()
foreach(expected
    "src/media/reads_module.cpp includes module/module.h: a unit it may not use"
    "src/port/climbs_out.cpp includes ../module/module.h: a folder that is no unit"
    "plugins/alsa/uses_library.cpp includes sound/sound_layer.h: a unit it may not use")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name \"${expected}\":\n${out}")
  endif()
endforeach()
foreach(allowed "media/reads_module.h" "port/thread.h" "engine/sound_player.h" "phoneaud/phoneaud.h" "wav/wav_format.h")
  string(FIND "${out}" "includes ${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused ${allowed}, which the order allows:\n${out}")
  endif()
endforeach()
