; The Windows installer, built by scripts/package.sh:
;   makensis -DVERSION=1.2.0 -DSTAGE=<folder of the files> -DOUTFILE=<installer.exe>
;
; Run by a normal user (or by an administrator without elevation), it installs
; for that user alone: into %LOCALAPPDATA%\Programs\Vaultquill, with its
; uninstall entry under HKCU. Run elevated, it installs for all users: into
; %ProgramFiles%\Vaultquill, the entry under HKLM (64-bit view). No
; administrator rights are asked for; /D=<folder> chooses another folder.
; Either way it registers the engine with the browsers by running its -i, which
; writes per user or for all users by the same test of the token; a failed -i
; undoes the install and fails it (exit status 2, also with /S). For all
; users, nothing is put into or run from the install folder before it has
; passed the check an elevated -i makes of the engine's folder: the folder
; and each one on its way are made (with their own access-control list)
; where missing and checked by "vaultquillctl check-folder", run from the
; installer's own temporary folder; a folder that fails is refused (exit
; status 2) with nothing written into it.
;
; Each run of the installer or the uninstaller writes what it did, and why it
; refused or failed, to %TEMP%\vaultquill-engine-setup.log (made anew each
; run); when not silent, a refusal also shows a message box.
;
; The uninstaller runs the engine's -u in the mode of the install it belongs
; to, then removes the files listed below, its own entry, and the install
; folder and the folders above it that the install created, once empty.
; Silent: /S. Run as "uninstall.exe /S _?=<install folder>" from a copy
; elsewhere, it waits and gives its exit status to the caller.

Unicode true
; 64-bit: a 32-bit installer would see the 32-bit registry view and folders.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | STAGE | OUTFILE
  !error "makensis -DVERSION=... -DSTAGE=... -DOUTFILE=... (scripts/package.sh)"
!endif

!define PRODUCT "Vaultquill engine"
!define PUBLISHER "Vaultquill developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VaultquillEngine"
!define ENGINE "vaultquill-engine.exe"
!define CTL "vaultquillctl.exe"
!define LOG "vaultquill-engine-setup.log"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; -DSIGN_EXE=<program> (scripts/package.sh, for a signed release): the
; program signs the uninstaller that makensis writes into the installer, then
; the installer itself; a failure fails the build.
!ifdef SIGN_EXE
  !uninstfinalize '"${SIGN_EXE}" "%1"' = 0
  !finalize '"${SIGN_EXE}" "%1"' = 0
!endif
ShowInstDetails show
ShowUninstDetails show
Page instfiles
UninstPage instfiles

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "Copyright (c) 2026 ${PUBLISHER}. MIT License."

; Every file the install puts into its folder, besides uninstall.exe: the
; uninstaller removes these and nothing else.
!macro FOR_EACH_FILE CMD
  !insertmacro ${CMD} "${ENGINE}"
  !insertmacro ${CMD} "vaultquillctl.exe"
  !insertmacro ${CMD} "README.txt"
  !insertmacro ${CMD} "protocol.txt"
!macroend
!macro INSTALL_FILE NAME
  File "${STAGE}/${NAME}"
!macroend
!macro REMOVE_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

; The keys above the browsers' keys and above the uninstall entry, deepest
; first: those missing before the install are made by it (or by the engine's
; -i) and are removed by the uninstaller once they hold nothing. The list,
; the macro FOR_EACH_KEY, is written by the build from the browser table
; (engine_keys.cc); KEYS names that file.
!include "${KEYS}"
!macro DECLARE_KEY N KEY
  Var MadeKey${N}
!macroend
!insertmacro FOR_EACH_KEY DECLARE_KEY
; Before anything is written: 1 when the key is missing.
!macro FIND_KEY N KEY
  ClearErrors
  EnumRegKey $0 SHCTX "${KEY}" 0
  ${If} ${Errors}
    StrCpy $MadeKey${N} 1
  ${Else}
    StrCpy $MadeKey${N} 0
  ${EndIf}
!macroend
!macro SAVE_KEY N KEY
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "MadeKey${N}" $MadeKey${N}
!macroend
!macro LOAD_KEY N KEY
  ReadRegDWORD $MadeKey${N} SHCTX "${UNINSTALL_KEY}" "MadeKey${N}"
!macroend
; Only a key with neither subkeys nor values.
!macro REMOVE_KEY N KEY
  ${If} $MadeKey${N} = 1
    DeleteRegKey /ifnosubkeys /ifnovalues SHCTX "${KEY}"
  ${EndIf}
!macroend

Var AllUsers      ; 1: for all users (HKLM, Program Files); 0: this user
Var MadeFolder    ; the outermost folder the install created
Var LogFile       ; this run's log (a file handle), "" when it could not be made

