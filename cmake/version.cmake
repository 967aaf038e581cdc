# The version a build carries, in TORVEX_VERSION: project()'s version on a tagged commit
# (tag v<version>) and in a source tree without git; otherwise project()'s version followed by
# "+", the number of commits since the newest v-tag (since the first commit when there is
# none) and "g" with the commit, as git describe gives them: 1.0.0+3.g68749bf. Debian and
# apt order these as they were made, so a newer build installs over an older one.
#
# TORVEX_VERSION_NUMBERS holds the four numbers major;minor;patch;distance, for the Windows
# version resource. The configure step runs again when HEAD, its branch or the tags move.
set(TORVEX_VERSION ${PROJECT_VERSION})
set(distance 0)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --match "v[0-9]*" --long --abbrev=7
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE described_status ERROR_QUIET)
  if(described_status EQUAL 0 AND described MATCHES "^v(.+)-([0-9]+)-g([0-9a-f]+)$")
    set(tagged ${CMAKE_MATCH_1})
    set(distance ${CMAKE_MATCH_2})
    set(commit ${CMAKE_MATCH_3})
    if(NOT tagged VERSION_EQUAL PROJECT_VERSION)
      message(WARNING "the newest tag v${tagged} is not project()'s version ${PROJECT_VERSION}")
    endif()
  else()
    # No v-tag yet: the distance from the first commit.
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE distance OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE count_status ERROR_QUIET)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE commit_status ERROR_QUIET)
    if(NOT count_status EQUAL 0 OR NOT commit_status EQUAL 0)
      set(distance 0)
    endif()
  endif()
  if(distance GREATER 0)
    set(TORVEX_VERSION ${PROJECT_VERSION}+${distance}.g${commit})
  endif()
  # Configure again when a commit, a checkout or a tag changes what describe says: HEAD, the
  # branch it names, the packed refs and the tags.
  execute_process(
    COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(path HEAD packed-refs refs/tags ${branch})
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${path}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE git_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_path AND NOT IS_ABSOLUTE ${git_path})
      set(git_path ${CMAKE_SOURCE_DIR}/${git_path})
    endif()
    if(git_path AND EXISTS ${git_path})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_path})
    endif()
  endforeach()
endif()
set(TORVEX_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR}
    ${PROJECT_VERSION_PATCH} ${distance})
message(STATUS "torvex ${TORVEX_VERSION}")
