; One of each event of the bus log, in a known order, and accesses it must
; leave out: a Gate Array byte of another class, RAM writes, reads outside
; &3800-&3FFF and a read of &3FFE while the lower ROM is off. Two writes
; stand at fixed addresses, so their lines show the PC of the instruction's
; first byte (ld (&D555),a at &0100, the prefixed ld (ix+0),a at &0120).

        include "e2e.inc"

        org &0000
        di
        ld sp,&C000
        write_port GATE_ARRAY, &89      ; ROM configuration: upper ROM off
        write_port GATE_ARRAY, &80      ; both on
        write_port GATE_ARRAY, &A0      ; lower ROM page 0
        write_port GATE_ARRAY, &C0      ; another class: not in the log
        write_port &5F00, &A0           ; the Gate Array and the ROM select at once
        write_port ROM_SELECT, &85
        ld a,&AA
        ld ix,&C010
        jp at_0100

        ds &0100 - $
at_0100:
        ld (&D555),a
        ld (&8000),a                    ; RAM: not in the log
        ld hl,&C000
        ld (hl),1
        inc hl
        ld (hl),2
        jp at_0120

        ds &0120 - $
at_0120:
        ld (ix + 0),a
        ld hl,&E000
        ld b,3
fill:
        ld (hl),a                       ; one instruction, three bytes: one line
        inc hl
        djnz fill
        ld a,(&3FFE)                    ; bank-select zone, lower ROM on
        ld a,(&37FF)                    ; below it: not in the log
        run_from_ram stub, stub_end

; With the lower ROM off, &0000-&3FFF is the machine's RAM: run from &8000.
stub:
        write_port GATE_ARRAY, &84      ; lower ROM off
        ld a,(&3FFE)                    ; not in the log
        write_port GATE_ARRAY, &80
        finish
stub_end:

        ds &4000 - $
