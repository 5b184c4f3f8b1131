/* Flat image for the H8/300H test programs: code then data from the link address. */
OUTPUT_ARCH(h8300h)
SECTIONS
{
  .text : { *(.text) }
  .data : { *(.data) }
}
