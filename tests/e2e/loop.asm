; A program that never ends by itself, as most cartridge programs: it
; programs &A5 into page 2 offset 0 (on an extended cartridge), starts a
; 440 Hz tone, prints "ready" and then spins at &0100 with interrupts off,
; so a run ends only by the time limit or a signal, with PC &0100 and SP
; &C000.

        include "e2e.inc"

LOOP equ &0100

        org &0000
        di
        ld sp,&C000

        write_port ROM_SELECT, &00
        ld a,&AA
        ld (FLASH_5555),a
        ld a,&55
        ld (FLASH_2AAA),a
        ld a,&A0
        ld (FLASH_5555),a
        write_port ROM_SELECT, ROM_PAGE + 2
        ld a,&A5
        ld (&C000),a

        ym 0, 284 & 255
        ym 1, 284 / 256
        ym 8, 15
        ym 7, &3E               ; tone A only

        ld hl,ready
        ld bc,CONSOLE
print:
        ld a,(hl)
        or a
        jr z,spin
        out (c),a
        inc hl
        jr print
spin:
        jp LOOP

ready:  db "ready", 10, 0

        include "sound.inc"

        ds LOOP - $
        jr LOOP

        ds &4000 - $
