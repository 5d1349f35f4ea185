# The Debian package: the installed tree of cmake/Install.cmake under /usr
# (CPack's default prefix for DEB), built by cpack in any build folder
# (scripts/make-deb.sh makes a build with Debian's hardening flags first):
#   cpack --config BUILD/CPackConfig.cmake      ->  vexa_VERSION_ARCH.deb
#
# Depends: the libraries the program links, as dpkg-shlibdeps reads them from
# the executable, plus what libout123 and Qt load at run time without linking:
#   mpg123                 libout123's output modules (pulse, alsa): without
#                          them nothing can be heard
# Recommends (apt installs them by default; the player works without them):
#   qt6-translations-l10n  Qt's Japanese texts for its standard dialogs
#   fonts-noto-cjk         the Japanese menus and captions; any other Japanese
#                          font does too
#   qt6-wayland            the Wayland platform plugin; without it Qt runs
#                          through XWayland (the X11 plugin is in libqt6gui6)
# Suggests: a sound server, which a desktop normally has already.
set(VEXA_DEB_MAINTAINER "Vexa maintainers <vexa@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXA_DEB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small MP3 player with a Japanese interface")
set(CPACK_PACKAGE_DESCRIPTION
    "Vexa opens one MP3 file, a whole folder tree or an .m3u playlist into its
play queue and plays it from a narrow strip of a window: seek bar, picture
buttons and a volume slider. The menus are in Japanese.

A playlist is built track by track and saved as .m3u in code page 932
(Shift_JIS). Sound goes to PulseAudio or PipeWire's pulse server, else to
ALSA.")
set(CPACK_STRIP_FILES ON)
# The project's licence (MIT); the package carries it in
# /usr/share/doc/vexa/copyright (data/copyright, Debian's machine-readable
# format), generators with a licence page show this file.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mpg123")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, fonts-noto-cjk | fonts-japanese-gothic, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# `cpack --config CPackSourceConfig.cmake` (target package_source): the sources
# without build folders and version control.
set(CPACK_SOURCE_GENERATOR TXZ)
# Regular expressions; a dot is written [.] since CPack reads these again from
# CPackSourceConfig.cmake, where a backslash would be an escape of its own.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/[.]git$" "/build[^/]*/" "/[.]cache/" "/out/")

include(CPack)
