# Install rules and the Debian packages.
#
#   cmake --install build --prefix P    programs, libraries, header, pkg-config and CMake package
#                                       files, man pages, README and licence under P
#   cd build && cpack -G DEB            quillmere_<version>_<arch>.deb (programs, shared library,
#                                       man pages, docs) and quillmere-dev_<version>_<arch>.deb
#                                       (header, static library, .so link, pkg-config, CMake)
#
# Components: "runtime", "dev" and, where GStreamer's development files are found, "gstreamer"
# (the plug-in, package gstreamer1.0-quillmere). Directories come from GNUInstallDirs: lib for any prefix,
# except that a build configured for the /usr prefix on Debian gets the multiarch lib/<triplet>.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillmere)
set(QM_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(QM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillmere)

# ---- Programs and libraries

install(TARGETS quillmere xmrender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The static library is C++ inside: a C program that links it also needs the C++ and maths
# runtimes (a C++ one gets them anyway).
target_link_libraries(quillmere_static PUBLIC $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>)

set(QM_INSTALLED_LIBRARIES quillmere_static)
if(QUILLMERE_SHARED)
  list(APPEND QM_INSTALLED_LIBRARIES quillmere_shared)
endif()
install(TARGETS ${QM_INSTALLED_LIBRARIES} EXPORT QuillmereTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES include/quillmere/quillmere.h include/quillmere/carried.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillmere COMPONENT dev)

# ---- CMake package: find_package(Quillmere) gives Quillmere::quillmere (shared, where built)
# and Quillmere::quillmere_static.

install(EXPORT QuillmereTargets NAMESPACE Quillmere:: FILE QuillmereTargets.cmake
  DESTINATION ${QM_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/QuillmereConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/QuillmereConfig.cmake
  INSTALL_DESTINATION ${QM_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/QuillmereConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/QuillmereConfig.cmake
              ${PROJECT_BINARY_DIR}/install/QuillmereConfigVersion.cmake
  DESTINATION ${QM_CMAKE_DIR} COMPONENT dev)

# ---- pkg-config. The prefix is only known when installing (cmake --install --prefix P, or
# cpack's /usr), so the file is written then, from a template filled now with everything else.

# Libs.private: what linking the static library needs besides (see above: -lstdc++ -lm).
set(QM_PREFIX "@QM_PREFIX@")  # left for the install step
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QM_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QM_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/quillmere.pc.in ${PROJECT_BINARY_DIR}/install/quillmere.pc.in @ONLY)
install(CODE "
  set(QM_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/install/quillmere.pc.in\"
                 \"${PROJECT_BINARY_DIR}/install/quillmere.pc\" @ONLY)"
  COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/install/quillmere.pc DESTINATION ${QM_PKGCONFIG_DIR} COMPONENT dev)

# ---- Manual pages and documents

install(FILES docs/man/quillmere.1 docs/man/xmrender.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES docs/man/quillmere.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
install(FILES README.md LICENSE DESTINATION ${QM_DOC_DIR} COMPONENT runtime)

# ---- Debian packages

set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "the Quillmere authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# CPack's own default: with it, the first line of each package's description below is that
# package's synopsis (any other value would be put in front of both).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CONTACT "The Quillmere authors <authors@quillmere.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET gstquillmere)
  list(APPEND CPACK_COMPONENTS_ALL gstreamer)
endif()
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME quillmere)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION sound)
# libasound2, libc6, libgcc-s1 and libstdc++6, with the versions the binaries need.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file, so that packages linking libquillmere.so.1 depend on this one (the dev package
# holds no shared object and gets none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "XM module player and replayer library, exact to the bit
Quillmere plays XM (Extended Module) music: the console program quillmere plays
its own carried song or the modules it is given, and xmrender renders a module
offline to a WAV file. Both use the replayer library libquillmere, whose
16-bit stereo output at 44,100 Hz is the same to the bit on every platform.
.
This package holds the programs, the shared library and the manual pages.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME quillmere-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
# The static library needs ALSA's link library; the .so link points into the runtime package.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "quillmere (= ${PROJECT_VERSION}), libasound2-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "XM module replayer library, exact to the bit - development files
The C header quillmere/quillmere.h, the static library libquillmere.a, the link
for the shared library, and the pkg-config and CMake package files
(find_package(Quillmere): Quillmere::quillmere, Quillmere::quillmere_static)
for embedding the Quillmere XM replayer in C and C++ programs, and the manual
page quillmere(3).")

# The GStreamer plug-in links libquillmere.so.1 of the runtime package; dpkg-shlibdeps cannot see
# that package while cpack builds, so the dependencies are named here.
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-quillmere)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS
  "quillmere (= ${PROJECT_VERSION}), libgstreamer1.0-0 (>= 1.18), libgstreamer-plugins-base1.0-0 (>= 1.18), libglib2.0-0, libc6")
set(CPACK_DEBIAN_GSTREAMER_DESCRIPTION "GStreamer plug-in for XM modules through the Quillmere replayer
The element quillmeredec and a type finder for XM (Extended Module) files:
media players built on GStreamer (gst-play-1.0, playbin, Totem, Rhythmbox...)
play XM modules with the Quillmere replayer, whose 16-bit stereo output at
44,100 Hz is the same to the bit on every platform, with exact seeking, the
duration, tags, subsongs and a repeat count.")

include(CPack)
