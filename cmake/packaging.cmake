# What `cmake --install` puts where, and the packages CPack makes of it: a Debian package of the
# native build (programs, manual pages, completion, README, copyright), a zip of the Windows one.
include(GNUInstallDirs)

set(QUORVEL_PROGRAMS quorvel quorvel-verify)

if(WIN32)
  # Windows users get the two programs and their own README as a text Notepad shows, side by side.
  set(readme_txt ${CMAKE_BINARY_DIR}/README.txt)
  add_custom_command(OUTPUT ${readme_txt}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/README-windows.txt -DOUT=${readme_txt}
            -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/README-windows.txt ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    COMMENT "README.txt with CR LF line ends")
  add_custom_target(readme_txt ALL DEPENDS ${readme_txt})
  install(TARGETS ${QUORVEL_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${readme_txt} DESTINATION .)
else()
  install(TARGETS ${QUORVEL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The pages carry the version of project(); they are installed compressed where gzip is there,
  # as Debian keeps manual pages.
  find_program(GZIP_EXECUTABLE gzip)
  foreach(page IN LISTS QUORVEL_PROGRAMS)
    set(source ${PROJECT_SOURCE_DIR}/man/${page}.1.in)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.1)
    configure_file(${source} ${out} @ONLY)
    if(GZIP_EXECUTABLE)
      add_custom_command(OUTPUT ${out}.gz
        COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${out} > ${out}.gz
        DEPENDS ${out}
        COMMENT "Compressing the manual page ${page}.1")
      list(APPEND man_files ${out}.gz)
    else()
      list(APPEND man_files ${out})
    endif()
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_files})
  install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/quorvel ${PROJECT_SOURCE_DIR}/completion/quorvel-verify
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # The user's README, not the developer's of the source tree.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/README.user.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel developers")
set(CPACK_PACKAGE_CONTACT "Quorvel developers <dev@quorvel.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SHA-1 reports of files and folder trees, and their check")
set(CPACK_PACKAGE_DESCRIPTION "quorvel writes a plain-text report of the SHA-1 digests, sizes \
and dates of a file or a folder tree; quorvel-verify proves a tree intact against such a report, or \
says what changed, went missing, is new or moved.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quorvel-${PROJECT_VERSION}-win64)
  # One folder of the package's name, so that unpacking spills nothing beside it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link, as dpkg-shlibdeps finds them, are the package's depends.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
