; A busy cartridge for the speed measurements: it never halts, so the CPU
; runs instructions on every T-state, as a game's main loop does between
; frames. Each pass copies 4 KB of page 1 (the upper ROM area after a reset)
; into RAM, sums it, stirs it through IX and sets the tone periods of two
; channels from the sum, under the 300 interrupts a second. It touches no
; latch and writes only to RAM at &4000-&BFFF, so that a flat 64 KB holding
; pages 0 and 1 runs it exactly as the expansion does.
;
;   pasmo -I examples --bin bench/host/busy.asm busy.bin
;   cprtool build busy.cpr --from busy.bin

        include "hardware.inc"
        include "startup.inc"

TABLE equ &C000         ; page 1
BUFFER equ &4000
TICKS equ &B000
LENGTH equ &1000

        startup start
interrupt:
        count_interrupts TICKS

start:
        ld hl,0
        ld (TICKS),hl
        ld de,&0800 + 12        ; channels A and B at level 12, tones only
        call ym_write
        ld de,&090C
        call ym_write
        ld de,&07FC
        call ym_write
        ei
pass:
        ld hl,TABLE
        ld de,BUFFER
        ld bc,LENGTH
        ldir

        ld hl,BUFFER
        ld de,0
        ld bc,LENGTH
sum:
        ld a,(hl)
        add a,e
        ld e,a
        jr nc,no_carry
        inc d
no_carry:
        inc hl
        dec bc
        ld a,b
        or c
        jr nz,sum

        ld ix,BUFFER
        ld b,0
stir:
        ld a,(ix+0)
        xor (ix+1)
        add a,(ix+2)
        ld (ix+0),a
        inc ix
        djnz stir

        ld a,e                  ; the periods: 256 + the sum's low byte, and
        and &7F                 ; 128 + a part of its high byte
        ld e,a
        ld a,d
        and &3F
        add a,&80
        push af
        ld d,0
        call ym_write
        ld de,&0101
        call ym_write
        pop af
        ld e,a
        ld d,2
        call ym_write
        ld de,&0300
        call ym_write
        jr pass

        ym_write_routine

        ds &4000 - $

; Page 1, seen at TABLE: the first 4 KB a pattern of 16 bytes, the rest &A5.
        rept LENGTH / 16
        db 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219, 61
        endm
        ds &8000 - $, &A5
