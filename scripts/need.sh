# Sourced by the reliability scripts: `need WHAT CHECK PACKAGE...` runs the
# shell test CHECK and, when it fails, says what the target needs and installs
# the Debian PACKAGEs with apt-get (as root, or through sudo when that works
# without a password); stops when that is not possible or does not help.
need() {
  local what=$1 check=$2
  shift 2
  eval "$check" > /dev/null 2>&1 && return 0
  echo "this target needs $what; installing Debian package(s) $* with apt-get"
  local apt="apt-get"
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2> /dev/null; then apt="sudo -n apt-get"; else
      echo "cannot install as $(id -un): run 'apt-get install $*' as root"; exit 1
    fi
  fi
  DEBIAN_FRONTEND=noninteractive $apt install -y --no-install-recommends "$@" > /dev/null ||
    { $apt update > /dev/null && DEBIAN_FRONTEND=noninteractive $apt install -y --no-install-recommends "$@" > /dev/null; } ||
    { echo "apt-get could not install $*"; exit 1; }
  eval "$check" > /dev/null 2>&1 || { echo "still missing after the install: $what"; exit 1; }
}
