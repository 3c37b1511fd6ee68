// The demo cartridge, built in examples/, inside the executable: the host
// copies it to the user's data folder on first use.
#ifndef DUOSLOT_DEMO_XPR
#error "DUOSLOT_DEMO_XPR names the built demo cartridge"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    ".global duoslot_demo_start\n"
    ".hidden duoslot_demo_start\n"
    "duoslot_demo_start:\n"
    ".incbin \"" DUOSLOT_DEMO_XPR
    "\"\n"
    ".global duoslot_demo_end\n"
    ".hidden duoslot_demo_end\n"
    "duoslot_demo_end:\n"
    ".previous\n");
