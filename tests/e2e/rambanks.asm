; All 32 banks of the expansion RAM: every bank gets its own bytes at its
; first, middle and last address before any bank is read back, so banks that
; shared memory would show another bank's bytes. The results: three bytes
; per bank, then the host RAM bytes behind the area.

        include "e2e.inc"

        startup start           ; interrupts stay off
start:
        ld ix,RESULTS
        ld a,&99                        ; host RAM behind the area
        ld (&C000),a
        ld d,0
fill:
        ld a,d
        or ROM_RAM
        ld bc,ROM_SELECT
        out (c),a
        ld a,d
        ld (&C000),a
        xor &5A
        ld (&E000),a
        ld a,d
        cpl
        ld (&FFFF),a
        inc d
        ld a,d
        cp 32
        jr nz,fill

        ld d,0
check:
        ld a,d
        or ROM_RAM
        ld bc,ROM_SELECT
        out (c),a
        record &C000
        record &E000
        record &FFFF
        inc d
        ld a,d
        cp 32
        jr nz,check
        write_port ROM_SELECT, &00
        write_port GATE_ARRAY, &88      ; upper ROM off: the host's own byte
        record &C000
        finish

        ds &4000 - $
