# Sourced by run.sh and test.sh: installs the Debian packages the build needs, only those
# that are missing, so a second call costs nothing.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# What every build needs: compiler, CMake with Ninja, GoogleTest, Google Benchmark, zlib, bzip2,
# Qt 6 for the programs' windows (Widgets, Network, PrintSupport, Charts, Svg; Charts' CMake
# package needs the OpenGL module's development files),
# and the outside anchors that tests and benchmarks compare the engine with (SQLite's library,
# OpenSSL's libcrypto; never linked into the programs).
BUILD_PACKAGES=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libbz2-dev
  libsqlite3-dev libssl-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libgl-dev)

# What the test run adds: clang with its libFuzzer runtime for the decoder fuzz test.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# What the test run adds for the outside references the tests run: Python (its codecs and
# hashlib, and the reference models under tests/ that the checksum, navigation-data, route
# and flight-plan tests compare with).
TEST_PACKAGES=(python3)

jobs() {
  nproc 2>/dev/null || echo 2
}
