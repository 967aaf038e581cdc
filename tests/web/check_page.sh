#!/usr/bin/env bash
# The web page's test in chromium (page_test.mjs) on the site in the directory that
# TORVEX_TEST_SITE names, as the web build's target `site` puts it together; exits with 77
# (skipped) when TORVEX_TEST_SITE is not set. TORVEX_TEST_PICTURE, when set, names the PNG
# file that gets a picture of the page after the example's conversion.
#
#   TORVEX_TEST_SITE=build/site tests/web/check_page.sh NATIVE_TORVEX TORVEX_CASE_BYTES
set -euo pipefail

if [ -z "${TORVEX_TEST_SITE:-}" ]; then
  echo "TORVEX_TEST_SITE is not set: the web page is not tested"
  exit 77
fi
if [ ! -f "$TORVEX_TEST_SITE/index.html" ]; then
  echo "$TORVEX_TEST_SITE holds no site: build the target site of the web preset" >&2
  exit 1
fi
if [ -n "${TORVEX_TEST_PICTURE:-}" ] && [ -z "$(fc-list :lang=ja 2>/dev/null)" ]; then
  echo "no Japanese font is installed (fc-list :lang=ja): the picture would show boxes;" \
    "install fonts-noto-cjk (./dev.sh web does)" >&2
  exit 1
fi
exec node "$(dirname "$0")/page_test.mjs" "$TORVEX_TEST_SITE" "$1" "$2" \
  ${TORVEX_TEST_PICTURE:+"$TORVEX_TEST_PICTURE"}
