/* The payload section as a launcher template carries it: the header alone, with no
   configuration and no attached data (layout in common/onefile_format.h: magic "ZOBRINPS",
   layout version 1, then zero offsets and lengths). The build tool writes the section of each
   built image; the launcher reaches it through the symbol at its start
   (config/build_config.cpp), and driver/resources/payload_section.ld places it after every section that
   code refers to. */
    .section .onefile,"dr"
    .balign 16
    .globl onefile_payload_section
onefile_payload_section:
    .ascii "ZOBRINPS"
    .long 1
    .long 0
    .quad 0, 0
    .quad 0, 0
