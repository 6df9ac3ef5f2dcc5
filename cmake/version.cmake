# The build's version, read once at configure time: `git describe` of a tagged tree ("v1.2.0-5-gabc"
# becomes "1.2.0+5.gabc"), else the project's VERSION with the commit ("1.0.0+g615f3db"), else
# the project's VERSION alone (a source tree without git). Every program prints it for --version
# and the Debian package carries it, so both forms are valid Debian upstream versions.
find_package(Git QUIET)
set(TAVO_VERSION ${PROJECT_VERSION})
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --match "v[0-9]*" --dirty=.dirty
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE described
                  RESULT_VARIABLE tagged OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(tagged EQUAL 0)
    string(REGEX REPLACE "^v" "" described "${described}")
    string(REGEX REPLACE "-([0-9]+)-g" "+\\1.g" TAVO_VERSION "${described}")
  else()
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty=.dirty
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE commit
                    RESULT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(found EQUAL 0 AND commit)
      set(TAVO_VERSION "${PROJECT_VERSION}+g${commit}")
    endif()
  endif()
endif()
message(STATUS "tavo version ${TAVO_VERSION}")

# One header with the version, included by each program's main.cpp only: a new commit rebuilds
# those four files, nothing else.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavo_version.h.in ${CMAKE_BINARY_DIR}/generated/tavo_version.h @ONLY)
foreach(program tavocli tavosim tavoshell plotix)
  if(TARGET ${program})
    target_include_directories(${program} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  endif()
endforeach()
