# Embeds the three built-in MP3 tracks from assets/ into a target:
# embedded_tracks.S includes their bytes with .incbin, embedded_tracks.cpp
# looks them up by title. Usage, once the target exists:
#   include(${CMAKE_CURRENT_SOURCE_DIR}/embedded_tracks.cmake)
#   tessra_add_embedded_tracks(tessra_audio)
# Needs the ASM language enabled in the project.

function(tessra_add_embedded_tracks target)
  set(here "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  get_filename_component(assets "${here}/../assets" ABSOLUTE)
  set(asm "${here}/embedded_tracks.S")
  target_sources(${target} PRIVATE "${asm}" "${here}/embedded_tracks.cpp")
  # .incbin names the files alone; the assembler searches its include path.
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:ASM>:-I${assets}>")
  # The object holds the MP3s' bytes, so a changed MP3 must rebuild it; the
  # compiler's dependency scan does not see files pulled in by .incbin.
  set_source_files_properties("${asm}" TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${assets}/opening_theme.mp3;${assets}/second_light.mp3;${assets}/tidal_glass.mp3")
endfunction()
