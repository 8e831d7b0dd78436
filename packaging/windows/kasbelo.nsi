; SPDX-License-Identifier: MIT
; Kasbelo's per-user Windows installer (NSIS 3, makensis). cmake/KasbeloPackaging.cmake
; runs it with -DINPUTS=<build>/packaging/installer-inputs.nsh, which defines VERSION,
; VERSION_MAJOR, VERSION_MINOR, APP_ID, PROGRAM (the stripped Kasbelo.exe), ICON,
; NOTICE_LICENSE, NOTICE_NOTICE (the WebView2 SDK's notices), SHORTCUT_ID (the build's
; shortcut-id.exe, packaging/windows/shortcut_id) and OUTFILE.
;
; No administrator rights: everything goes under the user's own folders and HKCU.
;   %LOCALAPPDATA%\Programs\Kasbelo   Kasbelo.exe, the notices, uninstall.exe
;   Start menu (and, unless declined, desktop) shortcut "Kasbelo"
;   HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<APP_ID>   "Apps & features"
; The web view's profile, %LOCALAPPDATA%\<APP_ID>, belongs to the merchant (the saved copy of
; the store, permissions): the uninstaller removes it only when asked to, never when silent.

; A 64-bit installer: these machines run no 32-bit programs.
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "${INPUTS}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "Kasbelo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The single-instance window every copy of Kasbelo keeps (README: settings fixed at build
; time), and the class of its top-level windows.
!define INSTANCE_CLASS "${APP_ID}-sic"
!define INSTANCE_TITLE "${APP_ID}-siw"
!define WINDOW_CLASS "kasbelo.window"
; The WebView2 Runtime's client key (Evergreen), as Microsoft documents for detecting it.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kasbelo.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "$(RemoveDataExplained)"
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The system's language chooses; English for every language but Arabic (right to left).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Arabic"
!include "strings.nsh"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
!macro VERSION_KEYS lang
  VIAddVersionKey /LANG=${lang} "ProductName" "${PRODUCT}"
  VIAddVersionKey /LANG=${lang} "CompanyName" "${PRODUCT}"
  VIAddVersionKey /LANG=${lang} "FileDescription" "${PRODUCT} ${VERSION} setup"
  VIAddVersionKey /LANG=${lang} "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=${lang} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${lang} "LegalCopyright" "${PRODUCT}"
!macroend
!insertmacro VERSION_KEYS ${LANG_ENGLISH}
!insertmacro VERSION_KEYS ${LANG_ARABIC}

; Closes a running Kasbelo before its files are replaced or removed: asks first (a silent run
; closes it at once), then asks each of its windows to close and waits for the copy to end.
; Gives up when the merchant cancels, or when it is still running after 15 s in a silent run
; (status 4, nothing changed): a copy can stay, for one at its missing-runtime dialog has no
; window of its class yet.
!macro CLOSE_RUNNING un
Function ${un}CloseRunningKasbelo
  ${Do}
    FindWindow $0 "${INSTANCE_CLASS}" "${INSTANCE_TITLE}"
    ${If} $0 = 0
      Return
    ${EndIf}
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(KasbeloRunning)" /SD IDOK IDOK close
    SetErrorLevel 4
    Quit
    close:
    StrCpy $1 0
    ${Do}
      FindWindow $2 "${WINDOW_CLASS}" ""
      ${If} $2 <> 0
        SendMessage $2 ${WM_CLOSE} 0 0 /TIMEOUT=2000
      ${EndIf}
      FindWindow $0 "${INSTANCE_CLASS}" "${INSTANCE_TITLE}"
      ${If} $0 = 0
        Return
      ${EndIf}
      Sleep 250
      IntOp $1 $1 + 1
    ${LoopUntil} $1 >= 60
    ${If} ${Silent}
      SetErrorLevel 4
      Quit
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; Sets $0 to the installed WebView2 Runtime's version, or "" when there is none: the client
; key's `pv` in the machine's 64-bit and 32-bit registry views, then the user's.
Function FindWebView2
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    SetRegView 32
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
    SetRegView 64
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

; Gives the shortcut $R0 the AppUserModelID that Kasbelo.exe sets for itself at start, so that
; the pinned shortcut and the running window are one taskbar button. NSIS has no instruction for
; a shortcut's properties; shortcut-id.exe writes it into the file.
Function GiveShortcutAppId
  ${IfNot} ${FileExists} "$PLUGINSDIR\shortcut-id.exe"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\shortcut-id.exe" "${SHORTCUT_ID}"
  ${EndIf}
  ExecWait '"$PLUGINSDIR\shortcut-id.exe" "$R0" "${APP_ID}"' $0
  ${If} $0 != 0
    DetailPrint "shortcut-id: $R0 keeps no taskbar id ($0)"
  ${EndIf}
FunctionEnd

Section "!$(SectionProgram)" SectionProgram
  SectionIn RO
  Call CloseRunningKasbelo
  SetOutPath "$INSTDIR"
  File "/oname=Kasbelo.exe" "${PROGRAM}"
  File "/oname=WebView2-LICENSE.txt" "${NOTICE_LICENSE}"
  File "/oname=WebView2-NOTICE.txt" "${NOTICE_NOTICE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcuts point at the program itself, so the pinned shortcut and the running window
  ; are one application to the taskbar.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Kasbelo.exe" "" "$INSTDIR\Kasbelo.exe" 0
  StrCpy $R0 "$SMPROGRAMS\${PRODUCT}.lnk"
  Call GiveShortcutAppId
  ; The desktop section below makes it again unless declined this time.
  Delete "$DESKTOP\${PRODUCT}.lnk"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kasbelo.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SectionDesktop)" SectionDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\Kasbelo.exe" "" "$INSTDIR\Kasbelo.exe" 0
  StrCpy $R0 "$DESKTOP\${PRODUCT}.lnk"
  Call GiveShortcutAppId
SectionEnd

; Kasbelo cannot start without the WebView2 Runtime, and this installer cannot carry it.
Section "-WebView2"
  Call FindWebView2
  ${If} $0 == ""
    DetailPrint "$(WebView2MissingShort)"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2Missing)" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    done:
  ${EndIf}
SectionEnd

Section "!un.$(SectionProgram)" UnSectionProgram
  SectionIn RO
  Call un.CloseRunningKasbelo
  Delete "$INSTDIR\Kasbelo.exe"
  Delete "$INSTDIR\WebView2-LICENSE.txt"
  Delete "$INSTDIR\WebView2-NOTICE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the merchant put there stay.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked, so a silent uninstall never removes it.
Section /o "un.$(SectionRemoveData)" UnSectionRemoveData
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
SectionEnd
