# The compiler and linker flags Debian builds its packages with, hardening
# included (-fstack-protector-strong, -D_FORTIFY_SOURCE=2, -z relro, -z now),
# from dpkg-buildflags as debhelper would pass them, with every hardening
# feature on (bindnow too).
find_program(HC_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${HC_DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE HC_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${HC_CPPFLAGS} ${HC_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${HC_LDFLAGS}")
message(STATUS "Debian build flags: ${HC_CPPFLAGS} ${HC_CXXFLAGS} | ${HC_LDFLAGS}")
