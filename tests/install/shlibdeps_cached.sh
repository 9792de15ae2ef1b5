#!/usr/bin/env bash
# dpkg-shlibdeps for the package test, its answers kept in the folder named by
# ROSTELLA_SHLIBDEPS_CACHE (the real one alone without it). The same
# arguments, the same dynamic needs of the binaries (ELF class, needed
# libraries, run paths, the versioned symbols they take from them) and the
# same installed packages give the same answer, so a later run in the same
# build reuses it instead of reading every library's symbols file again,
# which costs seconds; anything else runs the real one and keeps its answer
# when it succeeds.
set -euo pipefail
real=$(command -v dpkg-shlibdeps)
cache=${ROSTELLA_SHLIBDEPS_CACHE:-}
[ -n "$cache" ] && mkdir -p "$cache" 2>/dev/null || exec "$real" "$@"

needs() {
  LC_ALL=C readelf -hdW --dyn-syms "$1" | awk '
    /^ *(Class|Data|OS\/ABI|Machine):/ { print; next }
    /\((NEEDED|RUNPATH|RPATH|SONAME)\)/ { print $2, $NF; next }
    $7 == "UND" && NF >= 8 { print $4, $5, $8 }'
}

key=$(
  printf 'arg %s\n' "$@"
  printf 'env %s\n' "${LD_LIBRARY_PATH:-}"
  env | grep '^DEB_' | sort || true
  for f in /var/lib/dpkg/status /etc/ld.so.cache /etc/dpkg/shlibs.override /etc/dpkg/shlibs.default \
           debian/control debian/shlibs.local; do
    [ -f "$f" ] && printf '%s %s\n' "$f" "$(sha256sum <"$f")"
  done
  for a in "$@"; do
    [ -f "$a" ] && printf 'file %s\n' "$a" && needs "$a"
  done
  true
)
entry="$cache/$(sha256sum <<<"$key" | cut -d' ' -f1)"
if [ -f "$entry.out" ]; then
  cat "$entry.out"
  echo "dpkg-shlibdeps: the answer for the same binaries and packages, kept in $entry.out" >&2
  exit 0
fi
"$real" "$@" >"$entry.tmp"
mv "$entry.tmp" "$entry.out"
cat "$entry.out"
