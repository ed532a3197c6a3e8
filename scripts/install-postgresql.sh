#!/bin/sh
# Installs Debian's postgresql package unless a PostgreSQL server (initdb,
# pg_ctl) is already there. The tests run their own throwaway server.
set -e
if command -v pg_ctl >/dev/null 2>&1 || ls /usr/lib/postgresql/*/bin/pg_ctl >/dev/null 2>&1; then
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "PostgreSQL is not installed: run 'apt-get install postgresql' as root" >&2
  exit 1
fi
echo "installing: postgresql (apt)"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q postgresql >/dev/null \
  || { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q postgresql >/dev/null; }
