# Writes the header that holds the program's version: the project version, and
# when the sources are a git checkout of their own, what `git describe` says.
# Run as a script at every build, so that a new commit or a changed tree shows;
# the header is only rewritten when the text changes.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DBASE_VERSION=... [-DGIT_EXECUTABLE=...] -P Version.cmake
set(version "${BASE_VERSION}")
# Only the tree's own .git: a tarball unpacked inside another checkout must not
# take that checkout's description.
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --always --dirty --tags
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE described
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(result EQUAL 0 AND NOT described STREQUAL "")
    set(version "${BASE_VERSION} (${described})")
  endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
#pragma once

// Written by cmake/Version.cmake at build time.
#define TILIST_VERSION "@version@"
]] @ONLY)
