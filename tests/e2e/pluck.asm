; Tone and noise through the mixer's gate on the envelope, one second each:
; channel A's 440 Hz tone (period 284) on shape 8 (falling sawtooth,
; period 200: 39 plucks a second), then the noise (period 7) on shape 14
; (triangle, period 100). The envelope sets how loud, the gate whether the
; channel sounds: a tone on the envelope stays a tone.

        include "e2e.inc"

        startup start
        ei                      ; the interrupt only ends a halt
        ret

start:
        ym 0, 284 & 255
        ym 1, 284 / 256
        ym 6, 7
        ym 8, 16
        ym 7, &3E               ; tone A only
        ym 11, 200
        ym 12, 0
        ym 13, 8
        call second
        ym 7, &37               ; noise A only
        ym 11, 100
        ym 13, 14
        call second
        ym 8, 0
        finish

        include "sound.inc"

        ds &4000 - $
