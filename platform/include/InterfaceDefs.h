// Constants of the Interface Kit that the module's views use.
#ifndef _INTERFACE_DEFS_H
#define _INTERFACE_DEFS_H

#include <SupportDefs.h>

enum orientation { B_HORIZONTAL, B_VERTICAL };

enum border_style { B_PLAIN_BORDER, B_FANCY_BORDER, B_NO_BORDER };

enum alignment {
    B_ALIGN_LEFT,
    B_ALIGN_RIGHT,
    B_ALIGN_CENTER,

    B_ALIGN_HORIZONTAL_CENTER = B_ALIGN_CENTER,

    B_ALIGN_HORIZONTAL_UNSET = -1L,
    B_ALIGN_USE_FULL_WIDTH = -2L
};

// Spacing and insets that the platform's look resolves to pixels.
enum BSpacing { B_USE_DEFAULT_SPACING = -1002 };

// View flags.
const uint32 B_FULL_UPDATE_ON_RESIZE = 0x80000000UL;
const uint32 B_WILL_DRAW = 0x20000000UL;
const uint32 B_PULSE_NEEDED = 0x10000000UL;
const uint32 B_NAVIGABLE_JUMP = 0x08000000UL;
const uint32 B_FRAME_EVENTS = 0x04000000UL;
const uint32 B_NAVIGABLE = 0x02000000UL;

#endif
