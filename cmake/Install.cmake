# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules, desktop integration and man pages. Included last from the top-level
# CMakeLists.txt, when every program and library target exists. The Debian packages (debian/,
# built by scripts/package) split this tree by role.
#
#   cmake --install build/default --prefix P
#     P/bin/               enc_test, ibsim, enc_commission
#     P/lib/enc-test/      libibddi.so.<soversion>, private to the programs (no headers)
#     P/share/doc/<pkg>/   each package's documents: enc-test (README, docs/), ibsim, enc-commission
#     P/share/...          desktop entry, icon, metainfo, man pages, bash completions
#
# The programs find the library through a relative RUNPATH, so an installed tree runs wherever it
# is copied.
include(GNUInstallDirs)

set(ENC_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
set(ENC_PRIVATE_LIBDIR lib/enc-test)
set(ENC_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/enc-test)

# Only what this build configuration builds (a build without the board or the windows installs
# the rest).
set(enc_programs)
foreach(program enc_test ibsim enc_commission)
  if(TARGET ${program})
    list(APPEND enc_programs ${program})
  endif()
endforeach()
if(enc_programs)
  set_target_properties(${enc_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${ENC_PRIVATE_LIBDIR}")
  install(TARGETS ${enc_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET ibddi)
  install(TARGETS ibddi LIBRARY DESTINATION ${ENC_PRIVATE_LIBDIR} NAMELINK_SKIP)
endif()

# Encoder profiles shipped with the tool, when there are any.
file(GLOB enc_profiles CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/profile/profiles/*.toml)
if(enc_profiles)
  install(FILES ${enc_profiles} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/enc-test/profiles)
endif()

# The tool's package holds the whole documentation; the board's and the command-line program's
# packages hold what their own man pages point to.
set(ENC_DOCS ${PROJECT_SOURCE_DIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ENC_DOCDIR})
install(DIRECTORY ${ENC_DOCS}/ DESTINATION ${ENC_DOCDIR}/docs)
if(TARGET ibsim)
  install(FILES ${ENC_DOCS}/board.md ${ENC_DOCS}/encoder-model.md ${ENC_DOCS}/protocol.md ${ENC_DOCS}/capture.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ibsim)
endif()
if(TARGET enc_commission)
  install(FILES ${ENC_DOCS}/commissioning.md ${ENC_DOCS}/mqtt.md ${ENC_DOCS}/capture.md
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/enc-commission)
  install(FILES ${ENC_DOCS}/images/commission-report.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/enc-commission/images)
endif()

if(TARGET enc_test)
  install(FILES ${ENC_DIST_DIR}/enc_test.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${ENC_DIST_DIR}/enc_test.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  install(FILES ${ENC_DIST_DIR}/org.example.enc_test.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
endif()

# Man pages, compressed as Debian ships them. The command-line programs' pages are generated from
# their --help (help2man), with the sections --help does not hold from dist/man/<program>.h2m;
# enc_test's is written by hand. SOURCE_DATE_EPOCH, when set, fixes the date in all of them.
set(ENC_MAN_DIR ${PROJECT_BINARY_DIR}/dist/man)
string(TIMESTAMP ENC_MAN_DATE "%Y-%m-%d" UTC)
set(enc_man_pages)
if(TARGET enc_test)
  configure_file(${ENC_DIST_DIR}/man/enc_test.1.in ${ENC_MAN_DIR}/enc_test.1 @ONLY)
  list(APPEND enc_man_pages ${ENC_MAN_DIR}/enc_test.1)
endif()
find_program(HELP2MAN help2man)
foreach(program ibsim enc_commission)
  if(NOT TARGET ${program})
    continue()
  endif()
  if(NOT HELP2MAN)
    message(STATUS "help2man not found: ${program}(1) is not built")
    continue()
  endif()
  set(include_file ${ENC_DIST_DIR}/man/${program}.h2m)
  set(include_dep)
  if(EXISTS ${include_file})
    set(include_dep ${include_file})
  endif()
  # Every subcommand's own --help, at every level, as a COMMANDS section.
  add_custom_command(OUTPUT ${ENC_MAN_DIR}/${program}-commands.h2m
    COMMAND bash ${ENC_DIST_DIR}/man/commands-h2m.sh $<TARGET_FILE:${program}> ${ENC_MAN_DIR}/${program}-commands.h2m
    DEPENDS ${program} ${ENC_DIST_DIR}/man/commands-h2m.sh
    VERBATIM)
  add_custom_command(OUTPUT ${ENC_MAN_DIR}/${program}.1
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --manual "User Commands"
            --source "enc-test ${PROJECT_VERSION}" --version-string "${PROJECT_VERSION}"
            --include ${ENC_MAN_DIR}/${program}-commands.h2m --opt-include ${include_file}
            --output ${ENC_MAN_DIR}/${program}.1 $<TARGET_FILE:${program}>
    DEPENDS ${program} ${include_dep} ${ENC_MAN_DIR}/${program}-commands.h2m
    COMMENT "Generating the man page ${program}(1)"
    VERBATIM)
  list(APPEND enc_man_pages ${ENC_MAN_DIR}/${program}.1)
endforeach()
set(enc_man_gz)
foreach(page IN LISTS enc_man_pages)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9nkf ${page}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND enc_man_gz ${page}.gz)
endforeach()
if(enc_man_gz)
  add_custom_target(enc_man_pages ALL DEPENDS ${enc_man_gz})
  install(FILES ${enc_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

foreach(program ibsim enc_commission)
  if(TARGET ${program})
    install(FILES ${ENC_DIST_DIR}/completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
  endif()
endforeach()

install(FILES ${ENC_DIST_DIR}/wireshark/enc_capture.lua DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/enc-test/wireshark)
# enc_commission watch as a service (one instance per ring) and an example of its settings.
if(TARGET enc_commission)
  install(FILES ${ENC_DIST_DIR}/systemd/enc-commission-watch@.service DESTINATION lib/systemd/system)
  install(FILES ${ENC_DIST_DIR}/systemd/watch-example.toml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/enc-commission/examples)
endif()

if(ENC_BUILD_TESTS)
  add_subdirectory(dist/tests)
endif()
