# Manual pages: docs/man/NAME.SECTION.md through pandoc into NAME.SECTION.gz beside the build's
# programs, installed with the package of the program they describe. Without pandoc the build
# goes on without them (./tavo deps installs it).
find_program(TAVO_PANDOC pandoc)
file(GLOB TAVO_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.[1-8].md)
if(NOT TAVO_PANDOC)
  message(STATUS "pandoc not found: no manual pages")
  return()
endif()
set(man_out ${CMAKE_BINARY_DIR}/man)
foreach(source ${TAVO_MAN_SOURCES})
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE "\\.md$" "" page ${page})            # tavocli.1
  string(REGEX REPLACE "^.*\\.([1-8])$" "\\1" section ${page})
  string(REGEX REPLACE "\\.[1-8]$" "" program ${page})
  add_custom_command(OUTPUT ${man_out}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_out}
    COMMAND ${TAVO_PANDOC} --standalone --to man --output ${man_out}/${page} ${source}
    COMMAND gzip -9nf ${man_out}/${page}
    DEPENDS ${source} COMMENT "Manual page ${page}" VERBATIM)
  list(APPEND TAVO_MAN_PAGES ${man_out}/${page}.gz)
  set(component tavo)
  if(program STREQUAL "tavoshell" OR program STREQUAL "plotix")
    set(component desk)
  endif()
  if(component STREQUAL "tavo" OR NOT TAVO_CORE_ONLY)
    install(FILES ${man_out}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${TAVO_MAN_PAGES})
