#!/usr/bin/env bash
# The inner loops of the 32-bit plug-ins reload nothing from the stack: no
# vector instruction inside an innermost loop reads an operand relative to
# esp. A 32-bit build has eight vector registers; a loop that needs more
# constants than fit spills them to the stack and reloads them on every
# vector. (A store to the stack, such as the scalar loop's last operands
# carried out of the loop, is not a reload.) Works on the finished files
# (stripped or not) by disassembly. Relative to esp only: ebp can be an
# ordinary register (a buffer pointer) in 32-bit code.
#
# An innermost loop is the stretch from a backward conditional branch's target
# to the branch, holding no call, no return and no other branch: the routines'
# loop bodies have none, and a stretch with one is an outer loop or code laid
# out around a partial vector's cases, whose jumps go back and forth (a
# backward jmp is code placed out of line, not a loop).
# Each offending instruction is printed with its address. A file in which no
# innermost loop stores a vector fails too: nothing in it was checked.
#   check_loop_stack.sh OBJDUMP FILE [FILE ...]
set -uo pipefail
objdump=$1
shift
command -v "$objdump" >/dev/null || { echo "FAIL $objdump not found"; exit 1; }
[ $# -gt 0 ] || { echo "FAIL no files to check"; exit 1; }
status=0
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "FAIL $f: no such file"
    status=1
    continue
  fi
  report=$("$objdump" -d --no-show-raw-insn "$f" | awk '
    function hex(s,   i, c, v) {
      v = 0
      s = tolower(s)
      sub(/^0x/, "", s)
      for (i = 1; i <= length(s); i++) {
        c = index("0123456789abcdef", substr(s, i, 1))
        if (c == 0) return -1
        v = v * 16 + c - 1
      }
      return v
    }
    # Instruction lines: "  addr:<TAB>mnemonic operands"
    /^ *[0-9a-f]+:\t/ {
      split($0, part, "\t")
      a = part[1]; sub(/^ */, "", a); sub(/:$/, "", a)
      text = part[2]
      n++
      addr[n] = hex(a)
      mn[n] = text; sub(/ .*/, "", mn[n])
      ops[n] = text; sub(/^[^ ]* */, "", ops[n])
      target[n] = -1
      if (mn[n] ~ /^j/ && mn[n] !~ /^jmp/) {
        t = ops[n]; sub(/ .*/, "", t)
        if (t ~ /^(0x)?[0-9a-f]+$/) target[n] = hex(t)
      }
      next
    }
    # A new section or function: loops do not cross it.
    /^[0-9a-f]+ <.*>:$/ || /^Disassembly of section/ { n++; addr[n] = -1; mn[n] = ""; target[n] = -1 }
    END {
      bad = 0
      for (i = 1; i <= n; i++) {
        if (target[i] < 0 || target[i] > addr[i]) continue
        s = 0
        for (j = i; j >= 1 && addr[j] >= target[i]; j--) {
          if (addr[j] < 0) break
          if (addr[j] == target[i]) { s = j; break }
        }
        if (s == 0) continue
        inner = 1
        for (j = s; j < i; j++)
          if (mn[j] ~ /^(call|ret|j)/) inner = 0
        if (!inner) continue
        for (j = s; j <= i; j++) {
          # AT&T order: a stack operand last is the destination (a store).
          if (ops[j] ~ /%[xyz]mm/ && ops[j] ~ /\(%esp[,)]/ && ops[j] !~ /\(%esp[^)]*\)$/) {
            printf "  %x: %s %s\n", addr[j], mn[j], ops[j]
            bad++
          }
          if (ops[j] ~ /^%[xyz]mm[0-9]+, *[^%]*\(/) loops[s] = 1
        }
      }
      found = 0
      for (l in loops) found++
      # A file without one loop that stores a vector was not checked at all.
      if (found == 0) exit 3
      exit bad > 0
    }')
  code=$?
  if [ $code -eq 3 ]; then
    echo "FAIL $f: no inner loop that stores a vector (nothing checked)"
    status=1
  elif [ $code -ne 0 ]; then
    widths=$(printf '%s\n' "$report" | awk 'match($0, /%[xyz]mm/) { n[substr($0, RSTART + 1, 3)]++ }
      END { for (w in n) printf " %d %s", n[w], w }')
    echo "FAIL $f: vector reloads from the stack in inner loops ($(printf '%s\n' "$report" | wc -l);$widths):"
    printf '%s\n' "$report" | head -20
    status=1
  fi
done
[ $status = 0 ] && echo "ok   $# files: no vector reload from the stack in an inner loop"
exit $status
