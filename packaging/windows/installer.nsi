; The Windows installer of QHSY TimeOut, made with NSIS (makensis):
; a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\QHSY-TimeOut, a Start-menu shortcut, an entry in
; Apps & features, and an uninstaller that removes what was installed.
; /S installs (and Uninstall.exe /S removes) without a question.
;
; makensis -DTARGET=x86-unicode|amd64-unicode -DSTAGE=DIR -DOUTFILE=FILE
;          -DVERSION=1.0.0.0 -DICON=stopwatch.ico installer.nsi
; STAGE holds QHSY-TimeOut.exe, README.txt and QHSY-TimeOut.ini.example.

Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "QHSY-TimeOut"
!define PUBLISHER "QHSY TimeOut developers"
!define DESCRIPTION "青禾书苑倒计时管理系统"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "QHSY TimeOut"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ManifestDPIAware true
ShowInstDetails nevershow
ShowUninstDetails nevershow

; The installer's own version information, as Explorer shows it.
VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${DESCRIPTION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\QHSY-TimeOut.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; Every file the installer writes is named here and again in the uninstaller:
; it removes those and nothing else (a QHSY-TimeOut.ini the user put beside
; the program stays, and so does the folder holding it).
Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\QHSY-TimeOut.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\QHSY-TimeOut.ini.example"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\QHSY TimeOut.lnk" "$INSTDIR\QHSY-TimeOut.exe" "" "$INSTDIR\QHSY-TimeOut.exe" 0 \
    SW_SHOWNORMAL "" "${DESCRIPTION}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "QHSY TimeOut (${DESCRIPTION})"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\QHSY-TimeOut.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\QHSY TimeOut.lnk"
  Delete "$INSTDIR\QHSY-TimeOut.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\QHSY-TimeOut.ini.example"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
