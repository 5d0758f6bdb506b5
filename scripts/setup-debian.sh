#!/usr/bin/env bash
# Installs what building, running and testing Ferrolan needs on Debian 12.
set -euo pipefail
# dpkg-dev and file: cpack's Debian generator runs dpkg-shlibdeps and file.
# help2man makes the manual page from --help; lintian checks the package and
# x11-utils finds the window's class in the install test; openbox and
# xdotool give the keyboard test a window manager and real key presses.
# locales and libc-l10n: the command line's test runs it in a French locale
# that it makes with localedef, where the C library's own texts are French.
# clang-format checks the layout of the libraries' sources (.clang-format).
# weston, mutter, kwin-wayland and xwayland: real compositors, headless, for
# the window on a Wayland desktop (qt6-wayland for the tests forced onto
# Wayland itself: the program does not need it); qt6ct gives the readability
# test a dark colour scheme; python3-pyatspi, at-spi2-core and dbus let a test
# read the window as a screen reader does.
# wine32:i386, Wine's 32-bit half (Debian's i386 architecture): the games are
# 32-bit programs, and so are the stand-in game and, for win32 prefixes, the
# registry program that the Wine tests run.
packages=(build-essential cmake qt6-base-dev xvfb xauth fping clang libclang-rt-14-dev
          iproute2 libcap2-bin util-linux procps fonts-liberation
          wine wine64 wine32:i386 gcc-mingw-w64-x86-64-win32 gcc-mingw-w64-i686-win32 desktop-file-utils appstream dpkg-dev file
          help2man lintian x11-utils openbox xdotool locales libc-l10n clang-format
          weston mutter kwin-wayland xwayland qt6-wayland qt6ct python3-pyatspi at-spi2-core dbus)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
