# Builds the benchmark corpus in "$corpus" (a directory that must exist): text, source code,
# executables, random data (over 50 MB) and a dozen small headers. Sourced by the scripts here.
# File names tell the class: TEXT*, SRC*, EXE*, RANDOM*, SMALL*.
build_corpus() {
    set +o pipefail  # head ends the producers early on purpose
    take() { head -c "$1" > "$corpus/$2" || true; }   # first N bytes of stdin as one corpus file
    find /usr/share/doc -name copyright -type f -print0 | sort -z | xargs -0 cat 2>/dev/null | take 6000000 TEXT1.TXT
    find /usr/share/man/man1 -name '*.gz' -print0 | sort -z | xargs -0 zcat 2>/dev/null | take 8000000 TEXT2.TXT
    find /usr/share/doc -name 'changelog*.gz' -print0 | sort -z | xargs -0 zcat 2>/dev/null | take 6000000 TEXT3.TXT
    find /usr/include -maxdepth 2 -name '*.h' -print0 | sort -z | xargs -0 cat 2>/dev/null | take 6000000 SRC1.H
    find /usr/include/c++ -type f -print0 | sort -z | xargs -0 cat 2>/dev/null | take 6000000 SRC2.CPP
    find /usr/lib/python3* -name '*.py' -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null | take 6000000 SRC3.PY
    local n=0 f p size sizes="" i=0 h
    for f in $(ls -S /usr/bin); do
        p=/usr/bin/$f
        [[ -f "$p" && ! -L "$p" ]] || continue
        size=$(stat -c %s "$p")
        (( size <= 9000000 )) || continue
        [[ " $sizes " == *" $size "* ]] && continue   # the same program under another name
        sizes="$sizes $size"
        head -c 4 "$p" | grep -q ELF || continue
        n=$((n + 1)); cp "$p" "$corpus/EXE$n.BIN"
        (( n < 5 )) || break
    done
    head -c 2000000 /dev/urandom > "$corpus/RANDOM.BIN"
    for h in $(ls /usr/include/*.h | head -12); do i=$((i + 1)); cp "$h" "$corpus/$(printf 'SMALL%02d.H' $i)"; done
    set -o pipefail
}
