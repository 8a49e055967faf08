#!/usr/bin/env bash
# Holds libanno.so's binary interface to the committed baseline abi/libanno.abi: the
# exported functions (ELF symbols and signatures) and every record of include/anno/anno.h,
# as libabigail's abidw reads them from the library's debug information. Any difference
# fails: a function added, removed or retyped, a record field added (padding included),
# removed, renamed, moved or retyped, a record's size. Types private to the library are
# left out (abi/suppressions.abignore). Macro constants are not in the debug information
# and are not checked. A deliberate change refreshes the baseline, committed with it.
#   scripts/check-abi.sh              builds the `abi` preset and compares
#   scripts/check-abi.sh --update     builds and rewrites abi/libanno.abi
#   scripts/check-abi.sh --lib FILE   compares FILE without building; FILE must be built
#                                     with the `abi` preset's compile flags
set -euo pipefail

lib=build/abi/src/libanno.so
update=0 build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --update) update=1 ;;
    --lib)
      [ $# -ge 2 ] || { echo "check-abi.sh: --lib needs a file" >&2; exit 2; }
      lib=$(realpath "$2") build=0
      shift ;;
    *) echo "usage: scripts/check-abi.sh [--update] [--lib FILE]" >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
baseline=abi/libanno.abi
suppressions=abi/suppressions.abignore

scripts/deps.sh abi
if [ "$build" -eq 1 ]; then
  # Release code with full debug information (also for header types the library does
  # not use), and source paths relative to the checkout so the dump does not depend on
  # where it lies.
  cmake --preset abi >/dev/null
  cmake --build --preset abi
fi
if ! readelf -S --wide "$lib" | grep -q '\.debug_info'; then
  echo "check-abi.sh: $lib has no debug information (build it with -g)" >&2
  exit 2
fi

# --load-all-types keeps the records that no exported signature names (ANAnnoRecord,
# ANEventRec and the ANAddAnno descriptors reach the library as void pointers). With
# --headers-dir, records declared elsewhere are written as declarations only. The
# imported module and platform functions are the host's, not this interface.
dump() {
  abidw --load-all-types --headers-dir include/anno --drop-private-types --drop-undefined-syms \
    --no-corpus-path --no-comp-dir-path --no-elf-needed --type-id-style hash \
    --out-file "$1" "$lib"
}

if [ "$update" -eq 1 ]; then
  dump "$baseline"
  echo "check-abi.sh: wrote $baseline from $lib"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
current=$work/libanno.abi
dump "$current"

# The committed rules, and structs passed over unless they are records of the public
# headers (see the end of $suppressions).
record='^[[:space:]]*(typedef[[:space:]]+)?struct[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\{'
records=$(sed -nE "s/$record.*/\\2/p" include/anno/*.h | paste -sd'|')
[ -n "$records" ] || { echo "check-abi.sh: no records found in include/anno/" >&2; exit 2; }
rules=$work/suppressions.abignore
{
  cat "$suppressions"
  printf '[suppress_type]\n  type_kind = struct\n  name_not_regexp = ^(%s)$\n' "$records"
} >"$rules"

# Two comparisons, as a type left out of the second would also hide the changes seen
# through it (a handle swapped for another one, seen through the private struct it
# names). The first compares the exported functions with everything they reach and
# leaves nothing out; the second adds the records no exported function reaches
# (ANAnnoRecord, ANEventRec, the descriptors), leaving out the rules' types. --harmless
# also counts what abidiff would otherwise pass over, such as a renamed field. abidiff's
# status is a bit set: 1 error, 2 usage, 4 a change, 8 an incompatible change.
status=0
abidiff --harmless --no-default-suppression "$baseline" "$current" || status=$?
abidiff --non-reachable-types --harmless --no-default-suppression \
  --suppressions "$rules" "$baseline" "$current" || status=$((status | $?))
if [ "$status" -ne 0 ]; then
  if [ $((status & 3)) -ne 0 ]; then
    echo "check-abi.sh: abidiff failed (status $status)" >&2
  else
    echo "check-abi.sh: the interface differs from $baseline (abidiff status $status)." >&2
    echo "check-abi.sh: if that is meant, run scripts/check-abi.sh --update and commit" \
      "$baseline with the change." >&2
  fi
  exit 1
fi
echo "check-abi.sh: the interface matches $baseline"
