#!/bin/bash
# A Wine prefix of the tests' own, never the user's ~/.wine.
#   wine.sh start PREFIX          creates the prefix afresh (Wine's first start)
#   wine.sh run PREFIX PROGRAM..  runs a Windows program in it, with its exit status
#   wine.sh fresh PREFIX PROGRAM.. the same once every program of the prefix has ended, so that
#                                 Wine's desktop process starts again on this display
#   wine.sh idle PREFIX [SECONDS] waits (300 s at most) until every program of the prefix, Wine's
#                                 own among them, has ended and its wineserver with them
#   wine.sh stop PREFIX           ends the prefix's wineserver and every process in it, removes it
set -euo pipefail
what=$1 prefix=$2
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's wine64 package: the loader and server live here when the wine package's links are not
# installed.
PATH=/usr/lib/wine:$PATH
wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
  echo "Wine is missing: install wine64 (scripts/packages.sh)" >&2
  exit 1
fi

case $what in
  start)
    wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    start=$SECONDS
    "$wine" wineboot --init
    echo "== Wine prefix created in $((SECONDS - start)) s"
    ;;
  run)
    exec "$wine" "$@"
    ;;
  fresh)
    # On this display: every Wine process of the prefix ended first, so that its desktop process
    # starts again here.
    [ -d "$prefix" ] && timeout 300 wineserver -w
    exec "$wine" "$@"
    ;;
  idle)
    [ -d "$prefix" ] || exit 0
    timeout "${1:-300}" wineserver -w
    ;;
  stop)
    if [ -d "$prefix" ]; then
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
      rm -rf "$prefix"
    fi
    ;;
  *)
    echo "usage: wine.sh start|run|fresh|idle|stop PREFIX [PROGRAM ARGUMENTS...]" >&2
    exit 2
    ;;
esac
