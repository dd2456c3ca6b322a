#!/usr/bin/env bash
# The shipped .exe as objdump sees it: it imports imm32.dll (the input method's window
# follows the text cursor), holds a resource section (icon, version block, manifest) and no
# debug sections; its debug information lies beside it as <name>.debug.
# Usage: exe_contents.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1
exe=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
headers=$("$objdump" -p "$exe")
grep -qi "DLL Name: imm32.dll" <<<"$headers" || fail "$exe does not import imm32.dll"
resources=$(sed -n '/^The .rsrc Resource Directory section/,/^$/p' <<<"$headers")
# Resource types: 3 icon, 0xe icon group, 0x10 version block, 0x18 manifest.
for type in 000003 00000e 000010 000018; do
  grep -q "Entry: ID: 0x$type," <<<"$resources" || fail "$exe has no resource of type 0x$type"
done
sections=$("$objdump" -h "$exe")
grep -q " \.rsrc " <<<"$sections" || fail "$exe has no resource section"
! grep -q " \.debug" <<<"$sections" || fail "$exe carries debug sections"
debug="${exe%.exe}.debug"
[ -f "$debug" ] || fail "no $debug beside the program"
"$objdump" -h "$debug" | grep -q " \.debug_info " || fail "$debug holds no debug information"
echo "$(basename "$exe"): imports imm32.dll, has resources, no debug sections; $(basename "$debug") beside it"
