# The version header cmake/Version.cmake writes, for the trees it is built from.
#   cmake -DVERSION_SCRIPT=... -DWORK_DIR=... -DGIT_EXECUTABLE=... -P version_test.cmake
set(base 4.5)
set(header ${WORK_DIR}/Version.h)
set(failures 0)

function(git dir)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -c user.name=t -c user.email=t@example.org ${ARGN}
    WORKING_DIRECTORY ${dir} OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

function(expect_version source expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DOUTPUT=${header} -DBASE_VERSION=${base}
    -DGIT_EXECUTABLE=${GIT_EXECUTABLE} -P ${VERSION_SCRIPT} COMMAND_ERROR_IS_FATAL ANY)
  file(STRINGS ${header} line REGEX "^#define TILIST_VERSION ")
  if(NOT line STREQUAL "#define TILIST_VERSION \"${expected}\"")
    message(SEND_ERROR "${source}: expected \"${expected}\", got: ${line}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/tarball ${WORK_DIR}/checkout/unpacked)

# An unpacked tarball: no .git, the project version alone.
expect_version(${WORK_DIR}/tarball "${base}")

# A checkout with a tag, clean and then changed.
git(${WORK_DIR}/checkout init -q)
file(WRITE ${WORK_DIR}/checkout/file "one\n")
git(${WORK_DIR}/checkout add file)
git(${WORK_DIR}/checkout commit -q -m one)
git(${WORK_DIR}/checkout tag v9)
expect_version(${WORK_DIR}/checkout "${base} (v9)")
file(WRITE ${WORK_DIR}/checkout/file "two\n")
expect_version(${WORK_DIR}/checkout "${base} (v9-dirty)")

# A tarball unpacked inside someone else's checkout must not take its description.
expect_version(${WORK_DIR}/checkout/unpacked "${base}")

# Unchanged text leaves the header alone, so that nothing that includes it is rebuilt.
execute_process(COMMAND touch -d @1000000000 ${header} COMMAND_ERROR_IS_FATAL ANY)
expect_version(${WORK_DIR}/checkout/unpacked "${base}")
file(TIMESTAMP ${header} stamp "%s" UTC)
if(NOT stamp STREQUAL "1000000000")
  message(SEND_ERROR "an unchanged version rewrote the header (mtime ${stamp})")
endif()
