/* The layout of the phone image: one position-independent block that the
   firmware's loader copies anywhere into memory, relocates and keeps for the
   program's resident life. The block starts at address 0 with ELF_BEGIN, so
   ELF_BEGIN is the address of the whole block once it is loaded: the one
   the firmware's release routine frees when the program is gone (the ELF
   headers stay in the file; the loader reads them from there).

   Code and data share the block, so it is one segment, readable, writable
   and executable, with no gaps between its parts. The image exports main
   alone and imports only the firmware's services (fw_*). */

PHDRS
{
  image PT_LOAD;
  dynamic PT_DYNAMIC;
}

SECTIONS
{
  .hash 0 : { ELF_BEGIN = .; *(.hash) } :image
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .rel.dyn : { *(.rel.dyn) *(.rel.text*) *(.rel.data*) *(.rel.got) }
  .rel.plt : { *(.rel.plt) }
  .plt : { *(.plt) }
  .text : { *(.text .text.*) *(.glue_7 .glue_7t .vfp11_veneer .v4_bx) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(4);
  .dynamic : { *(.dynamic) } :image :dynamic
  .got : { *(.got.plt) *(.got) } :image
  .data : { *(.data.rel.ro .data.rel.ro.*) *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.note.*) *(.comment) *(.ARM.exidx*) *(.ARM.extab*) }
}

VERSION
{
  { global: main; local: *; };
}
