# The Debian package: `cpack -G DEB` in a build configured with
# -DHOPCARRY_DEBIAN=ON makes hopcarry_<version>_<arch>.deb with what
# cmake/install.cmake installs, its maintainer scripts and conffiles.

# The package carries the version the programs print.
file(STRINGS ${PROJECT_SOURCE_DIR}/common/version.h HC_VERSION_LINE
     REGEX "VersionText = \"[^\"]*\"")
string(REGEX REPLACE ".*VersionText = \"([^\"]*)\".*" "\\1" HC_VERSION "${HC_VERSION_LINE}")
if(HC_VERSION STREQUAL "")
  set(HC_VERSION ${PROJECT_VERSION})
endif()

set(HOPCARRY_MAINTAINER "Hopcarry maintainers <maintainers@hopcarry.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hopcarry)
set(CPACK_PACKAGE_VERSION ${HC_VERSION})
set(CPACK_PACKAGE_VENDOR "Hopcarry")
set(CPACK_PACKAGE_CONTACT "${HOPCARRY_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "forwards FidoNet file attaches hop by hop through routed nodes")
# Lines of at most 72 characters, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
"Hopcarry is a batch program for a FidoNet node that keeps its netmail
as one stored message per file (1.msg, 2.msg, ...). Run after each mail
session, it forwards file attaches addressed to distant nodes through
intermediate nodes, following the node's ROUTE-TO and SEND-TO
statements, until each file reaches its final destination and gets its
own name back. It can also send files queued in Opus-style FLO files
for routed nodes the same way.

FixOldHC is a one-off companion that converts the messages written by
the earlier version of the forwarder into the current form; hcmsg lists
and edits the node's messages. A systemd service and timer run the
forwarder as the FidoNet user ftn on binkd's spool; the timer is off
until enabled.")

# Stripped of the symbols and of the sections a program does not need at
# run time (the compilers' .comment and .note), as dh_strip does.
set(CPACK_STRIP_FILES OFF)
find_program(HC_STRIP NAMES ${CMAKE_STRIP} strip)
install(CODE "
  foreach(prog Hopcarry FixOldHC hcmsg)
    execute_process(COMMAND ${HC_STRIP} --strip-unneeded --remove-section=.comment
                            --remove-section=.note
                            \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${prog}
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HOPCARRY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack runs dpkg-shlibdeps on what `file` tells is an executable.
find_program(HC_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(HC_FILE file)
if(HC_DPKG_SHLIBDEPS AND HC_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libisal2, zlib1g")
endif()
# The maintainer scripts make the user ftn (adduser) and the spool.
# deb-systemd-helper and deb-systemd-invoke come with init-system-helpers,
# which every Debian system has (priority required).
if(CPACK_DEBIAN_PACKAGE_DEPENDS)
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, ")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")

set(HC_CONTROL_DIR ${PROJECT_BINARY_DIR}/packaging/control)
configure_file(${PROJECT_SOURCE_DIR}/packaging/postinst.in ${HC_CONTROL_DIR}/postinst @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/prerm.in ${HC_CONTROL_DIR}/prerm @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/postrm.in ${HC_CONTROL_DIR}/postrm @ONLY)
file(CHMOD ${HC_CONTROL_DIR}/postinst ${HC_CONTROL_DIR}/prerm ${HC_CONTROL_DIR}/postrm
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
# The control file the service runs with: an operator's edits survive an
# upgrade.
file(WRITE ${HC_CONTROL_DIR}/conffiles "${HC_CONTROL_FILE}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${HC_CONTROL_DIR}/postinst;${HC_CONTROL_DIR}/prerm;${HC_CONTROL_DIR}/postrm;${HC_CONTROL_DIR}/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
