; Two high tones on channel A at full level, a second and a half each, for
; the spectrum of the audio: period 11 (11,364 Hz at 4 MHz, its harmonics
; all above 20 kHz) and period 37 (3,378 Hz, harmonics at 10.1 and 16.9 kHz).
; Sampled once per output sample, both alias into false lines.

        include "e2e.inc"

        startup start
        ei                      ; the interrupt only ends a halt
        ret

start:
        ym 0, 11
        ym 1, 0
        ym 8, 15
        ym 7, &3E               ; tone A only
        ld hl,450               ; 1.5 s of interrupts
        ei
        call second_wait
        ym 0, 37
        ld hl,450
        ei
        call second_wait
        ym 8, 0
        finish

        include "sound.inc"

        ds &4000 - $
