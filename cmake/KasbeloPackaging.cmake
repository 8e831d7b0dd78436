# SPDX-License-Identifier: MIT
# How Kasbelo is installed, and the packages made from that (scripts/package builds both):
#   Linux    `cmake --install`: the program, its desktop entry, icons, AppStream metadata,
#            manual page and copyright; `cpack` makes the Debian package of the same files
#            (<build>/packages/kasbelo_<version>_amd64.deb).
#   Windows  target `installer`: the per-user NSIS installer
#            (<build>/packages/Kasbelo-<version>-setup.exe), made by makensis from
#            packaging/windows/kasbelo.nsi around Kasbelo.exe and the WebView2 notices.
include_guard(GLOBAL)

# The application identifier (shell/manifest/manifest.h): it names the desktop entry, the
# icon, the AppStream component, the Windows uninstall key and the profile folder.
set(KASBELO_APP_ID dz.kasbelo.store)
set(KASBELO_PACKAGE_MAINTAINER "Kasbelo <desktop@${KASBELO_STORE_HOST}>"
    CACHE STRING "Maintainer of the packages: name <address>")
set(packaging "${PROJECT_SOURCE_DIR}/packaging")
set(generated "${CMAKE_BINARY_DIR}/packaging")

if(WIN32)
  find_program(KASBELO_MAKENSIS makensis)
  if(NOT KASBELO_MAKENSIS)
    message(STATUS "makensis not found: no target `installer` (Debian package nsis)")
    return()
  endif()
  set(KASBELO_RC_ICON "${PROJECT_SOURCE_DIR}/shell/icons/icon.ico")
  list(GET KASBELO_WEBVIEW2_NOTICES 0 KASBELO_NOTICE_LICENSE)
  list(GET KASBELO_WEBVIEW2_NOTICES 1 KASBELO_NOTICE_NOTICE)
  set(setup "${CMAKE_BINARY_DIR}/packages/Kasbelo-${PROJECT_VERSION}-setup.exe")
  # The installer script reads its inputs from here (the program's path is known only at
  # generation time).
  file(GENERATE OUTPUT "${generated}/installer-inputs.nsh" CONTENT
"; Written by cmake/KasbeloPackaging.cmake.
!define VERSION \"${PROJECT_VERSION}\"
!define VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
!define VERSION_MINOR ${PROJECT_VERSION_MINOR}
!define APP_ID \"${KASBELO_APP_ID}\"
!define PROGRAM \"${generated}/Kasbelo.exe\"
!define SHORTCUT_ID \"$<TARGET_FILE:shortcut-id>\"
!define ICON \"${KASBELO_RC_ICON}\"
!define NOTICE_LICENSE \"${KASBELO_NOTICE_LICENSE}\"
!define NOTICE_NOTICE \"${KASBELO_NOTICE_NOTICE}\"
!define OUTFILE \"${setup}\"
")
  # The installed program is stripped; the build's copy keeps its symbols.
  add_custom_command(OUTPUT "${generated}/Kasbelo.exe"
    COMMAND "${CMAKE_STRIP}" -o "${generated}/Kasbelo.exe" "$<TARGET_FILE:kasbelo>"
    DEPENDS kasbelo VERBATIM)
  add_custom_command(OUTPUT "${setup}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packages"
    COMMAND "${KASBELO_MAKENSIS}" -V2 -INPUTCHARSET UTF8
            "-DINPUTS=${generated}/installer-inputs.nsh" "${packaging}/windows/kasbelo.nsi"
    DEPENDS "${generated}/Kasbelo.exe" shortcut-id "${generated}/installer-inputs.nsh"
            "${packaging}/windows/kasbelo.nsi"
            "${packaging}/windows/strings.nsh" "${KASBELO_RC_ICON}"
    COMMENT "Making ${setup}"
    VERBATIM)
  add_custom_target(installer DEPENDS "${setup}")
  return()
endif()

include(GNUInstallDirs)
execute_process(COMMAND date -u -R -d "${KASBELO_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE KASBELO_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
# The window's WM_CLASS, which the desktop entry's StartupWMClass names to tie the window to
# its launcher: the instance is the identifier (the program's g_set_prgname), the class is
# what GTK made of the program's name when it started, "Kasbelo" for /usr/bin/kasbelo (read
# with xprop; the package's check compares the two). Desktops match either.
get_target_property(program kasbelo OUTPUT_NAME)
if(NOT program)
  set(program kasbelo)
endif()
string(SUBSTRING "${program}" 0 1 first)
string(SUBSTRING "${program}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(KASBELO_WM_CLASS "${first}${rest}")

# The AppStream screenshot: the README's, published on the store's site; its size is read from
# the PNG itself.
set(KASBELO_SCREENSHOT "${PROJECT_SOURCE_DIR}/docs/screenshots/loading.png")
set(KASBELO_SCREENSHOT_URL "https://${KASBELO_STORE_HOST}/desktop/screenshots/loading.png"
    CACHE STRING "Where the AppStream metadata's screenshot is published")
file(READ "${KASBELO_SCREENSHOT}" header OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING "${header}" 0 8 width)
string(SUBSTRING "${header}" 8 8 height)
math(EXPR KASBELO_SCREENSHOT_WIDTH "0x${width}")
math(EXPR KASBELO_SCREENSHOT_HEIGHT "0x${height}")

foreach(file ${KASBELO_APP_ID}.desktop ${KASBELO_APP_ID}.metainfo.xml kasbelo.1 copyright
             changelog)
  configure_file("${packaging}/linux/${file}.in" "${generated}/${file}" @ONLY)
endforeach()
# Debian wants the manual page and the changelog compressed, reproducibly (no name or time).
foreach(file kasbelo.1 changelog)
  add_custom_command(OUTPUT "${generated}/${file}.gz"
    COMMAND gzip -9 -n -c "${generated}/${file}" > "${generated}/${file}.gz"
    DEPENDS "${generated}/${file}" VERBATIM)
endforeach()
add_custom_target(kasbelo_package_files ALL
  DEPENDS "${generated}/kasbelo.1.gz" "${generated}/changelog.gz")

install(TARGETS kasbelo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${generated}/${KASBELO_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${generated}/${KASBELO_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(icons "${PROJECT_SOURCE_DIR}/shell/icons")
set(hicolor "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
install(FILES "${icons}/32x32.png" DESTINATION ${hicolor}/32x32/apps RENAME ${KASBELO_APP_ID}.png)
install(FILES "${icons}/128x128.png" DESTINATION ${hicolor}/128x128/apps
        RENAME ${KASBELO_APP_ID}.png)
install(FILES "${icons}/128x128@2x.png" DESTINATION ${hicolor}/256x256/apps
        RENAME ${KASBELO_APP_ID}.png)
install(FILES "${icons}/scalable.svg" DESTINATION ${hicolor}/scalable/apps
        RENAME ${KASBELO_APP_ID}.svg)
install(FILES "${generated}/kasbelo.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${generated}/copyright" "${generated}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kasbelo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kasbelo)
set(CPACK_PACKAGE_VENDOR Kasbelo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${KASBELO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "point of sale and online store for Algerian merchants")
set(CPACK_PACKAGE_DESCRIPTION
"Kasbelo opens the hosted Kasbelo point of sale and online store in a window of
its own. It starts on a small Arabic page carried inside the program, which
checks that the store can be reached and then shows it, or offers a retry and,
after an earlier visit, the copy of the store it saved.")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${KASBELO_STORE_HOST}/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
