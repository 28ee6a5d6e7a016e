#!/usr/bin/env bash
# Makes the school page's MQTT client from the npm package `mqtt` (MQTT.js):
#   tools/vendor-mqtt-js.sh
# fetches the pinned version with `npm pack`, checks the tarball against the
# pinned sha512 (the registry's integrity of that version), and writes its
# browser bundle, its licence and a line naming the version into
# runtime/src/broker/school/vendor/. The outputs are committed: a build needs
# neither npm nor the network.
set -euo pipefail
cd "$(dirname "$0")/.."

version=5.17.0
integrity=sha512-ZW1PXUkJ6EwnLHy68r6r9eHpmaSB1HEE1vA+w3PgKrto2xV/iB1eNAoaTxpgopovYlAnokkvO3b9S5NgCLGb+Q==
out=runtime/src/broker/school/vendor

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && npm pack --silent "mqtt@$version" >/dev/null)
tarball=$scratch/mqtt-$version.tgz
# Checked here as well as by npm: the pin, not whatever the registry says
# today, decides what goes into the page.
got=sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)
if [ "$got" != "$integrity" ]; then
  echo "vendor-mqtt-js: mqtt-$version.tgz is $got, expected $integrity" >&2
  exit 1
fi

tar -xzf "$tarball" -C "$scratch" package/dist/mqtt.min.js package/LICENSE.md
mkdir -p "$out"
cp "$scratch/package/dist/mqtt.min.js" "$out/mqtt.min.js"
cp "$scratch/package/LICENSE.md" "$out/LICENSE.mqtt.md"
echo "mqtt $version (npm, dist/mqtt.min.js), $integrity" >"$out/VERSION.mqtt"
echo "vendor-mqtt-js: $out/mqtt.min.js from mqtt $version ($(wc -c <"$out/mqtt.min.js") bytes)"
