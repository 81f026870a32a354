; The Windows installer, built on Linux with NSIS:
;   makensis -DEXE=<rimglow.exe> -DMONITOR=<rimglow-monitor.exe> -DVERSION=<x.y.z>
;            -DSOURCE=<source folder> -DOUT=<setup.exe> -DICON=<rimglow.ico>
;            -DPICTURE=<installer.bmp> -DGUIDE=<Anleitung.html> rimglow.nsi
; It installs the program and rimglow-monitor (a stand-in lighting server in a console, for
; trying it without lamps) into Program Files with a Start-menu entry each and an uninstaller, in
; German with the Modern UI. "/S" runs it, and the uninstaller, without any page (silent
; mode); "/D=<folder>", last on the command line, installs elsewhere.
Unicode true
; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files and registry.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "VELDRIX Rimglow"
!define MONITOR_LINK "Rimglow-Monitor (ohne Lampen ausprobieren)"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Rimglow"
; The program's setup window, by its window class; closing it stores the user's setup.
!define WINDOW_CLASS "Trimglowform"
!define SYNCHRONIZE 0x00100000

Name "${PRODUCT}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\Rimglow"
; A folder chosen at an earlier install is offered again.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
; The line above the buttons names the product, not the installer's maker.
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "CompanyName" "Rimglow developers"
VIAddVersionKey /LANG=1031 "LegalCopyright" "2026 Rimglow developers, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURE}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${PICTURE}"
!define MUI_ABORTWARNING

; The MIT licence asks for no acceptance: the welcome page names it, and it is installed as
; LICENSE.txt, instead of a page that asks the user to agree.
!define MUI_WELCOMEPAGE_TEXT "Dieser Assistent installiert $(^NameDA) ${VERSION} auf Ihrem \
    Computer.$\r$\n$\r$\nRimglow steht unter der MIT-Lizenz; sie liegt als LICENSE.txt im \
    Programmordner.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\rimglow.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\Anleitung.html"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Anleitung anzeigen"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

; Asks a running Rimglow to close, as its close button does (it stores the setup and ends),
; and waits for it; a program that stays (a box about its setup that waits for the user)
; ends the installer or uninstaller with a message, before any file is touched.
!macro CLOSE_RUNNING_PROGRAM un
Function ${un}closeRunningProgram
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 == 0
        Return
    ${EndIf}
    DetailPrint "$(^NameDA) läuft noch und wird beendet."
    ; The process, to wait for its end: its files are free only then.
    System::Call "user32::GetWindowThreadProcessId(p r0, *i .r2)"
    System::Call "kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r2) p .r3"
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    StrCpy $1 0
    ${Do}
        Sleep 200
        IntOp $1 $1 + 1
        FindWindow $0 "${WINDOW_CLASS}"
        ${If} $0 == 0
        ${OrIf} $1 >= 50
            ${ExitDo}
        ${EndIf}
    ${Loop}
    ${If} $3 <> 0
        ; 0: the process has ended (WAIT_OBJECT_0).
        System::Call "kernel32::WaitForSingleObject(p r3, i 10000) i .r4"
        System::Call "kernel32::CloseHandle(p r3)"
        ${If} $4 <> 0
            StrCpy $0 1
        ${EndIf}
    ${EndIf}
    ${If} $0 == 0
        Return
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "$(^NameDA) läuft noch und ließ sich nicht beenden. \
        Bitte schließen Sie das Fenster „Rimglow-Setup“ und starten Sie dies danach \
        erneut." /SD IDOK
    SetErrorLevel 2
    Quit
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_PROGRAM ""
!insertmacro CLOSE_RUNNING_PROGRAM "un."

Section "Install"
    SetRegView 64
    ; The Start-menu entry is for every user of the computer, like the program folder.
    SetShellVarContext all
    Call closeRunningProgram
    SetOutPath "$INSTDIR"
    File "/oname=rimglow.exe" "${EXE}"
    File "/oname=rimglow-monitor.exe" "${MONITOR}"
    File "/oname=LICENSE.txt" "${SOURCE}\LICENSE"
    File "/oname=Anleitung.html" "${GUIDE}"
    SetOutPath "$INSTDIR\docs"
    File "${SOURCE}\docs\*.png"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\rimglow.exe" "" "$INSTDIR\rimglow.exe" 0
    ; The monitor in a console that stays open when it ends: its message about a port that is
    ; taken stays readable, and "rimglow-monitor --port N" can be typed there (the program
    ; folder is the current one).
    CreateShortcut "$SMPROGRAMS\${MONITOR_LINK}.lnk" "$SYSDIR\cmd.exe" \
        '/k ""$INSTDIR\rimglow-monitor.exe""' "$INSTDIR\rimglow.exe" 0 SW_SHOWNORMAL "" \
        "Zeigt, was Rimglow sendet, ohne Lampen"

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
    ; The size the list shows, in KiB: what lies in the program folder now.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Removes what the installer put there. The user's stored setup
; (HKEY_CURRENT_USER\Software\Orvanta\VELDRIX\Rimglow) stays: it belongs to the user, and a
; later install finds it again.
Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Call un.closeRunningProgram
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${MONITOR_LINK}.lnk"
    Delete "$INSTDIR\rimglow.exe"
    Delete "$INSTDIR\rimglow-monitor.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Anleitung.html"
    Delete "$INSTDIR\docs\*.png"
    RMDir "$INSTDIR\docs"
    ; Left by earlier versions.
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
