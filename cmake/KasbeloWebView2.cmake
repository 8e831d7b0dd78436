# SPDX-License-Identifier: MIT
# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), fetched once into the build tree
# with the machine's dotnet when a Windows build is configured; never part of the sources.
#   kasbelo::webview2_sdk          headers (WebView2.h), with the EventToken.h spelling shim, and
#                                  KASBELO_WEBVIEW2_TARGET_VERSION, the browser version they were made for
#   KASBELO_WEBVIEW2_LOADER_DLL    the x64 WebView2Loader.dll, carried inside Kasbelo.exe
#   KASBELO_WEBVIEW2_NOTICES       the SDK's LICENSE.txt and NOTICE.txt, shipped beside it
include_guard(GLOBAL)

set(KASBELO_WEBVIEW2_VERSION 1.0.4314.35)
set(kasbelo_webview2_root "${CMAKE_BINARY_DIR}/third_party/webview2")
set(kasbelo_webview2_dir "${kasbelo_webview2_root}/packages/microsoft.web.webview2/${KASBELO_WEBVIEW2_VERSION}")

if(NOT EXISTS "${kasbelo_webview2_dir}/build/native/include/WebView2.h")
  find_program(KASBELO_DOTNET dotnet REQUIRED)
  # A throw-away project whose only item downloads the one package, at the pinned version.
  set(project_dir "${kasbelo_webview2_root}/fetch")
  file(WRITE "${project_dir}/fetch.csproj"
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${KASBELO_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
  message(STATUS "Fetching the WebView2 SDK ${KASBELO_WEBVIEW2_VERSION} (dotnet restore)")
  execute_process(
    COMMAND "${KASBELO_DOTNET}" restore "${project_dir}/fetch.csproj"
            --packages "${kasbelo_webview2_root}/packages" --no-http-cache
    WORKING_DIRECTORY "${project_dir}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${kasbelo_webview2_dir}/build/native/include/WebView2.h")
    message(FATAL_ERROR "Could not fetch the WebView2 SDK (dotnet restore: ${rc}):\n${out}")
  endif()
endif()

add_library(kasbelo_webview2_sdk INTERFACE)
add_library(kasbelo::webview2_sdk ALIAS kasbelo_webview2_sdk)
target_include_directories(kasbelo_webview2_sdk SYSTEM INTERFACE
  "${kasbelo_webview2_dir}/build/native/include" "${CMAKE_CURRENT_LIST_DIR}/webview2")
# The SDK's headers carry MSVC pragmas that GCC does not know.
target_compile_options(kasbelo_webview2_sdk INTERFACE -Wno-unknown-pragmas)
target_link_libraries(kasbelo_webview2_sdk INTERFACE ole32 uuid)
set(KASBELO_WEBVIEW2_INCLUDE_DIR "${kasbelo_webview2_dir}/build/native/include")
# The browser version this SDK was made for (KASBELO_WEBVIEW2_TARGET_VERSION, a wide string),
# read once from its headers: the program asks the runtime for at least this one.
file(STRINGS "${KASBELO_WEBVIEW2_INCLUDE_DIR}/WebView2EnvironmentOptions.h" kasbelo_target_line
  REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "L\"[0-9.]+\"" kasbelo_target_version "${kasbelo_target_line}")
if(NOT kasbelo_target_version)
  message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK's headers")
endif()
target_compile_definitions(kasbelo_webview2_sdk INTERFACE
  KASBELO_WEBVIEW2_TARGET_VERSION=${kasbelo_target_version})
set(KASBELO_WEBVIEW2_LOADER_DLL "${kasbelo_webview2_dir}/build/native/x64/WebView2Loader.dll")
set(KASBELO_WEBVIEW2_NOTICES "${kasbelo_webview2_dir}/LICENSE.txt" "${kasbelo_webview2_dir}/NOTICE.txt")
