#!/usr/bin/env bash
# Keeps the library's folders layered: a .cpp or .h in a folder of src/ may include the
# headers of its own folder and of folders ranked lower, never of a folder ranked the
# same or higher. Public headers ("anno/...") and system headers are always allowed;
# files directly in src/ are not checked. Every folder needs a rank in the table below.
#   scripts/check-layers.sh [ROOT]   checks ROOT (default: src/); prints each offending
#                                    include as file:line and exits 1 if there is one
set -euo pipefail

# Folder ranks, lowest first.
declare -A rank=(
  [hosts]=0
  [positions]=1
  [store]=2
  [styles]=3
  [tracking]=4
  [ranges]=5
  [queries]=6 [edits]=6
  [exports]=7
)

if [ $# -eq 0 ]; then
  cd "$(dirname "$0")/.."
  root=src
elif [ $# -eq 1 ] && [ -d "$1" ]; then
  root=${1%/}
else
  echo "usage: scripts/check-layers.sh [ROOT]" >&2
  exit 2
fi

failed=0

# A folder without a rank fails once; includes from or into it are not judged.
while IFS= read -r -d '' dir; do
  folder=${dir#"$root"/}
  if [ -z "${rank[$folder]+set}" ]; then
    echo "$dir/: folder '$folder' has no rank in scripts/check-layers.sh"
    failed=1
  fi
done < <(find "$root" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)

# Sets `to` to the folder of src/ whose header an include names, found the way the
# compiler finds it (a quoted name next to the including file first, then from the
# root), or to nothing when it is no such header (a system header, a file directly in
# src/, a path that leaves src/). A name whose first part is a folder of src/ counts
# even when the file is not there.
resolve_include() {
  local name=$1 quoted=$2 dir=$3 path part
  local -a parts out=()
  to=
  if [ "$quoted" = 1 ] && [ -e "$root/$dir/$name" ]; then
    path=$dir/$name
  elif [ -e "$root/$name" ] || [ -d "$root/${name%%/*}" ]; then
    path=$name
  else
    return 0
  fi
  IFS=/ read -r -a parts <<<"$path"
  for part in "${parts[@]}"; do
    case "$part" in
      '' | .) ;;
      ..)
        [ ${#out[@]} -gt 0 ] || return 0
        unset 'out[-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  if [ ${#out[@]} -gt 1 ]; then to=${out[0]}; fi
}

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
while IFS= read -r -d '' file; do
  rel=${file#"$root"/}
  [ "$rel" = "${rel#*/}" ] && continue # directly in src/
  from=${rel%%/*}
  [ -n "${rank[$from]+set}" ] || continue
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    [[ $text =~ $include_re ]] || continue
    name=${BASH_REMATCH[2]}
    quoted=0
    [ "${BASH_REMATCH[1]}" = '"' ] && quoted=1
    case "$name" in anno/* | /*) continue ;; esac
    resolve_include "$name" "$quoted" "${rel%/*}"
    if [ -z "$to" ] || [ "$to" = "$from" ] || [ -z "${rank[$to]+set}" ] ||
      [ "${rank[$to]}" -lt "${rank[$from]}" ]; then
      continue
    elif [ "${rank[$to]}" -eq "${rank[$from]}" ]; then
      why="'$from' and '$to' have the same rank (${rank[$from]})"
    else
      why="'$from' (rank ${rank[$from]}) is below '$to' (rank ${rank[$to]})"
    fi
    echo "$file:$number: ${text#"${text%%[![:space:]]*}"}: $why"
    failed=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find "$root" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

exit "$failed"
