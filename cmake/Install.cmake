# What `cmake --install` puts where, and the Debian package CPack makes of
# it: dorvel in bin/, a man page per command and subcommand made from the
# help text (cmake/man-pages), bash completion, the README and docs, and
# the example phone with the example sources under share/dorvel/.
include(GNUInstallDirs)

install(TARGETS dorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The pages run the dorvel just built, which a cross build cannot.
find_program(DORVEL_HELP2MAN help2man)
if(DORVEL_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(_man_dir "${CMAKE_BINARY_DIR}/man")
  add_custom_command(OUTPUT "${_man_dir}/dorvel.1"
    COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/cmake/man-pages" "$<TARGET_FILE:dorvel>" "${_man_dir}"
            "${PROJECT_VERSION}"
    DEPENDS dorvel "${CMAKE_CURRENT_SOURCE_DIR}/cmake/man-pages"
    COMMENT "Man pages from dorvel's help"
    VERBATIM)
  add_custom_target(dorvel_man_pages ALL DEPENDS "${_man_dir}/dorvel.1")
  install(DIRECTORY "${_man_dir}/" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    FILES_MATCHING PATTERN "*.1")
elseif(NOT CMAKE_CROSSCOMPILING)
  message(WARNING "help2man is missing (scripts/setup installs it): no man pages")
endif()

install(FILES cli/completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME dorvel)
install(FILES README.md docs/check.md docs/config.md docs/days.md docs/font.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_PACKAGE_CONTACT "dorvel maintainers <maintainers@dorvel.invalid>")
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
