# What `cmake --install` puts on a node: the programs with their lower-case
# names beside them, the message tool, the manual pages (compressed, as
# Debian keeps them), the systemd units, the control file the service runs
# with, the documentation and the example files. Also the checks of this
# kit.
include(GNUInstallDirs)

install(TARGETS Hopcarry FixOldHC hcmsg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Lower-case names, as Linux users type them: relative symbolic links made in
# the build tree and installed as links (so DESTDIR and CPack staging work).
set(HC_LINK_DIR ${PROJECT_BINARY_DIR}/links)
file(MAKE_DIRECTORY ${HC_LINK_DIR})
foreach(pair "Hopcarry;hopcarry" "FixOldHC;fixoldhc"
             "Hopcarry.1.gz;hopcarry.1.gz" "FixOldHC.1.gz;fixoldhc.1.gz"
             "Hopcarry.Ctl.5.gz;hopcarry.ctl.5.gz")
  list(GET pair 0 target)
  list(GET pair 1 link)
  file(CREATE_LINK ${target} ${HC_LINK_DIR}/${link} SYMBOLIC)
endforeach()
install(FILES ${HC_LINK_DIR}/hopcarry ${HC_LINK_DIR}/fixoldhc
        DESTINATION ${CMAKE_INSTALL_BINDIR})

# Compressed without a name or a time stamp inside, so that every build
# makes the same bytes.
set(HC_GZ_DIR ${PROJECT_BINARY_DIR}/gz)
set(HC_GZ_FILES)
foreach(src doc/Hopcarry.1 doc/FixOldHC.1 doc/hcmsg.1 doc/Hopcarry.Ctl.5 packaging/changelog)
  get_filename_component(name ${src} NAME)
  add_custom_command(OUTPUT ${HC_GZ_DIR}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${HC_GZ_DIR}
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${src} > ${HC_GZ_DIR}/${name}.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/${src} VERBATIM)
  list(APPEND HC_GZ_FILES ${HC_GZ_DIR}/${name}.gz)
endforeach()
add_custom_target(hc_compressed_docs ALL DEPENDS ${HC_GZ_FILES})

install(FILES ${HC_GZ_DIR}/Hopcarry.1.gz ${HC_GZ_DIR}/FixOldHC.1.gz ${HC_GZ_DIR}/hcmsg.1.gz
              ${HC_LINK_DIR}/hopcarry.1.gz ${HC_LINK_DIR}/fixoldhc.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${HC_GZ_DIR}/Hopcarry.Ctl.5.gz ${HC_LINK_DIR}/hopcarry.ctl.5.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# The service and its control file. Installed under /usr (the package),
# they go where Debian keeps them: /lib/systemd/system and /etc; under any
# other prefix they stay inside it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(HC_UNIT_DEST /lib/systemd/system)
  set(HC_CONF_DEST /etc/hopcarry)
else()
  set(HC_UNIT_DEST lib/systemd/system)
  set(HC_CONF_DEST ${CMAKE_INSTALL_SYSCONFDIR}/hopcarry)
endif()
set(HC_CONTROL_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/hopcarry/Hopcarry.Ctl)
set(HC_SPOOL_DIR /var/spool/ftn)  # binkd's package's FidoNet spool
configure_file(${PROJECT_SOURCE_DIR}/packaging/hopcarry.service.in
               ${PROJECT_BINARY_DIR}/packaging/hopcarry.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/Hopcarry.Ctl.in
               ${PROJECT_BINARY_DIR}/packaging/Hopcarry.Ctl @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/hopcarry.service
              ${PROJECT_SOURCE_DIR}/packaging/hopcarry.timer
        DESTINATION ${HC_UNIT_DEST})
# The after-session hook, which the timer's unit runs.
set(HC_HOOK ${CMAKE_INSTALL_FULL_LIBEXECDIR}/hopcarry/after-session)
configure_file(${PROJECT_SOURCE_DIR}/packaging/hopcarry-after-session.service.in
               ${PROJECT_BINARY_DIR}/packaging/hopcarry-after-session.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/hopcarry-after-session.service
        DESTINATION ${HC_UNIT_DEST})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/after-session
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/hopcarry)
if(HOPCARRY_DEBIAN)
  # lintian takes a unit without a timer of its own name for a daemon that
  # lacks an init.d script.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME hopcarry)
endif()
install(FILES ${PROJECT_BINARY_DIR}/packaging/Hopcarry.Ctl DESTINATION ${HC_CONF_DEST})

set(HC_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/hopcarry)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${HC_GZ_DIR}/changelog.gz
        DESTINATION ${HC_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/hopcarry.ctl
              ${PROJECT_SOURCE_DIR}/examples/cron.txt
              ${PROJECT_SOURCE_DIR}/examples/demo.sh
        DESTINATION ${HC_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/binkd.cfg
              ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/crashmail.prefs
              ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/Hopcarry.Ctl
              ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/after-session
              ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/README.md
        DESTINATION ${HC_DOC_DIR}/examples/binkd-crashmail)

if(HOPCARRY_TESTS)
  add_test(NAME manpages
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/manpage_check.sh
                   ${PROJECT_SOURCE_DIR}/doc/Hopcarry.1
                   ${PROJECT_SOURCE_DIR}/doc/Hopcarry.Ctl.5
                   ${PROJECT_SOURCE_DIR}/doc/FixOldHC.1
                   ${PROJECT_SOURCE_DIR}/doc/hcmsg.1)
  add_test(NAME install_layout
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install_check.sh ${PROJECT_BINARY_DIR})
  add_test(NAME example_demo COMMAND bash ${PROJECT_SOURCE_DIR}/examples/demo.sh)
  set_tests_properties(example_demo PROPERTIES ENVIRONMENT
    "HOPCARRY_BIN=$<TARGET_FILE:Hopcarry>;HCMSG_BIN=$<TARGET_FILE:hcmsg>")
  add_test(NAME troubleshooting
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/troubleshooting_check.sh ${PROJECT_SOURCE_DIR})
  add_test(NAME example_control_file
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/example_ctl_check.sh
                   $<TARGET_FILE:Hopcarry> ${PROJECT_SOURCE_DIR}/examples/hopcarry.ctl)
  # cron.txt and binkd.cfg as the package and Debian's binkd have it.
  add_test(NAME example_cron
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/example_cron_check.sh ${PROJECT_SOURCE_DIR})
  # The service's hardening, as systemd measures it, where systemd is there.
  add_test(NAME service_unit
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/service_unit_check.sh
                   ${PROJECT_BINARY_DIR}/packaging/hopcarry.service
                   ${PROJECT_SOURCE_DIR}/packaging/hopcarry.timer)
  set_tests_properties(service_unit PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME after_session_unit
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/service_unit_check.sh
                   ${PROJECT_BINARY_DIR}/packaging/hopcarry-after-session.service
                   ${PROJECT_SOURCE_DIR}/packaging/hopcarry.timer)
  set_tests_properties(after_session_unit PROPERTIES SKIP_RETURN_CODE 77)
  # Three nodes of binkd, crashmail and the forwarder on 127.0.0.1, set up
  # from examples/binkd-crashmail/; skipped where the two are not installed.
  add_test(NAME binkd_crashmail_network
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/peers/binkd_crashmail.sh
                   $<TARGET_FILE:Hopcarry> $<TARGET_FILE:hcmsg> ${PROJECT_SOURCE_DIR})
  set_tests_properties(binkd_crashmail_network PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # Two such nodes whose routes point at each other: the loop stops.
  add_test(NAME binkd_crashmail_route_loop
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/peers/route_loop.sh
                   $<TARGET_FILE:Hopcarry> $<TARGET_FILE:hcmsg> ${PROJECT_SOURCE_DIR})
  set_tests_properties(binkd_crashmail_route_loop PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # Points behind their boss nodes and a node behind a zone gate, and an
  # attach held from crashmail while the forwarder cannot read its file.
  add_test(NAME binkd_crashmail_points_zones
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/peers/points_zones.sh
                   $<TARGET_FILE:Hopcarry> $<TARGET_FILE:hcmsg> ${PROJECT_SOURCE_DIR})
  set_tests_properties(binkd_crashmail_points_zones PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The forwarder against the real crashmail alone (PACKETDIR choices, an
  # attach held from the tosser); skipped where crashmail is not installed.
  add_test(NAME crashmail_export
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/peers/crashmail_export.sh
                   $<TARGET_FILE:Hopcarry> $<TARGET_FILE:hcmsg>)
  set_tests_properties(crashmail_export PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
