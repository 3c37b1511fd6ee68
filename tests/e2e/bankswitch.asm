; Bank switching through a RAM stub, on an extended cartridge of 4 banks
; whose page p holds p at offset &1000. For each read of the bank-select
; zone the stub records what the lower (page 0) and upper (page 1) areas
; show then.

        include "e2e.inc"

; Read the bank-select byte of bank n, then record both areas.
select macro n
        ld a,(BANK_SELECT - n)
        record &1000
        record &D000
        endm

        startup start           ; interrupts stay off
start:
        ld ix,RESULTS
        run_from_ram stub, stub_end

stub:
        select 1
        select 2
        select 3
        select 3                        ; current already
        select 4                        ; not below the bank count: stays 3
        select 0
        select 2
        ; the upper area shows page 5 of the current bank
        probe ROM_SELECT, &85, &D000
        ; page 0 seen in the upper area switches too
        write_port ROM_SELECT, &80
        ld a,(&C000 + BANK_SELECT - 1)
        record &1000
        ; a read of the zone's offsets in another page does not switch
        probe GATE_ARRAY, &A1, &3FFC    ; lower page 1 of bank 1
        record &1000
        write_port GATE_ARRAY, &A0
        record &1000                    ; still bank 1
        ld a,(BANK_SELECT)
        record &1000                    ; bank 0
        finish
stub_end:

        org SIGNATURE
        db 0

        ds &4000 - $
