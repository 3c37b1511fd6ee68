; The screen cartridge: draws in each of the three screen modes in turn, a
; second each: colour bars in every pen of the mode, then the mode's name in
; a font of its own, white on blue. docs/cartridges.md walks through it.
;
;   pasmo -I examples --bin examples/screen.asm screen.bin
;   cprtool build screen.cpr --from screen.bin
;   duoslot-host --cartridge screen.cpr --seconds 1 --screenshot mode0.png
;
; --seconds 1 stops it in mode 0, --seconds 2 in mode 1; left alone it ends
; in mode 2. The screen is the machine's RAM at &C000-&FFFF, read by the
; CRTC and the Gate Array: the program sets both up itself.

        include "hardware.inc"
        include "startup.inc"

SCREEN equ &C000        ; 16 KB: R12 bits 4-5 = 3
LINE_BYTES equ 80       ; 40 CRTC characters of two bytes a scan line
BAR_LINES equ 128       ; the bars fill character rows 0-15
TEXT_LINE equ 160       ; the name stands on character row 20
TEXT_COLUMN equ 8       ; from the ninth byte of its lines

mode equ &8000          ; the mode being drawn, 0-2
row equ &8001           ; the scan line of the name being drawn, 0-7
glyphs equ &8002        ; glyphs of the name left to draw on it
bar_line equ &8004      ; the line of bars of the mode

        startup start           ; the 300 Hz interrupt calls &0038, here:
        ei                      ; the program only waits for it with HALT
        ret

start:
; --- the CRTC: 40 characters a line, 25 rows of 8 scan lines, at &C000 ---
        ld hl,crtc_setup
        ld d,5
crtc_next:
        ld bc,CRTC_SELECT
        ld a,(hl)
        out (c),a               ; the register
        inc hl
        ld bc,CRTC_DATA
        ld a,(hl)
        out (c),a               ; its value
        inc hl
        dec d
        jr nz,crtc_next

; --- the Gate Array: a hardware colour for each pen and the border -------
        ld hl,inks
        ld bc,GATE_ARRAY
        ld e,0
ink_next:
        out (c),e               ; select pen e (16, &10: the border)
        ld a,(hl)
        or GA_INK
        out (c),a               ; and give it its colour
        inc hl
        inc e
        ld a,e
        cp 17
        jr nz,ink_next

        xor a
mode_next:
        ld (mode),a
        di
        call draw
        ld hl,shown_1
        call print
        ld a,(mode)
        add a,'0'
        ld bc,CONSOLE
        out (c),a
        ld hl,shown_2
        call print
        ei
        ld de,300               ; a second of interrupts
wait:
        halt
        dec de
        ld a,d
        or e
        jr nz,wait
        ld a,(mode)
        inc a
        cp 3
        jr nz,mode_next
        di
        halt                    ; the end: the screen stays in mode 2

; Draws the screen of mode (mode): bars, then the name.
draw:
        ld a,(mode)
        or GA_ROM + GA_UPPER_OFF  ; the mode, with the upper ROM off: the
        ld bc,GATE_ARRAY          ; writes to the screen then reach only the
        out (c),a                 ; RAM, never an extended image's flash
        ld hl,SCREEN            ; all pen 0
        ld de,SCREEN + 1
        ld bc,&3FFF
        ld (hl),0
        ldir

; The bars: every pen of the mode, left to right, each as wide as the
; others. mode_bars holds for each mode the bytes of one line.
        ld a,(mode)
        add a,a
        ld e,a
        ld d,0
        ld hl,mode_bars
        add hl,de
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a                  ; the mode's bar line
        ld (bar_line),hl
        xor a
bar_next:
        push af
        call line_address
        ex de,hl
        ld hl,(bar_line)
        ld bc,LINE_BYTES
        ldir
        pop af
        inc a
        cp BAR_LINES
        jr nz,bar_next

; The name: "MODE n", one glyph row on each of 8 scan lines.
        xor a
        ld (row),a
name_row:
        add a,TEXT_LINE
        call line_address
        ld de,TEXT_COLUMN
        add hl,de               ; HL: where the row's first glyph goes
        ld a,(mode)
        ld e,a
        add a,a
        add a,e
        add a,a                 ; mode * 6
        ld e,a
        ld d,0
        ld ix,names
        add ix,de
        ld a,6
        ld (glyphs),a
name_glyph:
        ld a,(ix + 0)           ; glyph number, 8 bytes each
        add a,a
        add a,a
        add a,a
        ld e,a
        ld a,(row)
        add a,e
        ld e,a
        ld d,0
        push hl
        ld hl,font
        add hl,de
        ld a,(hl)
        pop hl
        call put_row
        inc ix
        ld a,(glyphs)
        dec a
        ld (glyphs),a
        jr nz,name_glyph
        ld a,(row)
        inc a
        ld (row),a
        cp 8
        jr nz,name_row
        ret

