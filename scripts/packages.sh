# Debian packages the project needs; sourced by run.sh, test.sh and bench.sh.
# ensure_packages PKG... installs whatever is missing, and says nothing when all are there. A
# package counts as there only when dpkg has it fully installed: one it has never seen, one
# removed with its configuration kept, or one whose installation broke off is installed (again).
# When the installation cannot be done, it says what failed and returns non-zero.
ensure_packages() {
  local missing=()
  local pkg installed
  # One look at the package database for all of them; dpkg-query fails for any name it has
  # never seen, and still prints the others.
  installed=" $({ dpkg-query -W -f='${Status} ${Package}\n' "$@" 2>/dev/null || true; } |
    awk '$2 == "ok" && $3 == "installed" { printf "%s ", $4 }')"
  for pkg in "$@"; do
    [[ "$installed" == *" $pkg "* || " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local as=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Cannot install ${missing[*]}: that needs root, and sudo is not installed." \
        "Install them as root (apt-get install ${missing[*]}), or install sudo, and run again." >&2
      return 1
    fi
    as=(sudo)
  fi
  # sudo clears the environment, so the setting goes on the command line.
  packages_step "${missing[*]}" "${as[@]}" apt-get update -qq &&
    packages_step "${missing[*]}" "${as[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# packages_step PACKAGES COMMAND...: one apt-get step of ensure_packages; says what failed.
packages_step() {
  local packages=$1 status=0
  shift
  "$@" >/dev/null || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "Cannot install $packages: '$*' failed with status $status (its messages are above)." \
    "Mend that and run again." >&2
  return 1
}

BUILD_PACKAGES=(cmake g++ make pkg-config patch libgtest-dev libgmock-dev
  juce-modules-source libcurl4-openssl-dev libcpp-httplib-dev libboost-dev libespeak-ng-dev espeak-ng-data
  libsoxr-dev libwebrtc-audio-processing-dev libasound2-dev libsqlite3-dev zlib1g-dev)
TEST_PACKAGES=(xvfb xauth xdotool clang libclang-rt-14-dev x11-apps openssl imagemagick espeak-ng)
BENCH_PACKAGES=(libbenchmark-dev libssl-dev libpugixml-dev curl espeak-ng libflac-dev)
