; Duoslot demo cartridge, page 0 of bank 0: the machine starts here.
;
; It prints through the console port, keeps a boot counter in flash (erase
; and program), copies a routine to RAM that switches to bank 1 for the
; music and back, tests the 32 banks of the expansion RAM, then plays a
; tune on the sound generator with tone, noise and envelope, and ends.

        include "hardware.inc"
        include "startup.inc"

TICKS equ &4000         ; interrupts counted by the handler (300 per second)
STUB equ &8000          ; the bank-switching routine runs here, out of the ROM
MUSIC equ &9000         ; the tune, copied from bank 1
COUNTER_PAGE equ ROM_PAGE + 2   ; the boot counter: page 2, offset 0
COUNTER equ &C000

        startup start
interrupt:
        count_interrupts TICKS

start:
        ld hl,0
        ld (TICKS),hl
        ld hl,banner
        call puts

        call boot_counter
        call fetch_music
        call ram_test

        ld hl,playing
        call puts
        ld hl,MUSIC + 1
        call puts
        ld hl,newline
        call puts
        ei
        call play
        di
        call silence
        ld hl,bye
        call puts
        di
        halt

; --- boot counter in flash -----------------------------------------------

boot_counter:
        ld a,COUNTER_PAGE
        call select_rom
        ld hl,(COUNTER)
        inc hl
        push hl
        ld hl,COUNTER
        call flash_erase
        pop de
        ld hl,COUNTER
        ld a,e
        call flash_program
        inc hl
        ld a,d
        call flash_program
        ld a,COUNTER_PAGE
        call select_rom
        ld hl,boots
        call puts
        ld hl,(COUNTER)
        call print_decimal
        ld hl,boots_end
        call puts
        xor a
        jp select_rom

flash_unlock:
        xor a                   ; page 1 in the upper ROM
        call select_rom
        ld a,&AA
        ld (FLASH_5555),a
        ld a,&55
        ld (FLASH_2AAA),a
        ret

; Programs A into the byte at HL of page 2 (&C000-&FFFF). Programming ORs,
; so the byte must have been erased.
flash_program:
        push af
        call flash_unlock
        ld a,&A0
        ld (FLASH_5555),a
        ld a,COUNTER_PAGE
        call select_rom
        pop af
        ld (hl),a
        ret

; Erases the 4 KB sector of page 2 that holds HL: it reads &00 afterwards.
flash_erase:
        call flash_unlock
        ld a,&80
        ld (FLASH_5555),a
        call flash_unlock
        ld a,COUNTER_PAGE
        call select_rom
        ld (hl),&30
        ret

select_rom:
        push bc
        ld bc,ROM_SELECT
        out (c),a
        pop bc
        ret

; --- music from bank 1 ----------------------------------------------------

; While bank 1 is current the lower ROM shows its page 0, so the switch runs
; from RAM. The routine is position independent.
fetch_music:
        ld hl,stub_code
        ld de,STUB
        ld bc,stub_end - stub_code
        ldir
        call STUB
        ld hl,from_bank
        call puts
        ld a,(MUSIC)
        add a,'0'
        call putc
        ld hl,newline
        jp puts

stub_code:
        ld a,(BANK_SELECT - 1)  ; bank 1 is current from here on
        ld hl,&0000
        ld de,MUSIC
        ld bc,&1000
        ldir
        ld a,(BANK_SELECT)      ; bank 0 again
        ret
stub_end:

; --- expansion RAM --------------------------------------------------------

; Every bank gets its own pattern before any is checked, so two banks that
; showed the same memory would fail.
ram_test:
        ld d,0
ram_fill:
        ld a,d
        or ROM_RAM
        call select_rom
        ld hl,&C000
        ld b,0
ram_fill_byte:
        ld a,l
        add a,d
        xor &A5
        ld (hl),a
        inc hl
        djnz ram_fill_byte
        ld a,d
        cpl
        ld (&FFFF),a
        inc d
        ld a,d
        cp 32
        jr nz,ram_fill

        ld d,0
        ld e,0                  ; banks that failed
ram_check:
        ld a,d
        or ROM_RAM
        call select_rom
        ld hl,&C000
        ld b,0
ram_check_byte:
        ld a,l
        add a,d
        xor &A5
        cp (hl)
        jr nz,ram_bad
        inc hl
        djnz ram_check_byte
        ld a,d
        cpl
        ld hl,&FFFF
        cp (hl)
        jr z,ram_next
ram_bad:
        inc e
        ld hl,ram_failed
        call puts
        push de
        ld l,d
        ld h,0
        call print_decimal
        pop de
        ld hl,newline
        call puts
ram_next:
        inc d
        ld a,d
        cp 32
        jr nz,ram_check
        xor a
        call select_rom
        ld a,e
        or a
        ret nz
        ld hl,ram_ok
        jp puts

; --- the player -----------------------------------------------------------

; A row: periods of A, B and C (words), then noise period, mixer, the three
; amplitudes, the envelope shape to restart (&FF: none) and its length in
; frames of 1/50 s. A length of 0 ends the tune. The tune's header is the
; bank number, its name (zero-terminated, 31 bytes) and the envelope period.
ROW_SIZE equ 13
TUNE_ROWS equ MUSIC + 34

play:
        ld a,(MUSIC + 32)
        ld e,a
        ld d,11
        call ym_write
        ld a,(MUSIC + 33)
        ld e,a
        ld d,12
        call ym_write
        ld ix,TUNE_ROWS
play_row:
        ld a,(ix + 12)
        or a
        ret z
        push ix
        pop hl
        ld d,0
play_register:
        ld e,(hl)
        call ym_write
        inc hl
        inc d
        ld a,d
        cp 11
        jr nz,play_register
        ld a,(ix + 11)
        cp &FF
        jr z,play_wait
        ld e,a
        ld d,13
        call ym_write
play_wait:
        ld b,(ix + 12)
play_frame:
        halt
        halt
        halt
        halt
        halt
        halt
        djnz play_frame
        ld de,ROW_SIZE
        add ix,de
        jr play_row

silence:
        ld de,&073F
        call ym_write
        ld de,&0800
        call ym_write
        ld de,&0900
        call ym_write
        ld de,&0A00
        jp ym_write

        ym_write_routine

; --- console --------------------------------------------------------------

putc:
        push bc
        ld bc,CONSOLE
        out (c),a
        pop bc
        ret

puts:
        ld a,(hl)
        or a
        ret z
        call putc
        inc hl
        jr puts

; HL in decimal, without leading zeros.
print_decimal:
        ld e,0
        ld bc,-10000
        call decimal_digit
        ld bc,-1000
        call decimal_digit
        ld bc,-100
        call decimal_digit
        ld bc,-10
        call decimal_digit
        ld a,l
        add a,'0'
        jp putc
decimal_digit:
        ld a,'0' - 1
decimal_count:
        inc a
        add hl,bc
        jr c,decimal_count
        sbc hl,bc
        cp '0'
        jr nz,decimal_print
        bit 0,e
        ret z
decimal_print:
        ld e,1
        jp putc

banner:     db "Duoslot demo cartridge", 10, 0
boots:      db "Boot count: ", 0
boots_end:  db " (kept in flash)", 10, 0
from_bank:  db "Music data fetched from bank ", 0
ram_ok:     db "Expansion RAM: 32 banks of 16 KB OK", 10, 0
ram_failed: db "Expansion RAM: bank failed: ", 0
playing:    db "Playing: ", 0
bye:        db "The end.", 10, 0
newline:    db 10, 0

        ds &4000 - $
