; A program that prints without end: lines of dots on the console, one
; OUT every 12 T-states (about 330 KB of text an emulated second), with
; interrupts off and never halting. Only the time limit or a signal ends
; its run.

        include "hardware.inc"
        include "startup.inc"

        startup start
start:
        ld bc,CONSOLE
line:
        ld a,'.'
        rept 63
        out (c),a
        endm
        ld a,10
        out (c),a
        jp line

        ds &4000 - $
