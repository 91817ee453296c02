# Debian packages the project needs; sourced by run.sh, test.sh and bench.sh.
# ensure_packages PKG... installs whatever is missing, and says nothing when all are there.
ensure_packages() {
  local missing=()
  local pkg installed
  # One look at the package database for all of them.
  installed=" $(dpkg-query -W -f='${Status} ${Package}\n' "$@" 2>/dev/null |
    awk '$1 == "install" && $2 == "ok" && $3 == "installed" { printf "%s ", $4 }')"
  for pkg in "$@"; do
    [[ "$installed" == *" $pkg "* ]] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake g++ make pkg-config patch libgtest-dev libgmock-dev
  juce-modules-source libcurl4-openssl-dev libcpp-httplib-dev libboost-dev libespeak-ng-dev espeak-ng-data
  libsoxr-dev libwebrtc-audio-processing-dev libasound2-dev libsqlite3-dev zlib1g-dev)
TEST_PACKAGES=(xvfb xauth xdotool clang libclang-rt-14-dev x11-apps openssl imagemagick espeak-ng)
BENCH_PACKAGES=(libbenchmark-dev libssl-dev libpugixml-dev curl espeak-ng libflac-dev)
