# Install rules: the two programs, the udev rule, and what a desktop needs to list, show and start
# the utility. The skins and the two program icons (share/kt57) are installed where skingen makes
# them (tools/CMakeLists.txt).
#
#   bin/kt57, bin/kt57ctl
#   lib/udev/rules.d/70-kt57.rules
#   share/applications/org.kt57project.KT57.desktop
#   share/metainfo/org.kt57project.KT57.metainfo.xml
#   share/icons/hicolor/<N>x<N>/apps/org.kt57project.KT57.png, .../scalable/apps/...svg
#   share/man/man1/kt57.1.gz, kt57ctl.1.gz
#   share/bash-completion/completions/kt57ctl
#   share/doc/kt57/copyright, changelog.gz, examples/71-kt57-group.rules
#   <sysconfdir>/xdg/autostart/org.kt57project.KT57.desktop (/etc for the prefix /usr)
include(GNUInstallDirs)

set(KT57_APP_ID org.kt57project.KT57)
set(kt57_packaging ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS kt57ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kt57_packaging}/70-kt57.rules DESTINATION lib/udev/rules.d)
install(FILES ${kt57_packaging}/completion/kt57ctl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${kt57_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The group rule for users without a local session is an example only, never an active rule.
install(FILES ${kt57_packaging}/examples/71-kt57-group.rules DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Manual pages and the change log, compressed as Debian wants them (no name or time stamp in the
# gzip header, so the same input gives the same bytes).
find_program(KT57_GZIP gzip)
set(kt57_compressed)
foreach(source IN ITEMS docs/man/kt57.1 docs/man/kt57ctl.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  if(KT57_GZIP)
    set(out ${CMAKE_BINARY_DIR}/install/${name}.gz)
    # A manual page's header names the project's version, whatever its source says.
    set(page ${CMAKE_SOURCE_DIR}/${source})
    if(name MATCHES "\\.1$")
      set(page ${CMAKE_BINARY_DIR}/install/${name})
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${source} -DOUT=${page}
                -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/ManPageVersion.cmake
        DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/cmake/ManPageVersion.cmake
        COMMENT "Setting the version of ${name}")
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/install
      COMMAND ${KT57_GZIP} -9nc ${page} > ${out}
      DEPENDS ${page}
      COMMENT "Compressing ${name}")
  else()
    set(out ${CMAKE_SOURCE_DIR}/${source})
  endif()
  list(APPEND kt57_compressed ${out})
  if(name MATCHES "\\.1$")
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()
add_custom_target(kt57_install_docs ALL DEPENDS ${kt57_compressed})

# The completion offers what kt57ctl's own help lists, and settings kt57ctl accepts (bash
# completion is for the Linux build).
if(KT57_BUILD_TESTS AND NOT WIN32)
  find_program(KT57_BASH bash)
  if(KT57_BASH)
    add_test(NAME kt57ctl_bash_completion
             COMMAND ${KT57_BASH} ${CMAKE_SOURCE_DIR}/tests/packaging/completion-test.sh
                     $<TARGET_FILE:kt57ctl> ${kt57_packaging}/completion/kt57ctl)
    # scripts/run's check for a plugged-in mouse, with kt57ctl and emulated device lists.
    add_test(NAME run_script_finds_the_mouse
             COMMAND ${KT57_BASH} ${CMAKE_SOURCE_DIR}/tests/packaging/run-detection-test.sh
                     $<TARGET_FILE:kt57ctl> ${CMAKE_SOURCE_DIR}/scripts/run)
  endif()
endif()

if(NOT TARGET kt57)
  return()
endif()

install(TARGETS kt57 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${kt57_packaging}/${KT57_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kt57_packaging}/${KT57_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# skingen writes the theme icons beside the skins (the kt57_skins target).
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The autostart entry goes where the desktops look for it: /etc/xdg/autostart for the prefix /usr
# (the package), <prefix>/etc/xdg/autostart otherwise. The prefix is the one of the install run,
# which may differ from the configured one (cmake --install --prefix, cpack).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(kt57_autostart_dir /etc/xdg/autostart)
  else()
    set(kt57_autostart_dir \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL DESTINATION \"\${kt57_autostart_dir}\" TYPE FILE
       RENAME ${KT57_APP_ID}.desktop FILES \"${kt57_packaging}/${KT57_APP_ID}-autostart.desktop\")
")
