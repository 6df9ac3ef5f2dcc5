# The Debian packages (cpack -G DEB, run by ./tavo package): one per install component of
# cmake/install.cmake, dependencies from the libraries each program links (dpkg-shlibdeps), the
# documentation Debian asks of every package, and the control files of debian/PACKAGE/.
set(TAVO_DEB_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(TAVO_DEB_PACKAGES lib libmerix1 dev libmerix-dev tavo tavo desk tavo-desk)

# changelog.gz for each package: one entry for this version, dated by the commit (the same
# package twice from one commit), in Debian's format.
find_package(Git QUIET)
set(TAVO_DEB_DATE "")
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE TAVO_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT TAVO_DEB_DATE)
  string(TIMESTAMP TAVO_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(TAVO_DEB_MAINTAINER "TAVO developers <tavo@example.org>")
set(doc_out ${CMAKE_BINARY_DIR}/packaging/doc)
set(pending ${TAVO_DEB_PACKAGES})
while(pending)
  list(POP_FRONT pending component package)
  set(TAVO_DEB_PACKAGE ${package})
  configure_file(${TAVO_DEB_DIR}/changelog.in ${doc_out}/${package}/changelog @ONLY)
  add_custom_command(OUTPUT ${doc_out}/${package}/changelog.gz
    COMMAND gzip -9nf -k ${doc_out}/${package}/changelog
    DEPENDS ${doc_out}/${package}/changelog COMMENT "Debian changelog of ${package}" VERBATIM)
  list(APPEND TAVO_DEB_CHANGELOGS ${doc_out}/${package}/changelog.gz)
  install(FILES ${TAVO_DEB_DIR}/copyright ${doc_out}/${package}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endwhile()
add_custom_target(deb_changelogs ALL DEPENDS ${TAVO_DEB_CHANGELOGS})
install(FILES README.md docs/ARCHITECTURE.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavo COMPONENT tavo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavo)
set(CPACK_PACKAGE_VENDOR "TAVO developers")
set(CPACK_PACKAGE_VERSION ${TAVO_VERSION})
set(CPACK_PACKAGE_CONTACT ${TAVO_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev tavo)
if(NOT TAVO_CORE_ONLY)
  list(APPEND CPACK_COMPONENTS_ALL desk)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libmerix is not installed while the other packages are made: dpkg-shlibdeps finds it here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/tavo")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libmerix1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the library package has one
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${TAVO_DEB_DIR}/libmerix1/triggers)
set(CPACK_DEBIAN_LIB_DESCRIPTION "wireless data logger library
libmerix drives the wireless USB dongle of the TAVO data loggers: the radio
frame protocol, the command engine, the logger data model and file formats,
settings and language tables, with C linkage for host programs.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libmerix-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE_ANY ON)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libmerix1 (= ${TAVO_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION "wireless data logger library (development files)
The C headers of libmerix, one per module, and the link to build host
programs against the library.")

set(CPACK_DEBIAN_TAVO_PACKAGE_NAME tavo)
set(CPACK_DEBIAN_TAVO_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TAVO_PACKAGE_DEPENDS "libmerix1 (= ${TAVO_VERSION})")
set(CPACK_DEBIAN_TAVO_PACKAGE_RECOMMENDS "systemd")
set(CPACK_DEBIAN_TAVO_PACKAGE_CONTROL_EXTRA ${TAVO_DEB_DIR}/tavo/postinst ${TAVO_DEB_DIR}/tavo/postrm)
set(CPACK_DEBIAN_TAVO_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_TAVO_DESCRIPTION "wireless data logger tools and collector
tavocli lists, identifies, reads out and configures TAVO wireless data
loggers through the wireless USB dongle without a window, and collects
their data unattended into a measurement store (the tavo-collect service).
tavosim simulates dongles and loggers for trying it all without hardware.")

set(CPACK_DEBIAN_DESK_PACKAGE_NAME tavo-desk)
set(CPACK_DEBIAN_DESK_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_DESK_PACKAGE_DEPENDS "libmerix1 (= ${TAVO_VERSION}), tavo (= ${TAVO_VERSION})")
set(CPACK_DEBIAN_DESK_DESCRIPTION "wireless data logger desk and chart viewer
tavoshell (TAVO-Shell Wireless) is the desk program for the TAVO wireless
data loggers: identify, measure, upload, configure. plotix shows the
uploaded data as charts, prints and exports them.")
include(CPack)
