; Waits for keys forever: a program that would hang an unattended run.
        org 100h
again:  xor ah, ah              ; BIOS: wait for a keystroke
        int 16h
        jmp again
