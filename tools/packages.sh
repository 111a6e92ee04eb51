# Debian packages the build, the tests and the demo need. Sourced by
# tools/test and tools/demo.
LIRO_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libtinyxml-dev libtinyxml2-dev nlohmann-json3-dev
  qtbase5-dev qttools5-dev
  libpulse-dev libkissfft-dev pulseaudio pulseaudio-utils dbus
  libhidapi-dev
  libsdbus-c++-dev dbus
  clang-14 libclang-rt-14-dev
  locales
)

# Installs what is missing (apt-get update once, then install), as root or
# through sudo.
liro_install_packages() {
  local missing=() p
  for p in "${LIRO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # A comma-decimal locale, so the tests can show that numbers ignore it.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 2>/dev/null || echo "note: could not generate de_DE.UTF-8"
  fi
}
