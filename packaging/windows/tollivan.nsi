; The Windows installer of Tollivan, built by makensis from cmake/windows/installer.cmake:
;   makensis -DVERSION=1.0.14 -DSTAGE=<dir> -DSOURCE=<repository> -DOUTFILE=<setup.exe> tollivan.nsi
; STAGE holds the signed, stripped tollivan.exe; SIGN, when defined, is the command that signs
; the uninstaller as makensis writes it.
;
; It installs for the user who runs it, without administrator rights or a UAC prompt, into
; %LOCALAPPDATA%\Programs\Tollivan: so an update installs silently from the running program's
; own rights. Switches: /S silent, /D=<dir> another directory (last, unquoted); /VERYSILENT is
; taken as /S too. The program registers its own start at login; the uninstaller removes that
; value with the rest.

; A 64-bit installer, as the program is: it runs where tollivan.exe runs (and under Debian's
; wine64, which has no 32-bit side).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define NAME "Tollivan"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tollivan"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "NarveliTollivan"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tollivan"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${NAME} installer"
VIAddVersionKey /LANG=0 "CompanyName" "Tollivan Team"
VIAddVersionKey /LANG=0 "LegalCopyright" "Tollivan Team"

!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"'
!endif

!define MUI_ICON "${SOURCE}\assets\icon\tollivan.ico"
!define MUI_UNICON "${SOURCE}\assets\icon\tollivan.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tollivan.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ; The switches of the silent update the program starts.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  IfErrors +2 0
  SetSilent silent
FunctionEnd

Section "Tollivan"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; A running tollivan.exe keeps its file: the update waits for it to end first.
  File "${STAGE}\tollivan.exe"
  File "${SOURCE}\src\provision\setup_narveli_infra.ps1"
  File "${SOURCE}\assets\icon\tollivan.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Tollivan.lnk" "$INSTDIR\tollivan.exe" "" "$INSTDIR\tollivan.ico"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tollivan Team"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tollivan.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tollivan.lnk"
  Delete "$INSTDIR\tollivan.exe"
  Delete "$INSTDIR\setup_narveli_infra.ps1"
  Delete "$INSTDIR\tollivan.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
SectionEnd