; A = a scan line, 0-199: HL = its first byte. Line y lies at &C000 +
; (y AND 7) * &800 + (y / 8) * 80.
line_address:
        push de
        ld e,a
        and 7
        add a,a
        add a,a
        add a,a
        add a,SCREEN / 256
        ld d,a                  ; (y AND 7) * &800 + &C000, high byte
        ld a,e
        rrca
        rrca
        rrca
        and &1F                 ; y / 8
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl               ; * 16
        push hl
        add hl,hl
        add hl,hl               ; * 64
        pop bc
        add hl,bc               ; * 80
        ld e,0
        add hl,de
        pop de
        ret

; A = one row of a glyph, bit 7 its leftmost pixel: writes it at HL in pen
; 1 on pen 0, in the pixel bits of the mode, and moves HL past it. Pen 1
; is bit 0 of a pixel's pen: in mode 2 a pixel's only bit; in mode 1 bit
; 7-i of pixel i; in mode 0 bit 7 of the left pixel and bit 6 of the right.
put_row:
        ld c,a
        ld a,(mode)
        or a
        jr z,put_mode_0
        dec a
        jr z,put_mode_1
        ld (hl),c               ; mode 2: 8 pixels, one byte
        inc hl
        ret
put_mode_1:                     ; 4 pixels a byte: two bytes
        ld a,c
        and &F0
        ld (hl),a
        inc hl
        ld a,c
        add a,a
        add a,a
        add a,a
        add a,a
        ld (hl),a
        inc hl
        ret
put_mode_0:                     ; 2 pixels a byte: four bytes
        ld b,4
put_pair:
        ld a,c
        and &C0
        ld (hl),a
        inc hl
        sla c
        sla c
        djnz put_pair
        ret

; Prints the text at HL up to its zero byte.
print:
        ld bc,CONSOLE
print_next:
        ld a,(hl)
        or a
        ret z
        out (c),a
        inc hl
        jr print_next

crtc_setup:                     ; register, value
        db 1, 40                ; characters a line
        db 6, 25                ; character rows
        db 9, 7                 ; scan lines a row, less one
        db 12, &30              ; start address &3000: page 3, &C000
        db 13, &00

; Hardware colours of pens 0-15 and the border.
inks:   db 4, 11, 12, 18, 21, 10, 19, 13      ; blue, bright white, bright red,
        db 14, 23, 7, 26, 29, 2, 28, 3        ; bright green, bright blue, ...
        db 20                                 ; the border: black

mode_bars:
        dw bars_0, bars_1, bars_2

; One line of bars in each mode: the byte that shows pen p in every pixel,
; as wide as the line allows. Mode 0, pen bits 0-3 at byte bits 7, 3, 5, 1
; of the left pixel and 6, 2, 4, 0 of the right: 16 bars of 5 bytes.
bars_0: ds 5, &00
        ds 5, &C0
        ds 5, &0C
        ds 5, &CC
        ds 5, &30
        ds 5, &F0
        ds 5, &3C
        ds 5, &FC
        ds 5, &03
        ds 5, &C3
        ds 5, &0F
        ds 5, &CF
        ds 5, &33
        ds 5, &F3
        ds 5, &3F
        ds 5, &FF
; Mode 1, pen bit 0 in bits 7-4 and bit 1 in bits 3-0: 4 bars of 20 bytes.
bars_1: ds 20, &00
        ds 20, &F0
        ds 20, &0F
        ds 20, &FF
; Mode 2, one bit a pixel: 2 bars of 40 bytes.
bars_2: ds 40, &00
        ds 40, &FF

; The names, as glyph numbers: M O D E space and the digit.
names:  db 0, 1, 2, 3, 4, 5
        db 0, 1, 2, 3, 4, 6
        db 0, 1, 2, 3, 4, 7

; The font: 8 x 8, bit 7 the leftmost pixel, the top row first.
font:
        db %11000110, %11101110, %11111110, %11010110  ; M
        db %11000110, %11000110, %11000110, %00000000
        db %01111100, %11000110, %11000110, %11000110  ; O
        db %11000110, %11000110, %01111100, %00000000
        db %11111000, %11001100, %11000110, %11000110  ; D
        db %11000110, %11001100, %11111000, %00000000
        db %11111110, %11000000, %11000000, %11111100  ; E
        db %11000000, %11000000, %11111110, %00000000
        db %00000000, %00000000, %00000000, %00000000  ; space
        db %00000000, %00000000, %00000000, %00000000
        db %01111100, %11001110, %11011110, %11110110  ; 0
        db %11100110, %11000110, %01111100, %00000000
        db %00011000, %00111000, %01111000, %00011000  ; 1
        db %00011000, %00011000, %01111110, %00000000
        db %01111100, %11000110, %00000110, %00011100  ; 2
        db %01110000, %11000000, %11111110, %00000000
font_end:

shown_1: db "Mode ", 0
shown_2: db " shown", 10, 0

        ds &4000 - $
