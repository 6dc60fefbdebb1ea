; Writes ENVARGS.TXT in the current directory: every environment string on a line of its
; own, then "PROGRAM=" and the program's own path, then "ARGS=" and the command tail.
        org 100h
        mov ah, 3Ch
        xor cx, cx
        mov dx, name
        int 21h
        jc done
        mov [handle], ax
        push ds
        mov ds, [2Ch]           ; the environment segment
        xor si, si
strings:
        cmp byte [si], 0        ; the empty string ends the list
        je program
        call line               ; DS:SI one string; SI moves past its zero
        jmp strings
program:
        add si, 3               ; the zero, then a count word before the path
        pop ds
        mov dx, prog_tag
        mov cx, 8
        call put
        push ds
        mov ds, [2Ch]
        call line
        pop ds
        mov dx, args_tag
        mov cx, 5
        call put
        xor ch, ch
        mov cl, [80h]           ; the command tail's length
        mov dx, 81h
        call put
        mov dx, crlf
        mov cx, 2
        call put
        mov bx, [handle]
        mov ah, 3Eh
        int 21h
done:   mov ax, 4C00h
        int 21h

; Writes the zero-ended string at DS:SI and a line end; SI ends past the zero.
line:   mov dx, si
        xor cx, cx
.count: lodsb
        test al, al
        jz .write
        inc cx
        jmp .count
.write: call put
        push ds
        push cs
        pop ds
        mov dx, crlf
        mov cx, 2
        call put
        pop ds
        ret

; Writes CX bytes at DS:DX to the file.
put:    push bx
        push ax
        mov bx, [cs:handle]
        mov ah, 40h
        int 21h
        pop ax
        pop bx
        ret

name     db 'ENVARGS.TXT', 0
prog_tag db 'PROGRAM='
args_tag db 'ARGS='
crlf     db 13, 10
handle   dw 0
