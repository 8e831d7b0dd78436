# SPDX-License-Identifier: MIT
# kasbelo_add_windows_resources(<target> [WEBVIEW2_LOADER])
# Compiles Kasbelo's resources (icon group 32512, version resource from the project's
# version, side-by-side manifest) into a Windows target; with WEBVIEW2_LOADER also the
# SDK's WebView2Loader.dll, which the program writes out and loads at start-up.
include_guard(GLOBAL)

function(kasbelo_add_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WEBVIEW2_LOADER" "" "")
  set(KASBELO_RC_ICON "${PROJECT_SOURCE_DIR}/shell/icons/icon.ico")
  set(KASBELO_RC_MANIFEST "${PROJECT_SOURCE_DIR}/shell/windows/kasbelo.manifest")
  set(KASBELO_RC_PRODUCT "Kasbelo")
  set(out "${CMAKE_BINARY_DIR}/shell/windows")
  configure_file("${PROJECT_SOURCE_DIR}/shell/windows/kasbelo.rc.in" "${out}/kasbelo.rc" @ONLY)
  target_sources(${target} PRIVATE "${out}/kasbelo.rc")
  # windres reads these files itself; the build must know to rerun it when they change.
  set_source_files_properties("${out}/kasbelo.rc" PROPERTIES
    OBJECT_DEPENDS "${KASBELO_RC_ICON};${KASBELO_RC_MANIFEST}")
  if(arg_WEBVIEW2_LOADER)
    configure_file("${PROJECT_SOURCE_DIR}/shell/windows/webview2_loader.rc.in"
                   "${out}/webview2_loader.rc" @ONLY)
    target_sources(${target} PRIVATE "${out}/webview2_loader.rc")
    set_source_files_properties("${out}/webview2_loader.rc" PROPERTIES
      OBJECT_DEPENDS "${KASBELO_WEBVIEW2_LOADER_DLL}")
  endif()
endfunction()
