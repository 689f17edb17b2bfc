# What "cmake --install" adds beside the programs, and the Debian package that
# "scripts/package" makes of it (cpack -G DEB from a Release build with prefix /usr).
include(GNUInstallDirs)

# The licence, the package's copyright file and its changelog.
set(KAVENOR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kavenor)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${KAVENOR_DOC_DIR})
set(KAVENOR_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${KAVENOR_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(kavenor_changelog ALL DEPENDS ${KAVENOR_CHANGELOG})
install(FILES ${KAVENOR_CHANGELOG} DESTINATION ${KAVENOR_DOC_DIR})

# Manual pages from the programs' own --help, when help2man is at hand
# (scripts/setup installs it; the package needs them).
find_program(KAVENOR_HELP2MAN help2man)
set(manpages)
if(KAVENOR_HELP2MAN AND NOT KAVENOR_FUZZ)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(man_kavenor "record and analyse the pulse wave of a USB photoplethysmograph")
  set(man_kavenor-cli "analyse, convert and simulate Kavenor pulse-wave records without a window")
  foreach(program kavenor kavenor-cli)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${man_dir}/${program}.1.gz)
    # No display: --help and --version answer before any window is made.
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0
              ${KAVENOR_HELP2MAN} --no-info --no-discard-stderr
              --name=${man_${program}} --section=1 --manual=Kavenor
              --source=Kavenor --version-string=${PROJECT_VERSION}
              --include=${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
              --output=${man_dir}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${man_dir}/${program}.1
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/packaging/${program}.h2m
      VERBATIM)
    list(APPEND manpages ${page})
  endforeach()
  add_custom_target(kavenor_manpages ALL DEPENDS ${manpages})
  install(FILES ${manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "No manual pages in this build (help2man missing, or a fuzzing build)")
endif()

# A plain "cmake --install" into a live system registers the .pwv type and
# the desktop entry; into a staging folder (DESTDIR, the package) it leaves
# that to the package's maintainer scripts.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(mime "${CMAKE_INSTALL_PREFIX}/share/mime")
    set(apps "${CMAKE_INSTALL_PREFIX}/share/applications")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    if(update_mime)
      execute_process(COMMAND ${update_mime} "${mime}" RESULT_VARIABLE rc)
      if(rc EQUAL 0)
        message(STATUS "Registered the .pwv file type in ${mime}")
      else()
        message(WARNING "update-mime-database failed; run: update-mime-database ${mime}")
      endif()
    else()
      message(WARNING "update-mime-database not found (package shared-mime-info): "
                      "install it and run: update-mime-database ${mime}")
    endif()
    if(update_desktop)
      execute_process(COMMAND ${update_desktop} -q "${apps}")
    else()
      message(STATUS "update-desktop-database not found (desktop-file-utils); "
                     "to list Kavenor for .pwv at once run: update-desktop-database ${apps}")
    endif()
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
      message(STATUS "The file manager finds the .pwv type when ${CMAKE_INSTALL_PREFIX}/share "
                     "is in XDG_DATA_DIRS")
    endif()
  endif()
]])

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavenor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorin")
set(CPACK_PACKAGE_CONTACT "Quorin <kavenor@quorin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop program of a USB photoplethysmograph")
set(CPACK_PACKAGE_DESCRIPTION
"Kavenor connects to the Kavenor USB pulse sensor, keeps its amplifier in
range, shows the pulse wave live and records it into .pwv files. For a
recorded fragment it computes the heart rate, heart-rate variability and
pulse-wave contour indexes, matches them against a diagnosis database and
prints a one-page report. kavenor-cli does the analyses, EDF+ and text
conversion in batch, and the running program offers its device and records
to other programs on the D-Bus session bus.")
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://dev.quorin.example/kavenor")
# The libraries come from dpkg-shlibdeps; Qt loads its platform plugin (xcb,
# wayland) at run time, which no linker sees.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Russian buttons in the standard boxes; without them they stay English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
