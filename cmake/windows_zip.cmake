# torvex.exe as Windows users get it: with a version resource, which Explorer shows in the
# file's properties, and stripped, in build/windows/torvex-<version>-windows-x64.zip beside
# the read-me files, the license and the examples (cmake/windows_zip.py). Checked unpacked
# by the test WindowsZip (tests/check_windows_zip.py).
enable_language(RC)
set(TORVEX_RC_NUMBERS "")
foreach(number IN LISTS TORVEX_VERSION_NUMBERS)
  if(number GREATER 65535)  # each of the four is 16 bits wide
    set(number 65535)
  endif()
  list(APPEND TORVEX_RC_NUMBERS ${number})
endforeach()
string(JOIN "," TORVEX_RC_NUMBERS ${TORVEX_RC_NUMBERS})
string(REGEX REPLACE "^[0-9, -]+" "" TORVEX_COMPANY "${TORVEX_COPYRIGHT_HOLDER}")
set(TORVEX_FILE_DESCRIPTION "Shift-JIS home-party log to conference-room log filter")
configure_file(${CMAKE_SOURCE_DIR}/cmake/torvex.rc.in ${CMAKE_BINARY_DIR}/torvex.rc @ONLY)
target_sources(torvex PRIVATE ${CMAKE_BINARY_DIR}/torvex.rc)

find_program(TORVEX_PYTHON python3 REQUIRED)
set(TORVEX_ZIP ${CMAKE_BINARY_DIR}/torvex-${TORVEX_VERSION}-windows-x64.zip)
file(GLOB TORVEX_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*)
add_custom_command(OUTPUT ${TORVEX_ZIP}
  COMMAND ${CMAKE_STRIP} -o ${CMAKE_BINARY_DIR}/zip/torvex.exe $<TARGET_FILE:torvex>
  COMMAND ${TORVEX_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/windows_zip.py ${TORVEX_ZIP}
          ${CMAKE_BINARY_DIR}/zip/torvex.exe ${CMAKE_SOURCE_DIR} ${TORVEX_VERSION}
  DEPENDS torvex ${CMAKE_SOURCE_DIR}/cmake/windows_zip.py ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/doc/windows/README.txt ${CMAKE_SOURCE_DIR}/doc/windows/README.ja.txt
          ${TORVEX_EXAMPLES}
  COMMENT "Packing ${TORVEX_ZIP}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${TORVEX_ZIP})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/zip)

if(BUILD_TESTING)
  # The zip unpacked: its names, the stripped program's version resource, the texts, and
  # the program itself under wine.
  add_test(NAME WindowsZip COMMAND ${TORVEX_PYTHON}
    ${CMAKE_SOURCE_DIR}/tests/check_windows_zip.py ${TORVEX_ZIP} ${CMAKE_SOURCE_DIR}
    ${TORVEX_VERSION} "${TORVEX_VERSION_NUMBERS}" "${TORVEX_COPYRIGHT_LINE}")
  set_tests_properties(WindowsZip PROPERTIES LABELS windows)
endif()
