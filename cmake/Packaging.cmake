# The Debian package: `cpack -G DEB` in a build folder (tools/package.sh does
# the whole thing). The installation folder of `cmake --install` goes to
# /usr/lib/zelpho unchanged; what a desktop needs around it (links in
# /usr/bin, desktop entry, icon, AppStream metainfo, manual pages, copyright)
# belongs to the component "desktop", which a plain `cmake --install` leaves out.

set(ZELPHO_APP_ID org.zelpho.Zelpho)
set(ZELPHO_HOMEPAGE_URL "https://github.com/zelpho/zelpho" CACHE STRING
    "Project home named in the AppStream metainfo")
set(ZELPHO_SCREENSHOT_URL "${ZELPHO_HOMEPAGE_URL}/raw/main/docs/screenshots" CACHE STRING
    "Where the AppStream metainfo finds the pictures of docs/screenshots")

set(packaging_src ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_out}/bin)

configure_file(${packaging_src}/${ZELPHO_APP_ID}.metainfo.xml.in
    ${packaging_out}/${ZELPHO_APP_ID}.metainfo.xml @ONLY)

# Debian wants the changelog and the manual pages compressed with gzip -9n
# (no name or time stamp, so the package is the same at every build).
find_program(ZELPHO_GZIP gzip REQUIRED)
function(zelpho_gzip_configured source output)
    configure_file(${source} ${packaging_out}/${output} @ONLY)
    execute_process(COMMAND ${ZELPHO_GZIP} -9nf ${packaging_out}/${output}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${output} failed")
    endif()
endfunction()
zelpho_gzip_configured(${packaging_src}/changelog.in changelog)
zelpho_gzip_configured(${packaging_src}/zelpho.1 zelpho.1)
zelpho_gzip_configured(${packaging_src}/zelpho-installer.1 zelpho-installer.1)

# The commands users type, as links into the installation folder; the
# programs find their own folder through the link.
foreach(program zelpho zelpho-installer)
    file(CREATE_LINK ../lib/zelpho/${program} ${packaging_out}/bin/${program} SYMBOLIC)
endforeach()

set(desktop_install COMPONENT desktop EXCLUDE_FROM_ALL)
install(PROGRAMS ${packaging_out}/bin/zelpho ${packaging_out}/bin/zelpho-installer
    DESTINATION bin ${desktop_install})
install(FILES ${packaging_src}/${ZELPHO_APP_ID}.desktop
    DESTINATION share/applications ${desktop_install})
install(FILES ${packaging_src}/${ZELPHO_APP_ID}.svg
    DESTINATION share/icons/hicolor/scalable/apps ${desktop_install})
install(FILES ${packaging_out}/${ZELPHO_APP_ID}.metainfo.xml
    DESTINATION share/metainfo ${desktop_install})
install(FILES ${packaging_out}/zelpho.1.gz ${packaging_out}/zelpho-installer.1.gz
    DESTINATION share/man/man1 ${desktop_install})
install(FILES ${packaging_src}/copyright ${packaging_out}/changelog.gz
    DESTINATION share/doc/zelpho ${desktop_install})

# The desktop's search: GNOME Shell's search provider, KRunner's runner and
# the D-Bus activation file that starts `zelpho --search-provider` when either
# first asks. The activation file names the program by its full path, written
# at install time for the prefix it is installed into (/usr in the package).
if(UNIX AND NOT APPLE)
    install(FILES ${packaging_src}/${ZELPHO_APP_ID}.search-provider.ini
        DESTINATION share/gnome-shell/search-providers ${desktop_install})
    install(FILES ${packaging_src}/${ZELPHO_APP_ID}.krunner.desktop
        DESTINATION share/krunner/dbusplugins RENAME ${ZELPHO_APP_ID}.desktop ${desktop_install})
    # cpack installs this component with the prefix "/" into a folder that
    # stands for the package's root and ends in the package's own prefix.
    install(CODE "
        set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
        if(\"\$ENV{DESTDIR}\" MATCHES \"/_CPack_Packages/[^/]+/[^/]+/[^/]+(/.*)$\")
            set(prefix \"\${CMAKE_MATCH_1}/\${CMAKE_INSTALL_PREFIX}\")
        endif()
        string(REGEX REPLACE \"/+\" \"/\" prefix \"\${prefix}\")
        string(REGEX REPLACE \"(.)/$\" \"\\\\1\" prefix \"\${prefix}\")
        set(service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/dbus-1/services\")
        file(MAKE_DIRECTORY \"\${service}\")
        file(WRITE \"\${service}/${ZELPHO_APP_ID}.SearchProvider.service\"
            \"[D-BUS Service]\\nName=${ZELPHO_APP_ID}.SearchProvider\\nExec=\${prefix}/bin/zelpho --search-provider\\n\")
        message(STATUS \"Installing: \${service}/${ZELPHO_APP_ID}.SearchProvider.service\")"
        ${desktop_install})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelpho)
set(CPACK_PACKAGE_VENDOR "The Zelpho developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "click-to-dial client for an Orbel telephone server")
set(CPACK_PACKAGE_DESCRIPTION
    "Zelpho dials, answers and hangs up by sending one line of text to the office's\n\
Orbel telephone server. Numbers can be typed, put on the clipboard or opened\n\
as tel:, callto: and sip: links; the office's dialling rules are applied\n\
before they are sent. Settings an administrator leaves beside the program are\n\
every user's starting point; each user keeps settings of their own.")
set(CPACK_PACKAGE_CONTACT "Zelpho developers <zelpho@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZELPHO_HOMEPAGE_URL})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the libraries the programs really link (dpkg-shlibdeps), plus
# the Qt platform plugins the windows cannot open without.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The service commands put their text on the clipboard with one of these.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xclip | wl-clipboard | xsel, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_src}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Each part lands where it belongs: the installation folder as a whole in
# /usr/lib/zelpho, the desktop files below /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/usr/lib/zelpho"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};desktop;/usr")
include(CPack)
