/* The three built-in tracks, included byte for byte from the MP3 files in
 * assets/ when the program is built (the assembler finds them through its
 * include path; see embedded_tracks.cmake). Each track gets a start symbol
 * and a 64-bit size symbol holding its exact byte count, which
 * embedded_tracks.cpp turns into the lookup tables by title. */

.macro embed_track symbol, file
    .section .rodata
    .balign 16
    .global \symbol
    .type \symbol, %object
\symbol:
    .incbin "\file"
\symbol\()End:
    .size \symbol, \symbol\()End - \symbol

    .balign 8
    .global \symbol\()Size
    .type \symbol\()Size, %object
\symbol\()Size:
    .quad \symbol\()End - \symbol
    .size \symbol\()Size, 8
.endm

embed_track tessraOpeningThemeMp3, "opening_theme.mp3"
embed_track tessraSecondLightMp3, "second_light.mp3"
embed_track tessraTidalGlassMp3, "tidal_glass.mp3"

/* No executable stack needed. */
.section .note.GNU-stack,"",@progbits
