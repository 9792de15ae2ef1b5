# Sourced by the scripts that configure a build: with ccache installed and no
# launcher asked for, every build folder compiles through it, so a rebuild (a
# CI run with a kept cache, a fresh folder of the same sources, the sanitizer
# builds run again) compiles only what changed. Paths are hashed relative to
# the checkout, so another checkout of the same sources hits too.
# Sets compiler_cache=(cmake options) for the caller's cmake -S line.
compiler_cache=()
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && [ -z "${ROSTELLA_NO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
  compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
fi
