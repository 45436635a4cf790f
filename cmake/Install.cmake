# What `cmake --install` puts where, and the Debian package CPack makes of
# it: dorvel in bin/, a man page per command and subcommand made from the
# help text (cmake/man-pages), bash completion, the README and docs, and
# the example phone with the example sources under share/dorvel/.
include(GNUInstallDirs)

install(TARGETS dorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pages run the dorvel just built, which a cross build cannot. They are
# installed compressed, as Debian's policy asks of a package.
find_program(DORVEL_HELP2MAN help2man)
find_program(DORVEL_GZIP gzip)
if(DORVEL_HELP2MAN AND DORVEL_GZIP AND NOT CMAKE_CROSSCOMPILING)
  set(_man_dir "${CMAKE_BINARY_DIR}/man")
  add_custom_command(OUTPUT "${_man_dir}/dorvel.1"
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/cmake/man-pages" "$<TARGET_FILE:dorvel>" "${_man_dir}"
            "${PROJECT_VERSION}" "${CMAKE_INSTALL_DOCDIR}"
    DEPENDS dorvel "${CMAKE_CURRENT_SOURCE_DIR}/cmake/man-pages"
    COMMENT "Man pages from dorvel's help"
    VERBATIM)
  add_custom_target(dorvel_man_pages ALL DEPENDS "${_man_dir}/dorvel.1")
  install(CODE "
    file(GLOB _pages \"${_man_dir}/*.1\")
    file(MAKE_DIRECTORY \"${_man_dir}/gz\")
    foreach(_page IN LISTS _pages)
      get_filename_component(_name \"\${_page}\" NAME)
      execute_process(COMMAND \"${DORVEL_GZIP}\" -9nc \"\${_page}\"
        OUTPUT_FILE \"${_man_dir}/gz/\${_name}.gz\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")
  install(DIRECTORY "${_man_dir}/gz/" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    FILES_MATCHING PATTERN "*.1.gz")
elseif(NOT CMAKE_CROSSCOMPILING)
  message(WARNING "help2man or gzip is missing (scripts/setup installs them): no man pages")
endif()

install(FILES cli/completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME dorvel)
# The README beside docs/, as in the source tree, so its links hold.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/check.md docs/config.md docs/days.md docs/font.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# What a Debian package carries beside its files: a machine-readable
# copyright file and a changelog (compressed; dated by SOURCE_DATE_EPOCH
# when set, so a rebuild makes the same package).
set(DORVEL_MAINTAINER "dorvel maintainers <maintainers@dorvel.invalid>")
string(TIMESTAMP DORVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/copyright.in "${CMAKE_BINARY_DIR}/package/copyright" @ONLY)
configure_file(cmake/changelog.in "${CMAKE_BINARY_DIR}/package/changelog" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(CODE "
  execute_process(COMMAND \"${DORVEL_GZIP}\" -9nc \"${CMAKE_BINARY_DIR}/package/changelog\"
    OUTPUT_FILE \"${CMAKE_BINARY_DIR}/package/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)")
install(FILES "${CMAKE_BINARY_DIR}/package/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example phone's day files are 8-bit text in the phone's code pages,
# as the phone reads them; lintian is told so.
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME dorvel)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/dorvel/examples
  PATTERN "phone" EXCLUDE)
if(DEFINED DORVEL_EXAMPLE_PHONE_DIR)
  install(DIRECTORY "${DORVEL_EXAMPLE_PHONE_DIR}/" DESTINATION ${CMAKE_INSTALL_DATADIR}/dorvel/phone)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "resident program for a feature phone, run on a simulated phone, with its tools")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "dorvel is a resident program for a feature phone: it stays in memory as one
of the firmware's state machines and shows, over the idle screen, today's
name days and the user's reminders, drawn from PNG glyph folders.
.
This package runs the program on a simulated phone (real files on virtual
drives, a 240 x 320 screen saved as PNG or WebP, traces) and carries the
tools around it: check finds what is wrong with a phone folder, view shows
the program live in a window, font makes glyph folders from a font, config
edits the settings file and days converts and imports the day files. An
example phone with Czech and Russian name-day calendars is included.")
set(CPACK_PACKAGE_CONTACT "${DORVEL_MAINTAINER}")
# The binary stripped (the build folder keeps the one with debug symbols).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries' packages from what the binary links (dpkg-shlibdeps);
# the status line of dorvel view and the example phone's glyphs need the
# DejaVu fonts, man pages man-db.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "man-db, bash-completion")
include(CPack)
