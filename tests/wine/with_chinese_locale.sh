#!/usr/bin/env bash
# Runs a Windows program under Wine in a Chinese locale: Wine's code pages then are those
# of a Chinese Windows (ANSI and OEM 936), and Unix file names stay UTF-8.
# Usage: with_chinese_locale.sh LOCALE_FOLDER PROGRAM.exe [ARGS...]
# The zh_CN.UTF-8 locale is built into LOCALE_FOLDER when missing (no root needed).
set -euo pipefail
locales=$1
shift
if [ ! -d "$locales/zh_CN.UTF-8" ]; then
  [ -f /usr/share/i18n/locales/zh_CN ] ||
    { echo "the zh_CN locale source is missing: install the package 'locales'" >&2; exit 1; }
  mkdir -p "$locales"
  staging=$(mktemp -d "$locales/.build.XXXXXX")
  localedef -i zh_CN -f UTF-8 "$staging/zh_CN.UTF-8" ||
    { rm -rf "$staging"; echo "localedef could not build zh_CN.UTF-8" >&2; exit 1; }
  mv -T "$staging/zh_CN.UTF-8" "$locales/zh_CN.UTF-8" 2>/dev/null || true
  rm -rf "$staging"
fi
# Wine keeps a running wineserver's locale: start one of our own, and leave none behind
# for the tests that run in the system's locale.
wineserver -k 2>/dev/null || true
set +e
LOCPATH=$locales LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 wine "$@"
code=$?
set -e
wineserver -k 2>/dev/null || true
exit $code
