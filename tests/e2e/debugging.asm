; A program for the debugger: an interrupt handler that counts in RAM, a
; byte written into an expansion RAM bank, and a subroutine called in a
; loop while the interrupts come.

        include "e2e.inc"

TICKS equ RESULTS       ; the interrupts counted, a word

        startup start
irq:                            ; &0038
        count_interrupts TICKS

start:
        ld hl,0
        ld (TICKS),hl
        ld a,ROM_RAM + 3
        call select
        ld hl,&C123
        ld (hl),&42             ; byte &0123 of RAM bank 3
        ld de,0
        ei
spin:
        call delay
        inc de
        ld a,d
        cp 2                    ; 512 turns, some 13 interrupts
        jr nz,spin
        finish

quirk:                          ; never run: an instruction of four bytes for dis
        bit 0,(iy + 2)
        ret

select:                         ; A: what &C000-&FFFF shows
        ld bc,ROM_SELECT
        out (c),a
        ret

delay:
        push bc
        ld b,20
delay_loop:
        djnz delay_loop
        pop bc
        ret

        ds &4000 - $
