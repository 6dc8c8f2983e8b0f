# What `cmake --install` puts where. The program looks for its callback
# program, the program that names a traceback's frames and its message
# catalogues in its own folder, for the Subversion
# client library's module in its library folder, and for the user
# guide in the documentation folder fixed at build time (KS_INSTALL_DOCDIR),
# so these destinations and the program's lookups must agree.
set(_ks_desktop_id "${KS_ORGANISATION_PREFIX}.scm-kestrum")

# The guide's folder is compiled in, so a prefix changed only at install time
# would leave the program looking in the wrong place.
install(CODE "
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
        message(FATAL_ERROR \"This build was configured for the prefix ${CMAKE_INSTALL_PREFIX}; \"
                            \"configure it again with -DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX} to install there.\")
    endif()")

install(TARGETS scm-kestrum scm-kestrum-symbols RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET scm-kestrum-git-callback)
    install(TARGETS scm-kestrum-git-callback RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The Subversion client library's side, found from the program's folder.
if(TARGET ks_svn_library)
    install(TARGETS ks_svn_library LIBRARY DESTINATION ${KS_SVN_LIBRARY_INSTALL_DIR})
endif()
# Catalogues made by the build land in build/locale/<language>/LC_MESSAGES.
install(DIRECTORY ${CMAKE_BINARY_DIR}/locale/ DESTINATION ${CMAKE_INSTALL_BINDIR}/locale OPTIONAL
        FILES_MATCHING PATTERN "*.mo")

# The desktop entry carries the name the program registers on Unix.
configure_file(${CMAKE_SOURCE_DIR}/shell/scm-kestrum.desktop.in ${CMAKE_BINARY_DIR}/${_ks_desktop_id}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${_ks_desktop_id}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/shell/ks.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
        RENAME ${_ks_desktop_id}.svg)

install(FILES ${CMAKE_SOURCE_DIR}/doc/scm-kestrum.html DESTINATION ${KS_INSTALL_DOCDIR})
