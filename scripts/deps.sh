#!/usr/bin/env bash
# Installs with apt-get what a fresh machine lacks to build and test the project.
set -euo pipefail
pkgs=(cmake g++ make pkg-config zlib1g-dev libdeflate-dev libisal-dev libpng-dev libsdl2-dev libepoxy-dev
      libfreetype-dev libfontconfig-dev libgtk-3-dev
      # tests and benchmarks
      libgtest-dev libbenchmark-dev libxtst-dev xvfb xauth fonts-dejavu-core
      # Mesa's EGL and its software renderer draw the headless pictures
      libegl-mesa0 libgl1-mesa-dri
      # a Wayland compositor for the presentation test under Wayland, and wayland-egl
      weston libwayland-dev
      # the fuzz runs of the sanitizer build
      clang)
pkgs+=(dpkg-dev file desktop-file-utils shared-mime-info)  # the Debian package and the desktop files' checks

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
updated=""
update_once() {
  [ -n "$updated" ] || $sudo_cmd apt-get update -qq
  updated=1
}
install() {
  echo "Installing: $*"
  update_once
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$@" >/dev/null
}

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then install "${missing[@]}"; fi

# libFuzzer comes with the runtime package of whichever clang is installed
# (libclang-rt-N-dev on Debian 12 and later; older releases ship it with clang).
fuzz_probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
links_fuzzer() {
  echo "$fuzz_probe" | clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null
}
if ! links_fuzzer; then
  rt="libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev"
  update_once
  if apt-cache show "$rt" >/dev/null 2>&1; then install "$rt"; fi
  links_fuzzer || echo "clang cannot link libFuzzer programs: the fuzz runs will be left out" >&2
fi
