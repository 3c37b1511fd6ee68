// Kit-internal hooks into the observation records of StandIn.h.
#ifndef DUOSLOT_PLATFORM_STAND_IN_PRIVATE_H
#define DUOSLOT_PLATFORM_STAND_IN_PRIVATE_H

#include <StandIn.h>

namespace standin {

void NoteAlert(SeenAlert alert);
void NoteUnhandled(uint32 what, const std::string& handler);

}  // namespace standin

#endif
