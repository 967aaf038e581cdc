# Read by cpack before it makes a package. A Debian package needs dpkg-shlibdeps (dpkg-dev),
# which gives its Depends, and file, with which CPack finds the programs it hands to it:
# without dpkg-shlibdeps CPack would quietly make a package that depends on nothing.
cmake_policy(VERSION 3.25)  # find_program finds executables alone
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool dpkg-shlibdeps file)
    find_program(tool_path ${tool})
    if(NOT tool_path)
      message(FATAL_ERROR "${tool} is missing: the Debian package needs it "
        "(apt-get install dpkg-dev file, or ./dev.sh package, which installs them)")
    endif()
    unset(tool_path CACHE)
    unset(tool_path)
  endforeach()
endif()
