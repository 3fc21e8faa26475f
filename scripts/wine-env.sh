# Sourced by the Windows scripts: a private, throw-away wine prefix (64-bit when ZIB_WINE_ARCH
# is win64), so the user's own wine setup stays out of it. Without a display, and with the
# .NET and HTML runtimes switched off, wine never asks anything. Removed again when the
# sourcing script exits.
if [[ -z ${ZIB_WINE_PREFIX_READY:-} ]]; then
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zib_api-wine.XXXXXX")
  WINEARCH=${ZIB_WINE_ARCH:-win32}
  export WINEPREFIX WINEARCH WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  zib_wine_cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  }
  trap zib_wine_cleanup EXIT
  wineboot --init >/dev/null 2>&1 || {
    echo "wineboot failed in $WINEPREFIX" >&2
    exit 1
  }
  wineserver -w
  export ZIB_WINE_PREFIX_READY=1
fi
