# Sourced by the scripts that cross-build a library for Windows from Debian's
# own source package, the one the Linux build's package is made from:
#   debian_source PACKAGE
# sets $source_dir to build-deps/src/PACKAGE-VERSION under the current
# directory (the repository's root), fetching it with Debian's patches applied
# when it is not there yet. Fetching enables Debian's source archive in apt
# when that is missing.

debian_source() {
  local package=$1 cache=$PWD/build-deps/src dir
  local found=()
  for dir in "$cache/$package"-*/; do
    if [ -d "$dir" ]; then found+=("$dir"); fi
  done
  if [ ${#found[@]} -eq 0 ]; then
    fetch_debian_source "$package" "$cache"
    for dir in "$cache/$package"-*/; do
      if [ -d "$dir" ]; then found+=("$dir"); fi
    done
  fi
  source_dir=${found[0]%/}
}

# fetch_debian_source PACKAGE CACHE: unpacks the source into CACHE, in a
# subshell so that its scratch directory goes however it ends.
fetch_debian_source() (
  local package=$1 cache=$2 sudo="" fetch
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  if ! apt-cache showsrc "$package" 2>/dev/null | grep "^Package: $package\$" >/dev/null; then
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    if ! apt-get indextargets --format '$(RELEASE) $(COMPONENT)' 'Created-By: Sources' | grep -x "$codename main" >/dev/null; then
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main" |
        $sudo tee /etc/apt/sources.list.d/qhsy-src.list >/dev/null
    fi
    $sudo apt-get update
  fi
  mkdir -p "$cache"
  # Unpacked beside the cache and moved in whole, so that an interrupted
  # fetch never passes for the source.
  fetch=$(mktemp -d "$cache/fetch.XXXXXX")
  trap 'rm -rf "$fetch"' EXIT
  if ! (cd "$fetch" && apt-get source --only-source "$package"); then
    # Some mirrors lack the Debian revision's packaging tarball. The library's
    # sources are all in the upstream tarball, which must match the .dsc that
    # apt checked against the signed archive index.
    local dsc orig
    dsc=$(find "$fetch" -maxdepth 1 -name "${package}_*.dsc" -print -quit)
    orig=$(find "$fetch" -maxdepth 1 -name "${package}_*.orig.tar.*" ! -name '*.asc' -print -quit)
    if [ -z "$dsc" ] || [ -z "$orig" ] ||
      ! grep -q "^ $(sha256sum "$orig" | cut -d' ' -f1) [0-9]* ${orig##*/}$" "$dsc"; then
      echo "${0##*/}: no verified $package source" >&2
      exit 1
    fi
    echo "${0##*/}: using the upstream tarball ${orig##*/}, checked against the .dsc" >&2
    tar -xf "$orig" -C "$fetch"
  fi
  mv "$fetch/$package"-*/ "$cache/"
)
