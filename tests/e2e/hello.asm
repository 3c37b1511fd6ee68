; Prints a line on the console and leaves a marker in RAM: the smallest
; program that shows which cartridge ran.

        include "e2e.inc"

        startup start           ; interrupts stay off
start:
        ld hl,text
        ld bc,CONSOLE
print:
        ld a,(hl)
        or a
        jr z,done
        out (c),a
        inc hl
        jr print
done:
        ld a,&48
        ld (RESULTS),a
        finish

text:   db "hello from the cartridge", 10, 0

        ds &4000 - $
