# The about box's walking animation: our four SVG frames rendered to PNG, and its tune synthesised
# by tones.py and encoded with LAME (Debian's lame), staged beside the icons for the resource list.
find_program(LAME_PROGRAM lame REQUIRED)

function(vorlax_stage_aboutfx source_dir stage_dir)
  set(aboutfx_dir "${source_dir}/aboutfx")
  file(MAKE_DIRECTORY "${stage_dir}/aboutfx")
  foreach(frame 0 1 2 3)
    set(svg "${aboutfx_dir}/seq${frame}.svg")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${svg}")
    execute_process(COMMAND "${RSVG_CONVERT}" -h 100 -o "${stage_dir}/aboutfx/seq${frame}.png" "${svg}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "rsvg-convert could not render aboutfx/seq${frame}.svg")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${aboutfx_dir}/tones.py")
  set(wav "${CMAKE_CURRENT_BINARY_DIR}/aboutfx_tones.wav")
  execute_process(COMMAND "${VORLAX_PYTHON3}" "${aboutfx_dir}/tones.py" "${wav}" RESULT_VARIABLE result)
  if(result EQUAL 0)
    # -t: no Xing/LAME information frame; mono at 64 kbit/s.
    execute_process(COMMAND "${LAME_PROGRAM}" --silent -t -m m -b 64 "${wav}" "${stage_dir}/aboutfx/seq.mp3"
                    RESULT_VARIABLE result)
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The about box's tune could not be made (aboutfx/tones.py, lame)")
  endif()
  file(REMOVE "${wav}")
endfunction()