; This run's log, $TEMP\${LOG}, made anew: what stands at its name is removed
; first (a link as itself, never what it names), and the new file is made
; only where nothing stands, so it is never written through a link that
; another program of the user's put there.
!macro LOG_FUNCTIONS PREFIX
Function ${PREFIX}OpenLog
  Push $0
  StrCpy $LogFile ""
  Delete "$TEMP\${LOG}"
  ; GENERIC_WRITE, others may read, CREATE_NEW, the name itself opened
  ; (FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL).
  System::Call 'kernel32::CreateFileW(w "$TEMP\${LOG}", i 0x40000000, i 1, p 0, i 1, i 0x00200080, p 0) p .r0'
  ${If} $0 P<> -1
    StrCpy $LogFile $0
    FileWriteUTF16LE /BOM $LogFile ""
  ${EndIf}
  Pop $0
FunctionEnd

; One line (the top of the stack) to the log and to the details.
Function ${PREFIX}LogLine
  Exch $0
  DetailPrint "$0"
  ${If} $LogFile != ""
    FileWriteUTF16LE $LogFile "$0$\r$\n"
  ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro LOG_FUNCTIONS ""
!insertmacro LOG_FUNCTIONS "un."
!macro LOG TEXT
  Push "${TEXT}"
  Call LogLine
!macroend
!macro UN_LOG TEXT
  Push "${TEXT}"
  Call un.LogLine
!macroend

; $0 = 1 when this process runs with an administrator's full rights (the
; token is elevated), the same test the engine makes for its -i and -u; 0 for
; a normal user and for the limited token of an administrator.
!macro ELEVATED_FUNCTION PREFIX
Function ${PREFIX}IsElevated
  Push $1
  Push $2
  StrCpy $0 0
  System::Call 'kernel32::GetCurrentProcess() p .r1'
  System::Call 'advapi32::OpenProcessToken(p r1, i 8, *p .r2) i .r1'  ; TOKEN_QUERY
  ${If} $1 <> 0
    ; TokenElevation (20): one DWORD, non-zero when elevated.
    System::Call 'advapi32::GetTokenInformation(p r2, i 20, *i .r0, i 4, *i) i .r1'
    ${If} $1 = 0
      StrCpy $0 0
    ${ElseIf} $0 <> 0
      StrCpy $0 1
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro ELEVATED_FUNCTION ""
!insertmacro ELEVATED_FUNCTION "un."

; Both registry views would do for these keys; the 64-bit one is named
; because the engine writes the browsers' keys there.
Function .onInit
  SetRegView 64
  Call OpenLog
  Call IsElevated
  StrCpy $AllUsers $0
  ${If} $AllUsers = 1
    SetShellVarContext all
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\Vaultquill"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Vaultquill"
    ${EndIf}
  ${EndIf}
  ${If} $AllUsers = 1
    !insertmacro LOG "${PRODUCT} ${VERSION}: installing for all users in $INSTDIR"
  ${Else}
    !insertmacro LOG "${PRODUCT} ${VERSION}: installing for this user in $INSTDIR"
  ${EndIf}
FunctionEnd

; Undoes a failed install: the registration the engine may have begun, the
; files, the entry and the folders made.
Function Undo
  SetOutPath "$TEMP"  ; out of the folder to remove
  nsExec::ExecToLog '"$INSTDIR\${ENGINE}" -u'
  Pop $0
  !insertmacro FOR_EACH_FILE REMOVE_FILE
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  !insertmacro FOR_EACH_KEY REMOVE_KEY
  StrCpy $1 $INSTDIR
  Call RemoveMadeFolders
FunctionEnd

; Removes $1 and each folder above it up to $MadeFolder, each only when
; empty; none when the install made no folder.
!macro REMOVE_MADE_FOLDERS PREFIX
Function ${PREFIX}RemoveMadeFolders
  ${If} $MadeFolder == ""
    Return
  ${EndIf}
  ${Do}
    RMDir $1
    ${If} $1 == $MadeFolder
      ${Break}
    ${EndIf}
    ${GetParent} $1 $1
  ${LoopUntil} $1 == ""
FunctionEnd
!macroend
!insertmacro REMOVE_MADE_FOLDERS ""
!insertmacro REMOVE_MADE_FOLDERS "un."

