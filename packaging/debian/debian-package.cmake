# The Debian package, made from the Release build by cpack -G DEB in the build
# tree: juliaset_<version>_<arch>.deb, with the architecture dpkg reports.
#
# Besides what cmake --install puts in place (the binary and its man page), the
# package holds what Debian asks of every package and what a user of it looks
# for under /usr/share/doc/juliaset: the copyright file, the changelog and the
# batch scripts as examples. They belong to the component package-docs, which
# only cpack installs; all components go into the one package.
#
# Included from the top-level CMakeLists.txt, after the install rules.

set(JULIASET_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR})

# The changelog as Debian wants it: gzip -9n, so the same text always gives the
# same bytes.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${JULIASET_DEBIAN_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMAND ${JULIASET_GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${JULIASET_DEBIAN_DIR}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(juliaset_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

set(JULIASET_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/juliaset)
install(FILES ${JULIASET_DEBIAN_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${JULIASET_PACKAGE_DOCDIR} COMPONENT package-docs EXCLUDE_FROM_ALL)
# The two scripts run themselves once per picture, so they stay executable;
# batch-common.sh is only sourced.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/gallery.sh ${PROJECT_SOURCE_DIR}/examples/sweep.sh
  DESTINATION ${JULIASET_PACKAGE_DOCDIR}/examples COMPONENT package-docs EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/examples/batch-common.sh
  DESTINATION ${JULIASET_PACKAGE_DOCDIR}/examples COMPONENT package-docs EXCLUDE_FROM_ALL)

# cpack installs from the build tree, and would first build all of it: the
# tests and the benchmarks too, one job at a time and with no word, for over a
# minute after a build of the program alone. The package needs only what it
# holds. So installing does not wait for the whole build, and cpack builds
# just the program (with its man page) and the changelog before it installs
# them: nothing, when they are built already.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
configure_file(${JULIASET_DEBIAN_DIR}/build-package-files.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/build-package-files.cmake @ONLY)
set(CPACK_INSTALL_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/build-package-files.cmake)

set(CPACK_PACKAGE_NAME juliaset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact, fast escape-time renderer of Julia sets")
set(CPACK_PACKAGE_DESCRIPTION "juliaset draws the Julia set of z -> z^2 + c by the escape-time method
and saves it as an uncompressed 24-bit BMP file. Every picture is
identical, bit for bit, to the plain escape-time loop in IEEE double
precision, computed with vector kernels chosen for the CPU at run time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The binary and the man page (the component of the install rules that name
# none), and the package's documents, in one package.
set(CPACK_COMPONENTS_ALL Unspecified package-docs)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "juliaset developers <juliaset@packages.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
