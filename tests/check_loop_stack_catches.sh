#!/usr/bin/env bash
# check_loop_stack.sh against small 32-bit objects assembled here: it must
# fail on an inner loop that reloads a spilled constant from the stack (as
# the AVX2 and SSE2 loops of the 32-bit plug-ins once did, e.g.
# "vandps 0x70(%esp)") and name the instruction, and pass on the stack
# accesses that are no reload in an inner loop.
#   check_loop_stack_catches.sh AS OBJDUMP     (i686 COFF or ELF tools)
set -u
as=$1
objdump=$2
here=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
passed=0
failed=0

# assemble NAME: stdin to $T/NAME.o
assemble() {
  "$as" --32 -o "$T/$1.o" 2>"$T/$1.err" || { echo "FAIL cannot assemble $1:"; cat "$T/$1.err"; exit 1; }
}

# expect STATUS NAME [PATTERN]: the check's exit status on NAME.o, and a
# line of its output matching PATTERN.
expect() {
  local want=$1 name=$2 pattern=${3:-}
  bash "$here/check_loop_stack.sh" "$objdump" "$T/$name.o" >"$T/out" 2>&1
  local got=$?
  if [ "$got" = "$want" ] && { [ -z "$pattern" ] || grep -q -- "$pattern" "$T/out"; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: exit $got, expected $want${pattern:+ and a line matching '$pattern'}:"
    sed 's/^/    /' "$T/out"
  fi
}

# The fault: constants spilled before the loop and reloaded in it, in both
# vector widths, once in a loop closed by jne and once by jb.
assemble spilled <<'EOF'
  .text
  vmovups %ymm7, 0x70(%esp)
  movaps %xmm6, 0x20(%esp)
  xor %eax, %eax
1:
  vmovups (%esi,%eax,4), %ymm0
  vandps 0x70(%esp), %ymm0, %ymm0
  vmovups %ymm0, (%edi,%eax,4)
  add $8, %eax
  cmp %ecx, %eax
  jne 1b
2:
  movups (%esi,%eax,4), %xmm0
  mulps 0x20(%esp), %xmm0
  movups %xmm0, (%edi,%eax,4)
  add $4, %eax
  cmp %edx, %eax
  jb 2b
  ret
EOF
expect 1 spilled 'vandps 0x70(%esp)'
expect 1 spilled 'mulps  *0x20(%esp)'
expect 1 spilled '(2; 1 ymm 1 xmm)'

# No reload in an inner loop: the constant in a register or read from its own
# memory; stack reads before the loop; a store of a value to the stack in the
# loop; a stack read in a stretch closed by a backward jmp (code placed out of
# line, not a loop), in a loop around a call (not innermost), and in code
# laid out around a partial vector's cases, where a forward branch inside a
# stretch closed by a backward branch makes it no loop.
assemble clean <<'EOF'
  .text
  vmovups 0x70(%esp), %ymm7
  xor %eax, %eax
1:
  vmovups (%esi,%eax,4), %ymm0
  vandps %ymm7, %ymm0, %ymm0
  vmulps constant, %ymm0, %ymm0
  vmovups %ymm0, (%edi,%eax,4)
  movd %xmm0, 0x8(%esp)
  add $8, %eax
  cmp %ecx, %eax
  jne 1b
2:
  vandps 0x70(%esp), %ymm0, %ymm0
  jmp 3f
  vmovups %ymm0, (%edi)
  jmp 2b
3:
  mulps 0x20(%esp), %xmm0
  call 3b
  movups %xmm0, (%edi)
  dec %edx
  jnz 3b
4:
  movdqu (%esp), %xmm0
  mulps %xmm5, %xmm0
  cmp $3, %ecx
  je 5f
  movq %xmm0, (%esi)
  cmp $4, %ecx
  jne 4b
5:
  ret
  .data
constant: .long 0, 0, 0, 0, 0, 0, 0, 0
EOF
expect 0 clean 'no vector reload'

# A file whose only loop stores no vector, beside code that stores one
# outside any loop, was not checked at all: a failure, not a pass.
assemble noloop <<'EOF'
  .text
  vmovups %ymm0, (%edi)
1:
  add $1, %eax
  cmp %ecx, %eax
  jne 1b
  ret
EOF
expect 1 noloop 'no inner loop that stores a vector'

# A missing file is a failure, not a pass.
expect 1 missing 'no such file'

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
