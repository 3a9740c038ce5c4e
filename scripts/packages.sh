# Debian packages Korvane needs, and a function that installs the missing ones.
# Sourced by run.sh, test.sh and package.sh.

KORVANE_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools
  qt6-qpa-plugins libgl-dev libblkid-dev libseccomp-dev libcap-dev libsystemd-dev libsqlite3-dev
  nlohmann-json3-dev libcanberra-dev"
KORVANE_RUN_PACKAGES="libcanberra0 qt6-qpa-plugins libqt6network6 libseccomp2 libcap2 libsystemd0
  libsqlite3-0"
# scripts/package.sh: dpkg-buildpackage with debhelper (debian/control names the build dependencies).
KORVANE_PACKAGING_PACKAGES="build-essential dpkg-dev debhelper"
# The package test also checks the package with lintian and the manual page, completion and
# software-centre entry with the tools that read them.
KORVANE_TEST_PACKAGES="$KORVANE_PACKAGING_PACKAGES lintian man-db bash-completion appstream python3
  googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  dbus-daemon desktop-file-utils xvfb xauth trayer xdotool x11-utils imagemagick
  qemu-system-x86 smartmontools busybox-static libcap2-bin cpio kmod
  prometheus prometheus-node-exporter systemd curl
  g++-mingw-w64-x86-64-posix wine64"
# bench/run.sh: the benchmark library, the process timers, and libatasmart's skdump to compare with.
KORVANE_BENCH_PACKAGES="libbenchmark-dev hyperfine time strace libatasmart-bin python3"

# install_missing PACKAGE...: installs with apt-get whatever is not installed yet.
install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "== All needed Debian packages are installed."
    return 0
  fi
  echo "== Installing Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
