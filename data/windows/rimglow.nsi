; The Windows installer, built on Linux with NSIS:
;   makensis -DEXE=<rimglow.exe> -DVERSION=<x.y.z> -DSOURCE=<source folder> -DOUT=<setup.exe> rimglow.nsi
; It installs the program into Program Files with a Start-menu entry and an uninstaller.
; "/S" runs it, and the uninstaller, without any page (silent mode); "/D=<folder>", last on
; the command line, installs elsewhere.
Unicode true
; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files and registry.
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "VELDRIX Rimglow"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Rimglow"

Name "${PRODUCT}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Rimglow"
; A folder chosen at an earlier install is offered again.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "CompanyName" "Rimglow developers"
VIAddVersionKey /LANG=1031 "LegalCopyright" "2026 Rimglow developers, MIT License"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"
LicenseData "${SOURCE}\LICENSE"

Section "Install"
    SetRegView 64
    ; The Start-menu entry is for every user of the computer, like the program folder.
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "/oname=rimglow.exe" "${EXE}"
    File "/oname=LICENSE.txt" "${SOURCE}\LICENSE"
    File "/oname=README.md" "${SOURCE}\README.md"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\rimglow.exe" "" "$INSTDIR\rimglow.exe" 0

    ; Listed under the system's installed programs, with a quiet uninstall for tools.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\rimglow.exe",0'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Rimglow developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there. The user's stored setup
; (HKEY_CURRENT_USER\Software\Orvanta\VELDRIX\Rimglow) stays: it belongs to the user, and a
; later install finds it again.
Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\rimglow.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
