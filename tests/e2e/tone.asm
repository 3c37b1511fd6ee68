; Three tones, one second each, one channel at a time at full level: channel
; A with period 284 (440 Hz at 4 MHz), B with 71, C with 1000. The second
; is timed by the machine's 300 interrupts per second.

        include "e2e.inc"

        startup start
        ei                      ; the interrupt only ends a halt
        ret

start:
        ym 0, 284 & 255
        ym 1, 284 / 256
        ym 2, 71
        ym 3, 0
        ym 4, 1000 & 255
        ym 5, 1000 / 256
        ym 8, 15
        ym 7, &3E               ; tone A only
        call second
        ym 8, 0
        ym 9, 15
        ym 7, &3D               ; tone B only
        call second
        ym 9, 0
        ym 10, 15
        ym 7, &3B               ; tone C only
        call second
        ym 10, 0
        finish

        include "sound.inc"

        ds &4000 - $
