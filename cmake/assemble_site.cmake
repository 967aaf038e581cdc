# Puts the web page's site together in SITE_DIR, anew: index.html and every script of web/
# (torvex.js, the WASI runtime wasi.js, the worker), the module MODULE (torvex.wasm), and
# the WASI shim's dist/ as npm installed it in web/node_modules, in vendor/browser_wasi_shim/.
# Run by the web build's target `site`:
#
#   cmake -D SOURCE_DIR=... -D MODULE=.../torvex.wasm -D SITE_DIR=... -P assemble_site.cmake
set(shim ${SOURCE_DIR}/web/node_modules/@bjorn3/browser_wasi_shim/dist)
if(NOT IS_DIRECTORY ${shim})
  message(FATAL_ERROR "${shim} is missing: run `npm ci` in web/ first (`./dev.sh web` does)")
endif()
file(REMOVE_RECURSE ${SITE_DIR})
file(MAKE_DIRECTORY ${SITE_DIR}/vendor)
file(GLOB scripts ${SOURCE_DIR}/web/*.js)
file(COPY ${SOURCE_DIR}/web/index.html ${scripts} ${MODULE} DESTINATION ${SITE_DIR})
file(COPY ${shim}/ DESTINATION ${SITE_DIR}/vendor/browser_wasi_shim)
message(STATUS "the page is in ${SITE_DIR}/")
