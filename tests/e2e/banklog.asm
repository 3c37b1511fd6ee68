; Every way a read reaches the bank-select zone of page 0, in both ROM
; areas, on an extended cartridge of 4 banks whose page 0 of bank b holds
; 32 x b at &1000 and RET at &3FFE: a plain read, reads through HL and IX,
; LDDR, POP, INC (HL) and instruction fetches. After each, the bank that
; answers is written to &3000 (a write into the lower ROM area, so that the
; bus log shows what the module did), and a few reads that reach no zone
; stand near the end. Runs from RAM, as the banks change under the code.

        include "e2e.inc"

REPORT equ &3000

; What page 0 of the current bank says at &1000, into the log.
report macro
        ld a,(SIGNATURE)
        ld (REPORT),a
        endm

        startup start           ; interrupts stay off
start:
        run_from_ram stub, stub_end

stub:
        ld a,(BANK_SELECT - 1)                  ; lower area: bank 1
        report
        write_port ROM_SELECT, ROM_PAGE         ; page 0 in the upper area
        ld a,(&C000 + BANK_SELECT - 2)          ; bank 2
        report
        write_port ROM_SELECT, ROM_PAGE + &20   ; &A0 shows page 0 too
        ld hl,&FFFF
        ld a,(hl)                               ; bank 0
        report
        write_port ROM_SELECT, ROM_PAGE + &40   ; and &C0
        ld hl,&FFFF
        ld de,&9100
        ld bc,3
        lddr                                    ; &FFFF, &FFFE, &FFFD: banks 0, 1, 2
        report
        ld sp,&FFFE
        pop hl                                  ; &FFFE, &FFFF: banks 1, 0
        ld sp,&C000
        report
        call &FFFC                              ; fetches: banks 3, 2, then 1's RET
        report
        ld ix,&FFF0
        ld a,(ix + &0F)                         ; &FFFF: bank 0
        report
        ld hl,&FFFD
        inc (hl)                                ; read (bank 2), then a write to the flash
        report
        ; reads that reach no zone: page 1, the upper ROM off, lower page 1
        write_port ROM_SELECT, ROM_PAGE + 1
        ld a,(&FFFE)
        write_port ROM_SELECT, ROM_PAGE
        write_port GATE_ARRAY, &88
        ld a,(&FFFE)
        write_port GATE_ARRAY, &A1
        ld a,(&3FFE)
        write_port GATE_ARRAY, &80
        write_port GATE_ARRAY, &A0
        ld a,(BANK_SELECT)                      ; lower area: bank 0
        report
        finish
stub_end:

        org SIGNATURE
        db 0

        org BANK_SELECT - 1
        ret                                     ; as in every bank's page 0
        db 0
