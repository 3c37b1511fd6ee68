; Arms the cursor report (a Gate Array write whose port has A8 = 0) and then
; waits in HALT with interrupts on, taking each of them, until the time
; limit: a run with --cursor reports every frame to the module.

        include "e2e.inc"

        org &0000
        di
        ld sp,&C000
        im 1
        write_port GATE_ARRAY - &0100, &80      ; port &7E00: both ROMs on, cursor armed
        ei
wait:
        halt
        jr wait

        ds &0038 - $
        ei
        ret

        ds &4000 - $
