; Page 0 of bank 1 of the demo cartridge: the tune. The demo reaches it only
; by switching banks.
;
; Channel A plays the melody on the envelope (each note restarts a decay),
; channel B the bass on a fixed level, channel C a chord tone on the beat
; and noise (hi-hat, and a snare on beat 3) between.

; Tone periods: 4 MHz / (32 x frequency).
C3 equ 956
F2 equ 1432
G2 equ 1276
A2 equ 1136
F3 equ 716
G3 equ 638
A3 equ 568
C4 equ 478
D4 equ 426
E4 equ 379
F4 equ 358
G4 equ 319
A4 equ 284
B4 equ 253
C5 equ 239
D5 equ 213
E5 equ 190
F5 equ 179

ENVELOPE equ 1200       ; a 16-step decay of 512 x 1200 / 4 MHz = 0.15 s
DECAY equ &00           ; envelope shape: 15 down to 0, then held
FRAMES equ 10           ; an eighth note: 0.2 s

TONES equ &38           ; mixer: the three tones, no noise
HAT equ &1C             ; mixer: tones A and B, noise on C

; A row: periods A, B, C; noise period, mixer, amplitudes A, B, C (16: the
; envelope), envelope shape to restart (&FF: none), frames.
row macro pa, pb, pc, noise, mixer, ac, env, frames
        dw pa, pb, pc
        db noise, mixer, 16, 12, ac, env, frames
        endm

; Eight eighth notes over a bass note and a chord tone.
bar macro n1, n2, n3, n4, n5, n6, n7, n8, bass, chord
        row n1, bass, chord, 1, TONES, 8, DECAY, FRAMES
        row n2, bass, chord, 1, HAT, 7, DECAY, FRAMES
        row n3, bass / 2, chord, 1, TONES, 8, DECAY, FRAMES
        row n4, bass, chord, 1, HAT, 7, DECAY, FRAMES
        row n5, bass, chord, 12, HAT, 11, DECAY, FRAMES
        row n6, bass, chord, 1, HAT, 7, DECAY, FRAMES
        row n7, bass / 2, chord, 1, TONES, 8, DECAY, FRAMES
        row n8, bass, chord, 1, HAT, 7, DECAY, FRAMES
        endm

        org &0000
        db 1                    ; the bank this page belongs to
name:   db "Four bars in C, twice", 0
        ds 32 - $
        dw ENVELOPE

        bar E4, G4, C5, G4, E4, G4, C5, E5, C3, C4
        bar E4, A4, C5, A4, E4, A4, C5, E5, A2, A3
        bar F4, A4, C5, A4, F4, A4, C5, F5, F2, F3
        bar D4, G4, B4, G4, D4, G4, B4, D5, G2, G3
        bar E4, G4, C5, G4, E4, G4, C5, E5, C3, C4
        bar E4, A4, C5, A4, E4, A4, C5, E5, A2, A3
        bar F4, A4, C5, A4, F4, A4, C5, F5, F2, F3
        bar D4, G4, B4, G4, D4, G4, B4, D5, G2, G3
        ; the last chord: the melody fades, bass and chord tone ring on
        row C5, C3, G3, 1, TONES, 8, DECAY, 50
        row 0, 0, 0, 1, &3F, 0, &FF, 0

        ds &4000 - $
