# Puts the web page's site together in SITE_DIR, anew: index.html and every script of web/
# (torvex.js, the worker, the WASI runtime wasi.js, sjis.js) and the module MODULE
# (torvex.wasm). The site needs nothing else: no package and no server code. Run by the web
# build's target `site`:
#
#   cmake -D SOURCE_DIR=... -D MODULE=.../torvex.wasm -D SITE_DIR=... -P assemble_site.cmake
file(REMOVE_RECURSE ${SITE_DIR})
file(MAKE_DIRECTORY ${SITE_DIR})
file(GLOB scripts ${SOURCE_DIR}/web/*.js)
file(COPY ${SOURCE_DIR}/web/index.html ${scripts} ${MODULE} DESTINATION ${SITE_DIR})
message(STATUS "the page is in ${SITE_DIR}/")
