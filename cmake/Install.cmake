# Install rules, desktop integration, man pages and the Debian package.
# Included last from the top-level CMakeLists.txt, when every program and library target exists.
#
#   cmake --install build/default --prefix P
#     P/bin/               enc_test, ibsim (and enc_commission when it is built)
#     P/lib/enc-test/      libibddi.so.<soversion>, private to the programs (no headers)
#     P/share/...          documentation, desktop entry, icon, metainfo, man pages, bash completion
#
# The programs find the library through a relative RUNPATH, so an installed tree runs wherever it
# is copied.
include(GNUInstallDirs)

set(ENC_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)
set(ENC_PRIVATE_LIBDIR lib/enc-test)
set(ENC_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/enc-test)

set(enc_programs ibsim)
foreach(program enc_test enc_commission)
  if(TARGET ${program})
    list(APPEND enc_programs ${program})
  endif()
endforeach()

set_target_properties(${enc_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${ENC_PRIVATE_LIBDIR}")
install(TARGETS ${enc_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ibddi LIBRARY DESTINATION ${ENC_PRIVATE_LIBDIR} NAMELINK_SKIP)

# Encoder profiles shipped with the tool, when there are any.
file(GLOB enc_profiles CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/profile/profiles/*.toml)
if(enc_profiles)
  install(FILES ${enc_profiles} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/enc-test/profiles)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ENC_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ENC_DOCDIR}/docs)

if(TARGET enc_test)
  install(FILES ${ENC_DIST_DIR}/enc_test.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${ENC_DIST_DIR}/enc_test.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
  install(FILES ${ENC_DIST_DIR}/org.example.enc_test.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
endif()

if(ENC_BUILD_TESTS)
  add_subdirectory(dist/tests)
endif()
