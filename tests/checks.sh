# Shared by the shell checks of the packages and executables (source it):
# one line per check, "ok" or "FAIL", a count of failures, and the project's
# version as CMakeLists.txt, its one home, states it.
failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
check() {  # check NAME COMMAND...: what a failed command printed is shown indented
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then pass "$name"; else fail "$name"; [ -n "$out" ] && sed 's/^/     /' <<<"$out"; fi
  return 0
}
contains() { grep -qF -- "$2" <<<"$1"; }
# "1.0.0" of project(qhsy_timeout VERSION 1.0.0 ...); the product's four-part version adds ".0".
project_version() {
  sed -n 's/^project(qhsy_timeout VERSION \([0-9][0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../CMakeLists.txt"
}
