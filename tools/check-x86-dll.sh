#!/usr/bin/env bash
# Checks the 32-bit plugin statically: PE32 for i386, the same export names
# as the 64-bit plugin, none decorated, and imports from Windows system DLLs
# only; and both plugins: no function that renames, removes or sets the
# attributes of a file by its name is imported, since every change to an item
# goes through the handle its checks were made on.
# Usage: check-x86-dll.sh X86_DLL X64_DLL
set -uo pipefail
x86=$1
x64=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[ -f "$x86" ] || { echo "FAIL: $x86 does not exist"; exit 1; }
format=$(i686-w64-mingw32-objdump -f "$x86" | sed -n 's/.*file format //p')
[ "$format" = "pei-i386" ] || fail "file format is '$format', expected pei-i386"
machine=$(od -An -tx2 -j $(( $(od -An -tu4 -j60 -N4 "$x86") + 4 )) -N2 "$x86" | tr -d ' ')
[ "$machine" = "014c" ] || fail "machine type is 0x$machine, expected 0x014c (i386)"

exports() {
  "$1" -p "$2" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[ \t]*\[/{print $NF; next} on{on=0}' | sort
}
x86_names=$(exports i686-w64-mingw32-objdump "$x86")
x64_names=$(exports x86_64-w64-mingw32-objdump "$x64")
[ -n "$x86_names" ] || fail "no exports found in $x86"
[ "$x86_names" = "$x64_names" ] || fail "export names differ: $(diff <(echo "$x86_names") <(echo "$x64_names") | tr '\n' ' ')"
decorated=$(echo "$x86_names" | grep -E '@|^_' || true)
[ -z "$decorated" ] || fail "decorated export names: $decorated"

allowed='^(kernel32|user32|gdi32|comctl32|bcrypt|advapi32|msvcrt|ntdll|shell32|ole32)\.dll$'
imports=$(i686-w64-mingw32-objdump -p "$x86" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  echo "$dll" | grep -Eq "$allowed" || fail "imports a non-system DLL: $dll"
done

by_name='^(MoveFile(Ex|WithProgress)?[AW]|DeleteFile[AW]|RemoveDirectory[AW]|SetFileAttributes[AW]|ReplaceFile[AW]|CopyFile(Ex)?[AW])$'
for dll in "$x86" "$x64"; do
  changers=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/{on=1} on && NF>=3 && $1 ~ /^[0-9a-f]+$/ {print $NF}' |
    grep -E "$by_name" | tr '\n' ' ' || true)
  [ -z "$changers" ] || fail "$(basename "$dll") imports functions that change files by name: $changers"
done

echo "exports: $(echo $x86_names)"
echo "imports: $(echo $imports)"
[ $failed -eq 0 ] && echo "32-bit plugin checks passed"
exit $failed
