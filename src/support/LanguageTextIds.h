#pragma once

// The language-table indices the program reads texts by. An index means the same text in every
// table (LanguageTable<Language>.cpp); the English text is given where the name leaves it open.
// Only indices the program uses are named.

namespace kt57 {

// ---- the table itself ----------------------------------------------------------------------
inline constexpr int kLanguageEntryChineseName = 0;  // the language's name in Chinese (not shown)
inline constexpr int kLanguageEntryOwnName = 1;      // the name in its own script (menu caption)
inline constexpr int kLanguageEntryFirstFont = 3;
inline constexpr int kLanguageEntrySecondFont = 4;

// ---- the tray menu -------------------------------------------------------------------------
inline constexpr int kTextTrayConfiguration = 5;
inline constexpr int kTextTrayExit = 6;

// ---- the button-assignment menu: submenus and the functions a button can take ---------------
// A function's index is also its function number on the mouse.
inline constexpr int kTextMenuAssignMacro = 7;
inline constexpr int kTextMenuMultimedia = 8;
inline constexpr int kTextMenuDpiSwitch = 9;
inline constexpr int kTextMenuReportRate = 10;
inline constexpr int kTextMenuBasicCommands = 11;
inline constexpr int kTextMenuWindows = 12;
inline constexpr int kTextMenuLeftClick = 13;
inline constexpr int kTextMenuRightClick = 14;
inline constexpr int kTextMenuMiddleClick = 15;
inline constexpr int kTextMenuDoubleClick = 16;
inline constexpr int kTextMenuKeyboardKeys = 17;  // also a title of the macro window
inline constexpr int kTextMenuMouseClick = 18;    // also a title of the macro window
inline constexpr int kTextMenuComboKey = 19;      // also a title of the macro window
inline constexpr int kTextMenuBrowserBackward = 20;
inline constexpr int kTextMenuBrowserForward = 21;
inline constexpr int kTextMenuOpenPlayer = 22;
inline constexpr int kTextMenuPreviousTrack = 23;
inline constexpr int kTextMenuNextTrack = 24;
inline constexpr int kTextMenuPlayPause = 25;
inline constexpr int kTextMenuStop = 26;
inline constexpr int kTextMenuMute = 27;
inline constexpr int kTextMenuVolumeUp = 28;
inline constexpr int kTextMenuVolumeDown = 29;
inline constexpr int kTextMenuDpiCycle = 30;
inline constexpr int kTextMenuDpiUp = 31;
inline constexpr int kTextMenuDpiDown = 32;
inline constexpr int kTextMenuReportRateCycle = 33;
inline constexpr int kTextMenuReportRateUp = 34;
inline constexpr int kTextMenuReportRateDown = 35;
inline constexpr int kTextMenuCopy = 36;
inline constexpr int kTextMenuCut = 37;
inline constexpr int kTextMenuNew = 38;
inline constexpr int kTextMenuOpen = 39;
inline constexpr int kTextMenuPaste = 40;
inline constexpr int kTextMenuPrint = 41;
inline constexpr int kTextMenuRedo = 42;
inline constexpr int kTextMenuSave = 43;
inline constexpr int kTextMenuSelectAll = 44;
inline constexpr int kTextMenuUndo = 45;
inline constexpr int kTextMenuMyComputer = 46;
inline constexpr int kTextMenuWebHome = 47;
inline constexpr int kTextMenuCloseWindow = 48;
inline constexpr int kTextMenuFind = 49;
inline constexpr int kTextMenuMaximise = 50;
inline constexpr int kTextMenuMinimise = 51;
inline constexpr int kTextMenuShowDesktop = 52;
inline constexpr int kTextMenuRun = 53;
inline constexpr int kTextMenuMacroManager = 54;  // also a title of the macro window
inline constexpr int kTextMenuSelectMacro = 55;   // also a title of the macro window
inline constexpr int kTextMenuFn = 56;            // "FN", also on a button that holds it
inline constexpr int kTextMenuTiltLeft = 57;
inline constexpr int kTextMenuTiltRight = 58;
inline constexpr int kTextMenuScrollUp = 59;
inline constexpr int kTextMenuScrollDown = 60;
inline constexpr int kTextMenuFireButton = 61;
inline constexpr int kTextMenuWindowsKey = 62;
inline constexpr int kTextMenuCalculator = 63;
inline constexpr int kTextMenuEmail = 64;
inline constexpr int kTextMenuWebFavourites = 65;
inline constexpr int kTextMenuWebForward = 66;
inline constexpr int kTextMenuWebBack = 67;
inline constexpr int kTextMenuWebStop = 68;
inline constexpr int kTextMenuWebRefresh = 69;
inline constexpr int kTextMenuWebSearch = 70;
inline constexpr int kTextMenuOpenDriver = 71;
inline constexpr int kTextMenuProfile = 72;
inline constexpr int kTextMenuProfileCycle = 73;
inline constexpr int kTextMenuProfileUp = 74;
inline constexpr int kTextMenuProfileDown = 75;
inline constexpr int kTextMenuLaunchProgram = 76;  // also the launch dialog's title
inline constexpr int kTextMenuButtonOff = 77;

// ---- buttons, pages and their captions -----------------------------------------------------
inline constexpr int kTextOk = 80;
inline constexpr int kTextApply = 81;
inline constexpr int kTextCancel = 82;
inline constexpr int kTextSave = 83;
inline constexpr int kTextReset = 84;
inline constexpr int kTextProfile = 86;  // "PROFILE", followed by the profile's number
inline constexpr int kTextPerformance = 87;
inline constexpr int kTextBacklight = 88;
inline constexpr int kTextAssignment = 89;
inline constexpr int kTextDefault = 90;
inline constexpr int kTextSlow = 98;
inline constexpr int kTextFast = 99;
inline constexpr int kTextMenuAssignString = 101;  // a menu item, and the text dialog's title
inline constexpr int kTextLbClick = 102;  // "LB Click": the buttons a fire button can click
inline constexpr int kTextRbClick = 103;
inline constexpr int kTextMbClick = 104;
inline constexpr int kTextBasicColour = 109;
inline constexpr int kTextBacklightEffect = 110;
inline constexpr int kTextBrightness = 111;
inline constexpr int kTextDim = 112;
inline constexpr int kTextBright = 113;
inline constexpr int kTextSpeed = 114;
inline constexpr int kTextPreview = 115;
inline constexpr int kTextKeySetting = 116;

// ---- lighting effect names (more at 248, 249, 286, 287) -----------------------------------
inline constexpr int kTextEffectLightTrails = 125;
inline constexpr int kTextEffectAllLight = 127;
inline constexpr int kTextEffectBreathe = 128;
inline constexpr int kTextEffectColourfulCycle = 129;
inline constexpr int kTextCustomise = 133;  // "Customize": the colour chooser's free-colour mode

// ---- message boxes -------------------------------------------------------------------------
inline constexpr int kTextWarningTitle = 136;  // "Warning!", a box's title when it has none
inline constexpr int kTextResetQuestion = 138;
inline constexpr int kTextResetAdvice = 139;  // "We recommend saving before resetting …"
inline constexpr int kTextSelectMacroBeforeRecording = 140;
inline constexpr int kTextDeleteMacroQuestion = 141;

// ---- the macro window ----------------------------------------------------------------------
inline constexpr int kTextRecordBefore = 142;
inline constexpr int kTextRecordAfter = 143;
inline constexpr int kTextInsertDelay = 144;
inline constexpr int kTextEditDelay = 146;    // the step list's menu
inline constexpr int kTextDeleteSteps = 147;  // the step list's menu: "Delete"
inline constexpr int kTextAssignMacro = 158;
inline constexpr int kTextKeyCombination = 159;
inline constexpr int kTextRecordDelay = 160;
inline constexpr int kTextWithoutDelay = 161;
inline constexpr int kTextDelay = 162;
inline constexpr int kTextRepeat = 163;
inline constexpr int kTextRepeatUntilPress = 164;
inline constexpr int kTextRepeatUntilRelease = 165;

// ---- import and export (the main window's buttons, the profile manager's hints) ------------
inline constexpr int kTextImport = 166;
inline constexpr int kTextExport = 167;

// ---- the launch, text, fire-button and key dialogs -----------------------------------------
inline constexpr int kTextEnterProgram = 169;  // "Enter or select program"
inline constexpr int kTextEnterString = 170;   // "Please enter the string"
inline constexpr int kTextButton = 171;
inline constexpr int kTextFireSpeed = 172;
inline constexpr int kTextFireFrequency = 173;
inline constexpr int kTextFireSpeedRange = 174;  // "Speed (values range from 1 to 255 …)"
inline constexpr int kTextFireCountRange = 175;  // "Number (value range 0 to 255 …)"
inline constexpr int kTextSingleKey = 177;
inline constexpr int kTextSetupRequired = 178;  // "This feature requires the software …"
inline constexpr int kTextDeleteContentQuestion = 180;
inline constexpr int kTextNone = 181;
inline constexpr int kTextLightingSync = 182;

// ---- the macro window's captions -----------------------------------------------------------
inline constexpr int kTextInsert = 183;
inline constexpr int kTextPlaybackOption = 184;
inline constexpr int kTextMacroSelect = 185;
inline constexpr int kTextDelayTime = 186;
inline constexpr int kTextRecordMode = 187;
inline constexpr int kTextStepNumber = 188;  // the step list's columns: "NO.", "DEVICE", …
inline constexpr int kTextStepDevice = 189;
inline constexpr int kTextStepAction = 190;
inline constexpr int kTextStepKey = 191;
inline constexpr int kTextSelectMacroFromList = 193;
inline constexpr int kTextStart = 194;
inline constexpr int kTextStop = 195;
inline constexpr int kTextInsertDelayBefore = 196;
inline constexpr int kTextInsertDelayAfter = 197;

// ---- the profile manager and the colour dialog ---------------------------------------------
inline constexpr int kTextProfileManagement = 198;
inline constexpr int kTextProfileList = 199;
inline constexpr int kTextProfileItem = 200;
inline constexpr int kTextProfileName = 201;
inline constexpr int kTextProgramPath = 202;
inline constexpr int kTextColourControl = 203;
inline constexpr int kTextPlayTime = 204;       // "TIME"
inline constexpr int kTextPlayFrequency = 205;  // "FREQUENCY"
inline constexpr int kTextSeconds = 206;
inline constexpr int kTextTimes = 207;
inline constexpr int kTextDirection = 208;

// ---- firmware and software updates ---------------------------------------------------------
inline constexpr int kTextUpdate = 209;  // "UPDATE": a main-window button, the update title
inline constexpr int kTextDataDownload = 210;
inline constexpr int kTextLocalPath = 212;
inline constexpr int kTextClose = 213;
inline constexpr int kTextCheckOnlineUpdates = 214;
inline constexpr int kTextUpdateButton = 216;  // "UPDATE" on the update window's list
inline constexpr int kTextDownload = 217;
inline constexpr int kTextInstallQuestion = 219;
inline constexpr int kTextFirmwareFileError = 220;
inline constexpr int kTextConfirmUpdate = 221;
inline constexpr int kTextDeviceInitial = 222;
inline constexpr int kTextDeviceInitialFailed = 223;
inline constexpr int kTextDataWriting = 224;
inline constexpr int kTextDataWriteFailed = 225;
inline constexpr int kTextDataVerifying = 226;
inline constexpr int kTextDataVerifyFailed = 227;
inline constexpr int kTextDeviceReboot = 228;
inline constexpr int kTextDeviceRestartFailed = 229;
inline constexpr int kTextUpdateSuccessful = 230;
inline constexpr int kTextDownloading = 233;
inline constexpr int kTextDownloadFailed = 234;

// ---- the main window and its pages ---------------------------------------------------------
inline constexpr int kTextKeepOneClick = 240;  // "AT LEAST ONE BUTTON MUST BE "CLICK""
inline constexpr int kTextDpi = 241;
inline constexpr int kTextDoubleClickSpeed = 243;
inline constexpr int kTextCursorSpeed = 244;
inline constexpr int kTextMouseAcceleration = 245;
inline constexpr int kTextEffectDpi = 248;
inline constexpr int kTextEffectDpiBreathe = 249;
inline constexpr int kTextReportRate = 250;
inline constexpr int kTextVersionUpdate = 253;
inline constexpr int kTextUpdateWarning = 264;  // "When updating, do not power off …"
inline constexpr int kTextFirmwareNotSupported = 265;
inline constexpr int kTextHardwareError = 284;
inline constexpr int kTextEffectMarquee = 286;
inline constexpr int kTextEffectStreamer = 287;
inline constexpr int kTextDeviceComboKey = 289;

// ---- the status line and the unsaved-changes question --------------------------------------
inline constexpr int kTextSaved = 290;
inline constexpr int kTextWriteFailed = 291;
inline constexpr int kTextImported = 292;
inline constexpr int kTextImportFailed = 293;
inline constexpr int kTextExported = 294;
inline constexpr int kTextExportFailed = 295;
inline constexpr int kTextFactoryRestored = 296;
inline constexpr int kTextUnsavedTitle = 297;
inline constexpr int kTextUnsavedMessage = 298;
inline constexpr int kTextUnsavedChoices = 299;
inline constexpr int kTextDiscard = 300;

// ---- hints of the elements that show only an icon ------------------------------------------
inline constexpr int kHintPreviousDevice = 301;
inline constexpr int kHintNextDevice = 302;
inline constexpr int kHintMinimise = 303;
inline constexpr int kHintClose = 304;
inline constexpr int kHintHelp = 305;
inline constexpr int kHintWebsite = 306;
inline constexpr int kHintLedPreview = 307;
inline constexpr int kHintNewMacro = 308;
inline constexpr int kHintDeleteMacro = 309;
inline constexpr int kHintCopyMacro = 310;
inline constexpr int kHintExportMacro = 311;
inline constexpr int kHintImportMacro = 312;
inline constexpr int kHintDeleteStep = 313;
inline constexpr int kHintDeleteAllSteps = 314;
inline constexpr int kHintInsertStep = 315;
inline constexpr int kHintStepUp = 316;
inline constexpr int kHintStepDown = 317;
inline constexpr int kHintRecordStart = 318;
inline constexpr int kHintRecordStop = 319;
inline constexpr int kHintRecordDelays = 320;
inline constexpr int kHintAddUserColour = 321;
inline constexpr int kHintDirectionLeft = 322;
inline constexpr int kHintDirectionRight = 323;
inline constexpr int kHintBrowse = 324;

// ---- the tray menu's "Start with the desktop" ------------------------------------------------
inline constexpr int kLanguageEntryAutostart = 325;

// ---- setting files that could not be written -----------------
inline constexpr int kTextSettingNotSaved = 326;  // language, user colours, lighting data
inline constexpr int kTextMacrosNotSaved = 327;   // the macro library

// ---- a profile changed by another program while it has edits here -------------------------
inline constexpr int kTextChangedElsewhere = 328;
inline constexpr int kTextChangedElsewhereChoices = 329;
inline constexpr int kTextKeepMine = 330;
inline constexpr int kTextTakeTheirs = 331;
// A profile file kept aside as damaged (%s: its name, then the name it was kept as), and one that
// cannot be read (%s: its name).
inline constexpr int kTextProfileFileDamaged = 332;
inline constexpr int kTextProfileFileUnreadable = 333;

// ---- the lighting synchronisation dialog's LED mode captions ---------------------------------
inline constexpr int kTextLedMode = 334;
inline constexpr int kTextLedRgbMode = 335;
inline constexpr int kTextLedSingleMode = 336;
// ---- the profile manager's program path caption (the programs of this system have no ".EXE")
inline constexpr int kTextProgramPathHere = 337;
// ---- why the current DPI stage cannot be switched off ----------------------------------------
inline constexpr int kHintCurrentStageStaysOn = 338;
// ---- the double-click time beside its slider (%d: milliseconds) ------------------------------
inline constexpr int kTextMilliseconds = 339;
// ---- no mouse found: the notice box and the tray's balloon ---------------------------------
inline constexpr int kTextNoMouseTitle = 340;
inline constexpr int kTextNoMouseMessage = 341;
inline constexpr int kTextNoMouseAccess = 342;      // where a rule gives the user access (udev)
inline constexpr int kTextNoMouseTryWithout = 343;  // elsewhere

}  // namespace kt57