Section "Install"
  ; A reinstall keeps what the first install recorded as made by it.
  ClearErrors
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} ${Errors}
    !insertmacro FOR_EACH_KEY FIND_KEY
  ${Else}
    !insertmacro FOR_EACH_KEY LOAD_KEY
  ${EndIf}
  ReadRegStr $MadeFolder SHCTX "${UNINSTALL_KEY}" "MadeFolder"
  ${If} $MadeFolder == ""
    StrCpy $1 $INSTDIR
    ${Do}
      ${If} ${FileExists} "$1\*.*"
        ${Break}
      ${EndIf}
      StrCpy $MadeFolder $1
      ${GetParent} $1 $1
    ${LoopUntil} $1 == ""
  ${EndIf}

  ; For all users, the folder the engine is run from must be one that no
  ; other user can add to or change, nor any folder or link on its way:
  ; vaultquillctl (from the installer's own temporary folder, where NSIS
  ; keeps its plug-ins) makes what is missing of it and checks all of it,
  ; before anything is written there or run from there.
  ${If} $AllUsers = 1
    InitPluginsDir
    File "/oname=$PLUGINSDIR\${CTL}" "${STAGE}/${CTL}"
    nsExec::ExecToStack '"$PLUGINSDIR\${CTL}" check-folder --create "$INSTDIR"'
    Pop $0
    Pop $2
    Delete "$PLUGINSDIR\${CTL}"
    ${Do}  ; its message without the line end
      StrCpy $3 $2 1 -1
      ${If} $3 == "$\n"
      ${OrIf} $3 == "$\r"
        StrCpy $2 $2 -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
    ${If} $0 != 0
      StrCpy $1 $INSTDIR
      Call RemoveMadeFolders
      !insertmacro LOG "Refusing the install folder $INSTDIR (check-folder exit status $0): $2"
      !insertmacro LOG "Nothing is installed: choose a folder that only administrators can change (the default is $PROGRAMFILES64\Vaultquill)."
      MessageBox MB_OK|MB_ICONSTOP "Refusing the install folder $INSTDIR: other users could change it, or a folder on its way, and so the program that every user's browser starts.$\r$\n$\r$\n$2$\r$\nNothing is installed." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  !insertmacro FOR_EACH_FILE INSTALL_FILE
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "MadeFolder" "$MadeFolder"
  !insertmacro FOR_EACH_KEY SAVE_KEY
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  DetailPrint "Registering with the browsers: ${ENGINE} -i"
  nsExec::ExecToLog '"$INSTDIR\${ENGINE}" -i'
  Pop $0
  ${If} $0 != 0
    !insertmacro LOG "${ENGINE} -i failed (exit status $0): nothing is installed."
    Call Undo
    MessageBox MB_OK|MB_ICONSTOP "${ENGINE} -i failed (exit status $0): the engine could not be registered with the browsers, and nothing is installed. The details above say why." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  !insertmacro LOG "Installed, and registered with the browsers."
SectionEnd

Function un.onInit
  SetRegView 64
  Call un.OpenLog
  Call un.IsElevated
  ; The install this uninstaller belongs to is the one whose entry names its
  ; folder; without an entry, the token decides, as it did for the install.
  StrCpy $AllUsers $0
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 == $INSTDIR
    StrCpy $AllUsers 1
  ${ElseIf} $2 == $INSTDIR
    StrCpy $AllUsers 0
  ${EndIf}
  ; The engine's -u removes the registration of the mode its token gives:
  ; it must be the install's.
  ${If} $AllUsers = 1
  ${AndIf} $0 = 0
    !insertmacro UN_LOG "Refusing to uninstall: ${PRODUCT} is installed for all users in $INSTDIR, and this uninstaller runs without administrator rights. Nothing is removed."
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is installed for all users in $INSTDIR: run its uninstaller as an administrator." /SD IDOK
    SetErrorLevel 2
    Quit
  ${ElseIf} $AllUsers = 0
  ${AndIf} $0 = 1
    !insertmacro UN_LOG "Refusing to uninstall: ${PRODUCT} is installed for one user in $INSTDIR, and this uninstaller runs with administrator rights (it would remove the registration for all users). Nothing is removed."
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is installed for one user in $INSTDIR: run its uninstaller as that user, without administrator rights." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${If} $AllUsers = 1
    SetShellVarContext all
    !insertmacro UN_LOG "${PRODUCT}: uninstalling for all users from $INSTDIR"
  ${Else}
    SetShellVarContext current
    !insertmacro UN_LOG "${PRODUCT}: uninstalling for this user from $INSTDIR"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegStr $MadeFolder SHCTX "${UNINSTALL_KEY}" "MadeFolder"
  !insertmacro FOR_EACH_KEY LOAD_KEY
  ${If} ${FileExists} "$INSTDIR\${ENGINE}"
    DetailPrint "Removing the browsers' registration: ${ENGINE} -u"
    nsExec::ExecToLog '"$INSTDIR\${ENGINE}" -u'
    Pop $0
    ${If} $0 != 0
      !insertmacro UN_LOG "${ENGINE} -u failed (exit status $0): nothing is removed."
      MessageBox MB_OK|MB_ICONSTOP "${ENGINE} -u failed (exit status $0): the browsers' registration could not be removed, so ${PRODUCT} stays installed. The details above say why." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${Else}
    DetailPrint "$INSTDIR\${ENGINE} is missing: no registration removed."
  ${EndIf}
  !insertmacro FOR_EACH_FILE REMOVE_FILE
  Delete "$INSTDIR\uninstall.exe"
  StrCpy $1 $INSTDIR
  Call un.RemoveMadeFolders
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  !insertmacro FOR_EACH_KEY REMOVE_KEY
  !insertmacro UN_LOG "Uninstalled."
SectionEnd
