# What `cmake --install` puts on a node: the two programs with their
# lower-case names beside them, the manual pages and the example files.
# Also the example node's helper tool and the checks of this kit.
include(GNUInstallDirs)

install(TARGETS Hopcarry FixOldHC RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Lower-case names, as Linux users type them: relative symbolic links made in
# the build tree and installed as links (so DESTDIR and CPack staging work).
set(HC_LINK_DIR ${PROJECT_BINARY_DIR}/links)
file(MAKE_DIRECTORY ${HC_LINK_DIR})
foreach(pair "Hopcarry;hopcarry" "FixOldHC;fixoldhc"
             "Hopcarry.1;hopcarry.1" "FixOldHC.1;fixoldhc.1"
             "Hopcarry.Ctl.5;hopcarry.ctl.5")
  list(GET pair 0 target)
  list(GET pair 1 link)
  file(CREATE_LINK ${target} ${HC_LINK_DIR}/${link} SYMBOLIC)
endforeach()
install(FILES ${HC_LINK_DIR}/hopcarry ${HC_LINK_DIR}/fixoldhc
        DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/doc/Hopcarry.1 ${PROJECT_SOURCE_DIR}/doc/FixOldHC.1
              ${HC_LINK_DIR}/hopcarry.1 ${HC_LINK_DIR}/fixoldhc.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/Hopcarry.Ctl.5 ${HC_LINK_DIR}/hopcarry.ctl.5
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

set(HC_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/hopcarry)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${HC_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/hopcarry.ctl
              ${PROJECT_SOURCE_DIR}/examples/cron.txt
        DESTINATION ${HC_DOC_DIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/demo.sh
        DESTINATION ${HC_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/systemd/hopcarry.service
              ${PROJECT_SOURCE_DIR}/examples/systemd/hopcarry.timer
        DESTINATION ${HC_DOC_DIR}/examples/systemd)
install(FILES ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/binkd.cfg
              ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/crashmail.prefs
              ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/Hopcarry.Ctl
        DESTINATION ${HC_DOC_DIR}/examples/binkd-crashmail)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/binkd-crashmail/after-session
        DESTINATION ${HC_DOC_DIR}/examples/binkd-crashmail)

install(TARGETS hcmsg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/hcmsg.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
  add_test(NAME readme_troubleshooting
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/troubleshooting_check.sh ${PROJECT_SOURCE_DIR})
  add_test(NAME example_control_file
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/example_ctl_check.sh
                   $<TARGET_FILE:Hopcarry> ${PROJECT_SOURCE_DIR}/examples/hopcarry.ctl)
endif()
