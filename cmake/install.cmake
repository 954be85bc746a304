# What `cmake --install` and the .deb (`make package`) put where, below the prefix:
#   bin/tarpan                                  the command (RPATH $ORIGIN/../lib/<triplet>)
#   lib/<triplet>/lib{automation,corvid,spreadsheet,plover}.so.*, plover.chm beside plover
#   lib/<triplet>/cmake/Tarpan/                 find_package(Tarpan CONFIG): Tarpan::automation,
#                                               Tarpan::corvid, Tarpan::plover
#   lib/<triplet>/pkgconfig/tarpan.pc           pkg-config tarpan (the automation runtime)
#   libexec/tarpan/register                     registration for other layouts
#   include/tarpan/                             automation/, utility/corvid.h, engine/plover.h and
#                                               the headers they include
#   share/tarpan/registry                       the system registry: the components' classes,
#                                               module paths relative to the library folder
#   share/man/man1/tarpan.1.gz, share/bash-completion/completions/tarpan, share/doc/tarpan/
include(CMakePackageConfigHelpers)

# tarpan_header_closure(VAR HEADER...): the headers (repository-relative) and every header of the
# tree they include, directly or not.
function(tarpan_header_closure var)
  set(pending ${ARGN})
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# ---- public headers ----
file(GLOB automation_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/automation/*.h)
list(FILTER automation_headers EXCLUDE REGEX "_impl\\.h$")
tarpan_header_closure(public_headers ${automation_headers} utility/corvid.h engine/plover.h)
foreach(header ${public_headers})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarpan/${folder})
endforeach()

# ---- the help file beside the engine ----
install(FILES ${PROJECT_SOURCE_DIR}/docs/help/plover.html DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RENAME plover.chm)

# ---- the system registry: each component's registration, run against an empty registry ----
set(system_registry ${PROJECT_BINARY_DIR}/system-registry/registry)
set(registry_modules $<TARGET_SONAME_FILE:corvid>|$<TARGET_SONAME_FILE:spreadsheet>|$<TARGET_SONAME_FILE:plover>)
add_custom_command(OUTPUT ${system_registry}
  COMMAND ${CMAKE_COMMAND} -DREGISTER=$<TARGET_FILE:register> "-DMODULES=${registry_modules}"
          -DLIBRARY_FOLDER=${PROJECT_BINARY_DIR}/lib -DOUTPUT=${system_registry}
          -P ${PROJECT_SOURCE_DIR}/cmake/system-registry.cmake
  DEPENDS register corvid spreadsheet plover ${PROJECT_SOURCE_DIR}/cmake/system-registry.cmake
  COMMENT "Making the system registry" VERBATIM)
add_custom_target(system_registry ALL DEPENDS ${system_registry})
install(FILES ${system_registry} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarpan)

# ---- the CMake package and the pkg-config file ----
set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/Tarpan)
install(EXPORT TarpanTargets NAMESPACE Tarpan:: DESTINATION ${package_folder})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/TarpanConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/TarpanConfig.cmake INSTALL_DESTINATION ${package_folder})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/TarpanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/TarpanConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/TarpanConfigVersion.cmake DESTINATION ${package_folder})

# The .pc file finds the prefix from its own folder, so it holds for any packaging prefix.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/tarpan.pc.in ${PROJECT_BINARY_DIR}/packaging/tarpan.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tarpan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- man page (from the command's own help), bash completion, documents ----
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_page ${PROJECT_BINARY_DIR}/packaging/tarpan.1.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/make-manpage $<TARGET_FILE:tarpan> ${PROJECT_VERSION}
            ${PROJECT_SOURCE_DIR}/packaging/tarpan.h2m ${man_page}
    DEPENDS tarpan ${PROJECT_SOURCE_DIR}/packaging/make-manpage ${PROJECT_SOURCE_DIR}/packaging/tarpan.h2m
    COMMENT "Making the man page tarpan.1" VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no man page (scripts/install-deps installs it)")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarpan.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarpan)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN run-demo EXCLUDE PATTERN __pycache__ EXCLUDE)

# ---- the Debian package: `make package` writes tarpan_<version>_<arch>.deb ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarpan)
set(CPACK_PACKAGE_VENDOR "Tarpan")
set(CPACK_PACKAGE_CONTACT "Tarpan developers <tarpan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "template-driven spreadsheet report engine")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarpan writes spreadsheet reports (.xlsx) from templates and data.\n"
    "This package holds the tarpan command, the report engine and its component\n"
    "runtime, with the headers, CMake package and pkg-config file for C++ clients.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends from the libraries' own dependencies (dpkg-shlibdeps); fonts for the row heights.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})
# A shlibs file and the ldconfig trigger for the public libraries.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-crosextra-carlito, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-openpyxl")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
if(PROJECT_IS_TOP_LEVEL)  # a parent project packages itself
  include(CPack)
endif()
