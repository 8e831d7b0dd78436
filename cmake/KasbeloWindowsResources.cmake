# SPDX-License-Identifier: MIT
# kasbelo_add_windows_resources(<target> [WEBVIEW2_LOADER] [LOADER_DLL <path>])
# Compiles Kasbelo's resources (icon group 32512, version resource from the project's
# version, side-by-side manifest) into a Windows target; with WEBVIEW2_LOADER also the
# SDK's WebView2Loader.dll, which the program writes out and loads at start-up, or the
# DLL at LOADER_DLL in its place (a test build's engine).
include_guard(GLOBAL)

function(kasbelo_add_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WEBVIEW2_LOADER" "LOADER_DLL" "")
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
    if(arg_LOADER_DLL)
      set(KASBELO_WEBVIEW2_LOADER_DLL "${arg_LOADER_DLL}")
    endif()
    set(rc "${out}/${target}_webview2_loader.rc")
    configure_file("${PROJECT_SOURCE_DIR}/shell/windows/webview2_loader.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${KASBELO_WEBVIEW2_LOADER_DLL}")
  endif()
endfunction()
