#!/bin/sh
# Installs from Debian's packages what the site needs beyond R packages:
# pandoc (rmarkdown), the C libraries that pkgdown's R dependencies compile
# against (curl, openssl, xml2, ragg, textshaping), and, with the argument
# "browser", Chromium for `make site-check`. Packages already there are
# skipped; without root it names what is missing and stops.
set -e
need="pandoc libcurl4-openssl-dev libssl-dev libxml2-dev libfontconfig1-dev
  libfreetype6-dev libharfbuzz-dev libfribidi-dev libpng-dev libtiff-dev libjpeg-dev"
[ "$1" = browser ] && need="$need chromium"
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing Debian packages:$missing; run 'apt-get install$missing' as root" >&2
  exit 1
fi
echo "installing:$missing (apt)"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null \
  || { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null; }
