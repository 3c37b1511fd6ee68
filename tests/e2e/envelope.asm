; Channel A on the envelope, gate open (mixer all off), one second each:
; shape 8 (falling sawtooth) with period 200, shape 12 (rising sawtooth)
; with period 50, shape 14 (triangle, up and down) with period 100.

        include "e2e.inc"

        startup start
        ei                      ; the interrupt only ends a halt
        ret

start:
        ym 7, &3F
        ym 8, 16
        ym 11, 200
        ym 12, 0
        ym 13, 8
        call second
        ym 11, 50
        ym 13, 12
        call second
        ym 11, 100
        ym 13, 14
        call second
        ym 8, 0
        finish

        include "sound.inc"

        ds &4000 - $
