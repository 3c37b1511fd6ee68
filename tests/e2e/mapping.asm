; The memory map for each latch class, on a plain cartridge of 32 pages whose
; page p holds p at offset &1000: which page (or which host RAM byte) each
; area shows after each Gate Array and ROM select write. One result byte per
; probe, in the order of the test's table.

        include "e2e.inc"

        startup start           ; interrupts stay off
start:
        ld ix,RESULTS
        ; Host RAM under the ROM areas: a plain cartridge ignores writes,
        ; so they reach the host's RAM.
        ld a,&EE
        ld (&1000),a
        ld a,&DD
        ld (&D000),a
        run_from_ram probes, probes_end

probes:
        ; lower ROM page: Gate Array class 101xxxxx, bits 0-2
        probe GATE_ARRAY, &A0, &1000
        probe GATE_ARRAY, &A1, &1000
        probe GATE_ARRAY, &A2, &1000
        probe GATE_ARRAY, &A3, &1000
        probe GATE_ARRAY, &A4, &1000
        probe GATE_ARRAY, &A5, &1000
        probe GATE_ARRAY, &A6, &1000
        probe GATE_ARRAY, &A7, &1000
        probe GATE_ARRAY, &BD, &1000    ; page 5: only bits 0-2 count
        probe GATE_ARRAY, &C2, &1000    ; other classes store nothing: still 5
        probe GATE_ARRAY, &42, &1000
        ; ROM enables: Gate Array class 100xxxxx, bit 2 lower, bit 3 upper
        probe GATE_ARRAY, &84, &1000    ; lower off: host RAM
        probe GATE_ARRAY, &80, &1000    ; on again: page 5
        probe GATE_ARRAY, &88, &D000    ; upper off: host RAM
        probe GATE_ARRAY, &8C, &1000    ; both off: host RAM
        probe GATE_ARRAY, &80, &D000    ; on again: page 1
        ; Gate Array and ROM select at once (bits 15-14 = 01, bit 13 = 0)
        probe &5F00, &A2, &1000         ; lower page 2
        record &D000                    ; upper page 2 as well
        probe &5F00, &43, &D000         ; ROM select only: upper page 1
        record &1000                    ; lower still page 2
        write_port GATE_ARRAY, &A0
        ; upper ROM: ROM select class
        probe ROM_SELECT, &00, &D000
        probe ROM_SELECT, &06, &D000
        probe ROM_SELECT, &07, &D000
        probe ROM_SELECT, &08, &D000
        probe ROM_SELECT, &7F, &D000
        probe ROM_SELECT, &80, &D000
        probe ROM_SELECT, &85, &D000
        probe ROM_SELECT, &9F, &D000
        probe ROM_SELECT, &BF, &D000
        probe ROM_SELECT, &C3, &D000
        probe ROM_SELECT, &DF, &D000
        probe &0000, &84, &D000         ; any port with bit 13 clear
        ; expansion RAM in the upper ROM area
        write_port ROM_SELECT, &00
        ld a,&77
        ld (&C123),a                    ; cartridge page: the host RAM takes it
        write_port ROM_SELECT, &E5
        ld a,&55
        ld (&C123),a                    ; RAM bank 5 takes it
        record &C123
        probe GATE_ARRAY, &88, &C123    ; upper off: host RAM, &77
        write_port GATE_ARRAY, &80
        record &C123                    ; bank 5 again
        probe ROM_SELECT, &E6, &C123    ; bank 6: untouched, 0
        probe ROM_SELECT, &00, &1000    ; lower: page 0
        finish
probes_end:

        org SIGNATURE
        db 0

        ds &4000 - $
