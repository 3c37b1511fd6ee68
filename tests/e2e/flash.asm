; Flash program and erase from Z80 code, on an extended cartridge of 2 banks.
; The test fills the bytes named below before the run and reads the saved
; file after it; a second run on the saved file shows the first run's
; changes in its "before" bytes.
;
; results: the bytes before (page 2 &0100, page 3 &2000, &2FFF, &1FFF, &3000,
; page 4 &0200, page 5 &0000, bank 1 page 2 &0100), then the same after.

        include "e2e.inc"

; The bytes the test checks, seen through the upper ROM area.
record_all macro
        probe ROM_SELECT, ROM_PAGE + 2, &C100
        probe ROM_SELECT, ROM_PAGE + 3, &E000
        record &EFFF
        record &DFFF
        record &F000
        probe ROM_SELECT, ROM_PAGE + 4, &C200
        probe ROM_SELECT, ROM_PAGE + 5, &C000
        ld a,(BANK_SELECT - 1)
        probe ROM_SELECT, ROM_PAGE + 2, &C100
        ld a,(BANK_SELECT)
        endm

        startup start           ; interrupts stay off
start:
        ld ix,RESULTS
        run_from_ram stub, stub_end

; Runs from RAM: the bank 1 part has bank 1's page 0 in the lower area.
stub:
        record_all

        ; program &5A into page 2 offset &0100
        call unlock - stub + STUB
        ld a,&A0
        ld (FLASH_5555),a
        write_port ROM_SELECT, ROM_PAGE + 2
        ld a,&5A
        ld (&C100),a

        ; erase the sector of page 3 that holds offset &2345
        call unlock - stub + STUB
        ld a,&80
        ld (FLASH_5555),a
        call unlock - stub + STUB
        write_port ROM_SELECT, ROM_PAGE + 3
        ld a,&30
        ld (&E345),a

        ; program &0F into page 4 offset &0200, which holds &F0: it ORs
        call unlock - stub + STUB
        ld a,&A0
        ld (FLASH_5555),a
        write_port ROM_SELECT, ROM_PAGE + 4
        ld a,&0F
        ld (&C200),a

        ; a broken sequence (&90 is no command) programs nothing
        call unlock - stub + STUB
        ld a,&90
        ld (FLASH_5555),a
        write_port ROM_SELECT, ROM_PAGE + 5
        ld a,&77
        ld (&C000),a

        ; set up in bank 0, program &C3 into bank 1 page 2 offset &0100
        call unlock - stub + STUB
        ld a,&A0
        ld (FLASH_5555),a
        ld a,(BANK_SELECT - 1)
        write_port ROM_SELECT, ROM_PAGE + 2
        ld a,&C3
        ld (&C100),a
        ld a,(BANK_SELECT)

        record_all
        finish

; AA to flash &5555 (page 1 at &D555), 55 to flash &2AAA (page 0 at &2AAA).
unlock:
        write_port ROM_SELECT, &00
        ld a,&AA
        ld (FLASH_5555),a
        ld a,&55
        ld (FLASH_2AAA),a
        ret
stub_end:

        ds &4000 - $
