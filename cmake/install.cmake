# Installing the programs as Linux software, and the Debian packages made from that (./tavo
# package). Every install rule of the project is here, in four parts that become four packages:
#   lib   libmerix1      the shared library with its soname
#   dev   libmerix-dev   the C headers and the libmerix.so link to build against
#   tavo  tavo           tavocli, tavosim, the collector's units, the dongle's udev rule, the
#                        shipped files (language files, web page, scenarios), manual pages,
#                        bash completion: all a server needs, without Qt
#   desk  tavo-desk      tavoshell and plotix with their desktop files, icons, MIME types and
#                        the user manual
# Shipped files go to PREFIX/share/tavoshell (gl_shared_path finds them there); an installed
# program keeps the user's files in $XDG_DATA_HOME/tavoshell, the service in /var/lib/tavoshell.
include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

set(TAVO_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tavoshell)
set(TAVO_UDEV_RULES_DIR "lib/udev/rules.d" CACHE PATH "where the dongle's udev rule goes")
set(TAVO_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The soname: programs built against this library need major version 1 of it.
set_target_properties(merix PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS merix LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(DIRECTORY merix/include/merix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

foreach(program tavosim tavocli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tavo)
  endif()
endforeach()
file(GLOB TAVO_LANGUAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lang/*.lng)
install(FILES ${TAVO_LANGUAGE_FILES} DESTINATION ${TAVO_SHARE_DIR} COMPONENT tavo)
file(GLOB TAVO_WEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
install(FILES ${TAVO_WEB_FILES} DESTINATION ${TAVO_SHARE_DIR}/web COMPONENT tavo)
file(GLOB TAVO_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tavosim/scenarios/*.json)
install(FILES ${TAVO_SCENARIOS} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavosim/scenarios COMPONENT tavo)

# Every unit of systemd/: a NAME.in is installed as the NAME that systemd/CMakeLists.txt
# configures from it, the others as they are.
file(GLOB TAVO_UNITS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/systemd/*.service ${CMAKE_SOURCE_DIR}/systemd/*.timer
     ${CMAKE_SOURCE_DIR}/systemd/*.socket ${CMAKE_SOURCE_DIR}/systemd/*.path)
file(GLOB TAVO_UNIT_TEMPLATES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/systemd/*.in)
foreach(template ${TAVO_UNIT_TEMPLATES})
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  list(APPEND TAVO_UNITS ${CMAKE_BINARY_DIR}/systemd/${name})
endforeach()
install(FILES ${TAVO_UNITS} DESTINATION ${TAVO_SYSTEMD_UNIT_DIR} COMPONENT tavo)
install(FILES systemd/tavo.sysusers.conf DESTINATION ${TAVO_SYSUSERS_DIR} RENAME tavo.conf COMPONENT tavo)
install(FILES packaging/udev/60-tavo-dongle.rules DESTINATION ${TAVO_UDEV_RULES_DIR} COMPONENT tavo)
# tavocli's bash completion, its words read from tavocli's command table.
if(TARGET tavocli_line)
  add_executable(completion_data packaging/bash-completion/completion_data.cpp)
  target_link_libraries(completion_data PRIVATE tavocli_line)
  set_target_properties(completion_data PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  set(TAVO_COMPLETION ${CMAKE_BINARY_DIR}/packaging/tavocli)
  set(logic ${CMAKE_SOURCE_DIR}/packaging/bash-completion/tavocli.bash)
  add_custom_command(OUTPUT ${TAVO_COMPLETION}
    COMMAND sh -c "$<TARGET_FILE:completion_data> ${logic} > ${TAVO_COMPLETION}.part && mv ${TAVO_COMPLETION}.part ${TAVO_COMPLETION}"
    DEPENDS completion_data ${logic} COMMENT "bash completion of tavocli" VERBATIM)
  add_custom_target(bash_completion ALL DEPENDS ${TAVO_COMPLETION})
  install(FILES ${TAVO_COMPLETION} DESTINATION ${TAVO_BASH_COMPLETION_DIR} COMPONENT tavo)
endif()

if(NOT TAVO_CORE_ONLY)
  foreach(program plotix tavoshell)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desk)
    endif()
  endforeach()
  # The desktop's file associations: .z2d opens in plotix, .z2p in tavoshell. After installing
  # by hand, run update-mime-database and update-desktop-database on the share folder (the
  # package's triggers do it).
  install(FILES desktop/tavoshell.desktop desktop/plotix.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desk)
  install(FILES desktop/tavo-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT desk)
  install(FILES desktop/icons/tavoshell.svg desktop/icons/plotix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desk)
  # Every manual that docs/manual makes (one per language).
  if(TARGET manual)
    get_directory_property(manuals DIRECTORY docs/manual DEFINITION MANUAL_PDFS)
    if(NOT manuals)
      get_directory_property(manuals DIRECTORY docs/manual DEFINITION MANUAL_PDF)
    endif()
    install(FILES ${manuals} DESTINATION ${TAVO_SHARE_DIR} COMPONENT desk)
  endif()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../packaging/man.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/deb.cmake)
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/package ${CMAKE_BINARY_DIR}/tests/package)

# Everything the install rules take, without the tests and benchmarks: what ./tavo package
# builds (with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, so that cpack builds nothing more).
add_custom_target(install_files)
foreach(target merix tavocli tavosim plotix tavoshell languages web_files manual man_pages deb_changelogs
       bash_completion)
  if(TARGET ${target})
    add_dependencies(install_files ${target})
  endif()
endforeach()
