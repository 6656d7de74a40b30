# The Debian package: `cpack -G DEB` in the build directory makes
# hopcarry_<version>_<arch>.deb with what cmake/install.cmake installs.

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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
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
the earlier version of the forwarder into the current form.")

set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HOPCARRY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(HC_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(HC_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libisal2, zlib1g")
endif()

include(CPack)
