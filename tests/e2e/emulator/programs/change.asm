; Replaces DATA.TXT in the current directory with a longer text, and exits with code 0.
        org 100h
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc failed
        mov bx, ax
        mov ah, 40h
        mov cx, text_end - text
        mov dx, text
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h
failed: mov ax, 4C01h
        int 21h
name    db 'DATA.TXT', 0
text    db 'changed inside the emulator', 13, 10
text_end:
