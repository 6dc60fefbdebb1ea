; Writes EXIT3.TXT in the current directory, says so, and exits with code 3.
        org 100h
        mov ah, 3Ch             ; create the file
        xor cx, cx
        mov dx, name
        int 21h
        jc done
        mov bx, ax
        mov ah, 40h             ; write its text
        mov cx, text_end - text
        mov dx, text
        int 21h
        mov ah, 3Eh
        int 21h
        mov ah, 09h             ; and a line on standard output
        mov dx, said
        int 21h
done:   mov ax, 4C03h
        int 21h
name    db 'EXIT3.TXT', 0
text    db 'written by EXIT3', 13, 10
text_end:
said    db 'EXIT3 wrote EXIT3.TXT', 13, 10, '$'
