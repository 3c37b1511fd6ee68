; The starter cartridge: the smallest program that uses each part of the
; expansion. It prints through the console port, plays a tone, checks a RAM
; bank and counts its runs in flash. docs/cartridges.md walks through it.
;
;   pasmo -I examples --bin examples/starter.asm starter.bin
;   cprtool build starter.xpr --from starter.bin
;   duoslot-host --cartridge starter.xpr
;
; starter.bin is two pages: page 0 the program, page 1 erased flash whose
; first 4 KB sector is the run log. Every run programs the next erased byte
; of it; when none is left, the run erases the sector and starts again.

        include "hardware.inc"
        include "startup.inc"

LOG equ &C000           ; the run log: page 1, seen in the upper ROM area
LOG_SIZE equ &1000      ; one 4 KB sector

        startup start           ; the 300 Hz interrupt calls &0038, here:
        ei                      ; the program only waits for it with HALT
        ret

start:
        ld hl,hello
        call print

; --- expansion RAM: banks 5 and 6 at &C000 keep their own bytes ----------
        ld a,ROM_RAM + 5
        call select_upper
        ld a,&A5
        ld (&C000),a
        ld a,ROM_RAM + 6
        call select_upper
        ld a,&5A
        ld (&C000),a
        ld a,ROM_RAM + 5
        call select_upper
        ld a,(&C000)
        ld hl,ram_ok
        cp &A5
        jr z,ram_said
        ld hl,ram_lost
ram_said:
        call print

; --- a tone: channel A, period 284, for half a second ----------------------
; 4 MHz / (32 x 284) = 440 Hz.
        ld de,&0000 + (284 & &FF)       ; register 0: period bits 0-7
        call sound
        ld de,&0100 + (284 / 256)        ; register 1: period bits 8-11
        call sound
        ld de,&080F                     ; register 8: channel A at level 15
        call sound
        ld de,&073E                     ; register 7: only the tone of A on
        call sound
        ld hl,tone
        call print
        ld b,150                        ; 150 interrupts of 1/300 s
        ei
tone_wait:
        halt
        djnz tone_wait
        di
        ld de,&0800                     ; channel A silent
        call sound

; --- flash: program the first erased byte of the run log ------------------
        ld a,ROM_PAGE + 1               ; page 1 at &C000-&FFFF
        call select_upper
        ld hl,LOG
        ld bc,LOG_SIZE
log_find:
        ld a,(hl)
        or a
        jr z,log_found                  ; erased flash reads &00
        inc hl
        dec bc
        ld a,b
        or c
        jr nz,log_find
        call erase                      ; the log is full: start it again
        ld hl,log_erased
        call print
        ld hl,LOG
log_found:
        ld a,&01
        call program
        ld a,(hl)                       ; no status to poll: it reads back at once
        cp &01
        jr nz,log_failed
        push hl
        ld hl,run
        call print
        pop hl
        ld de,1 - LOG                   ; run number: place in the log + 1
        add hl,de
        call print_number
        ld hl,run_end
        call print
        jr finish
log_failed:
        ld hl,flash_failed
        call print

finish:
        ld hl,bye
        call print
        di                              ; DI then HALT ends the run
        halt

; --- flash commands ---------------------------------------------------------
; The unlock writes: &AA to flash address &5555, then &55 to &2AAA. In bank
; 0, &5555 is page 1 offset &1555, seen at &D555 while the upper ROM area
; shows page 1, and &2AAA is page 0 offset &2AAA, in the lower ROM area.
unlock:
        ld a,&AA
        ld (FLASH_5555),a
        ld a,&55
        ld (FLASH_2AAA),a
        ret

; Programs A into the byte at HL of the page in the upper ROM area: the
; byte becomes its old value OR A.
program:
        push af
        call unlock
        ld a,&A0
        ld (FLASH_5555),a
        pop af
        ld (hl),a
        ret

; Erases the log's 4 KB sector: it reads &00 afterwards.
erase:
        call unlock
        ld a,&80
        ld (FLASH_5555),a
        call unlock
        ld a,&30
        ld (LOG),a
        ret

; --- ports ------------------------------------------------------------------
select_upper:                           ; A: what &C000-&FFFF shows
        ld bc,ROM_SELECT
        out (c),a
        ret

sound:                                  ; sound register D := E
        ld bc,YM_SELECT
        out (c),d
        ld bc,YM_DATA
        out (c),e
        ret

print:                                  ; the zero-terminated text at HL
        ld a,(hl)
        or a
        ret z
        ld bc,CONSOLE
        out (c),a
        inc hl
        jr print

; HL (0 to 9999) in decimal, without leading zeros.
print_number:
        ld ix,powers
        ld d,0                          ; 1 once a digit has been printed
number_digit:
        ld c,(ix + 0)
        ld b,(ix + 1)
        ld e,'0'
number_count:
        or a
        sbc hl,bc
        jr c,number_put
        inc e
        jr number_count
number_put:
        add hl,bc
        ld a,e
        cp '0'
        jr nz,number_print
        ld a,d                          ; a zero after another digit
        or a
        jr nz,number_print
        ld a,c                          ; or as the last digit
        cp 1
        jr nz,number_next
number_print:
        ld a,e
        ld bc,CONSOLE
        out (c),a
        ld d,1
number_next:
        inc ix
        inc ix
        ld a,(ix + 0)
        or a
        jr nz,number_digit
        ret
powers: dw 1000, 100, 10, 1, 0

hello:          db "Duoslot starter cartridge", 10, 0
ram_ok:         db "RAM bank 5 keeps its byte", 10, 0
ram_lost:       db "RAM bank 5 lost its byte", 10, 0
tone:           db "Tone: 440 Hz on channel A for half a second", 10, 0
log_erased:     db "Run log full: sector erased", 10, 0
run:            db "Run ", 0
run_end:        db " (counted in flash)", 10, 0
flash_failed:   db "Flash write failed", 10, 0
bye:            db "Done.", 10, 0

        ds &4000 - $            ; the end of page 0

; Page 1: erased flash. Its first 4 KB are the run log.
        ds &4000
