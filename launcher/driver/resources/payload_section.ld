/* Linked into every launcher template (-Wl,-T,payload_section.ld), augmenting the default
   script: the payload section comes right before the resources, so that only the resources
   and the base relocations follow it, and the build tool can grow it without moving anything
   that code refers to. */
SECTIONS
{
  .onefile BLOCK(__section_alignment__) : { KEEP(*(.onefile)) }
}
INSERT BEFORE .rsrc;
