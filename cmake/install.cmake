# Install rules and packages.
#   cmake --install build --prefix P   the library, header, tool, CMake package,
#                                      pkg-config file and documents under P
#   cpack (in the build tree)           Debian packages libtav1, libtav-dev and
#                                      tavinfo; on Windows a ZIP archive (SDK)
include(CMakePackageConfigHelpers)

set(TAV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tav)
set(TAV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tav)

# ---- The library and its header ---------------------------------------------
install(TARGETS tav EXPORT tavTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/tav/tav.h ${CMAKE_SOURCE_DIR}/include/tav/tav_util.h
              ${CMAKE_BINARY_DIR}/include/tav/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tav COMPONENT development)

# ---- The tool and its manual page -------------------------------------------
install(TARGETS tavinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
set(TAV_MAN_PAGE ${CMAKE_SOURCE_DIR}/docs/tavinfo.1)
if(EXISTS ${TAV_MAN_PAGE} AND NOT WIN32)
  # Installed compressed, as manual pages are on Debian.
  set(TAV_MAN_GZ ${CMAKE_BINARY_DIR}/package/tavinfo.1.gz)
  add_custom_command(OUTPUT ${TAV_MAN_GZ}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
                     COMMAND gzip -9n -c ${TAV_MAN_PAGE} > ${TAV_MAN_GZ}
                     DEPENDS ${TAV_MAN_PAGE} VERBATIM)
  add_custom_target(tav_man_page ALL DEPENDS ${TAV_MAN_GZ})
  install(FILES ${TAV_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
endif()
# The manual's FILES: the JSON output described, and its schema.
install(FILES ${CMAKE_SOURCE_DIR}/docs/tavinfo-output.md ${CMAKE_SOURCE_DIR}/docs/tavinfo.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavinfo COMPONENT tool)

# ---- CMake package: find_package(tav) and tav::tav --------------------------
install(EXPORT tavTargets NAMESPACE tav:: DESTINATION ${TAV_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/tavConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/tavConfig.cmake
                              INSTALL_DESTINATION ${TAV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/tavConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/tavConfig.cmake
              ${CMAKE_BINARY_DIR}/package/tavConfigVersion.cmake
        DESTINATION ${TAV_CMAKE_DIR} COMPONENT development)

# ---- pkg-config: the prefix is found from the file's own place, so the same
# file serves any prefix and the packages.
file(RELATIVE_PATH TAV_PC_PREFIX_FROM_PCDIR /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TAV_PC_PREFIX_FROM_PCDIR "${TAV_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/tav.pc.in ${CMAKE_BINARY_DIR}/package/tav.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tav.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# ---- Documents --------------------------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${TAV_DOC_DIR} COMPONENT development)

# ---- Windows: the module definition and an import library for the platform's
# usual toolchain, beside the mingw one (libtav.dll.a).
if(WIN32)
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/tav.map TAV_MAP_LINES REGEX "^ +TAV_[A-Za-z]+;$")
  set(TAV_DEF_EXPORTS "")
  foreach(line IN LISTS TAV_MAP_LINES)
    string(REGEX REPLACE "^ +(TAV_[A-Za-z]+);$" "  \\1" name "${line}")
    string(APPEND TAV_DEF_EXPORTS "${name}\n")
  endforeach()
  string(STRIP "${TAV_DEF_EXPORTS}" TAV_DEF_EXPORTS)
  set(TAV_DEF_EXPORTS "  ${TAV_DEF_EXPORTS}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package/tav.def.in ${CMAKE_BINARY_DIR}/package/tav.def
                 @ONLY)
  find_program(TAV_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
  set(TAV_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/package/tav.lib)
  add_custom_command(OUTPUT ${TAV_MSVC_IMPLIB}
                     COMMAND ${TAV_DLLTOOL} -d tav.def -D tav.dll -l tav.lib
                     WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
                     DEPENDS ${CMAKE_BINARY_DIR}/package/tav.def VERBATIM)
  add_custom_target(tav_msvc_implib ALL DEPENDS ${TAV_MSVC_IMPLIB})
  install(FILES ${TAV_MSVC_IMPLIB} ${CMAKE_BINARY_DIR}/package/tav.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

# ---- Packages ---------------------------------------------------------------
set(CPACK_PACKAGE_NAME tav)
set(CPACK_PACKAGE_VENDOR "The TAV developers")
set(CPACK_PACKAGE_CONTACT "The TAV developers <tav@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "media-file information library")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tav-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  # Each package's summary is the first line of its description.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime development tool)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/tav)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtav1)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(TAV_DEB_ABOUT
      "TAV tells a program what a media file contains without decoding it:\ncontainer and variant, durations, video size, frame rate, aspect ratio,\nbit rates, codec names, the audio format record and tags.\n.\n")
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
      "media-file information library\n${TAV_DEB_ABOUT}This package holds the shared library.")
  # The loader cache is refreshed by a trigger, as Debian asks of libraries.
  file(WRITE ${CMAKE_BINARY_DIR}/package/libtav1/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/libtav1/triggers)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtav-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtav1 (= ${PROJECT_VERSION}-1)")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
      "media-file information library (development files)\n${TAV_DEB_ABOUT}This package holds the C header, the CMake package (tav::tav) and the\npkg-config file.")

  set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tavinfo)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS libmediainfo0v5)
  set(CPACK_DEBIAN_TOOL_DESCRIPTION
      "describe media files from the command line\n${TAV_DEB_ABOUT}tavinfo prints what media files and folders of them contain, as text,\nJSON or CSV.")

  # Each package carries its copyright file and changelog, as Debian asks;
  # only the packages install them.
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE TAV_LICENSE_RAW)
  string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" TAV_LICENSE_RAW "${TAV_LICENSE_RAW}")
  string(STRIP "${TAV_LICENSE_RAW}" TAV_LICENSE_RAW)
  string(REPLACE "\n\n" "\n.\n" TAV_LICENSE_RAW "${TAV_LICENSE_RAW}")
  string(REPLACE "\n" "\n " TAV_LICENSE_TEXT " ${TAV_LICENSE_RAW}")
  foreach(pair runtime:libtav1 development:libtav-dev tool:tavinfo)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 component)
    list(GET pair 1 TAV_DEB_PACKAGE)
    set(dir ${CMAKE_BINARY_DIR}/package/${TAV_DEB_PACKAGE})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/package/copyright.in ${dir}/copyright @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/package/changelog.in ${dir}/changelog @ONLY)
    execute_process(COMMAND gzip -9n -f -k ${dir}/changelog)
    file(RENAME ${dir}/changelog.gz ${dir}/changelog.Debian.gz)
    install(FILES ${dir}/copyright ${dir}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TAV_DEB_PACKAGE}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
endif()
include(CPack)
