// Command, pane, status-bar, dialog and control identifiers of the environment. The numbers are
// fixed: other code, stored layouts and the ribbon's command surface compare against them.
#pragma once

// Resources of the main frame.
constexpr int IDR_MAINFRAME = 128;       // frame, accelerator table, icon
constexpr int IDR_RIBBON = 307;          // the ribbon's command surface

// Docking panes (the pane id is also the command that shows or hides it).
constexpr int ID_VIEW_PROJFILE = 132;       // 项目管理
constexpr int ID_VIEW_CLASSVIEW = 133;      // QUV库
constexpr int ID_VIEW_PROPERTIESWND = 136;  // 属性
constexpr int ID_VIEW_OUTPUTWND = 149;      // 输出框
constexpr int ID_VIEW_DECFUNWNDS = 161;     // 功能描述
constexpr int ID_VIEW_STATUS_BAR = 59393;   // the status bar itself

// Status-bar elements.
constexpr int ID_STATUSBAR_PANE1 = 120;     // status text
constexpr int ID_STATUSBAR_PANE2 = 121;     // caret position; a click is the go-to-line command
constexpr int ID_STATUSBAR_FILESIZE = 159;
constexpr int ID_STATUSBAR_PROGRESS = 160;  // added and removed on demand
constexpr int ID_STATUSBAR_LINK = 162;      // web-site link; a click is command 162

constexpr int ID_WINDOW_MANAGER = 131;      // windows dialog

// Visual styles.
constexpr int ID_VIEW_APPLOOK_WIN_2000 = 205;
constexpr int ID_VIEW_APPLOOK_OFF_XP = 206;
constexpr int ID_VIEW_APPLOOK_WIN_XP = 207;
constexpr int ID_VIEW_APPLOOK_OFF_2003 = 208;
constexpr int ID_VIEW_APPLOOK_VS_2005 = 209;
constexpr int ID_VIEW_APPLOOK_VS_2008 = 210;
constexpr int ID_VIEW_APPLOOK_OFF_2007_BLUE = 215;
constexpr int ID_VIEW_APPLOOK_OFF_2007_BLACK = 216;
constexpr int ID_VIEW_APPLOOK_OFF_2007_SILVER = 217;
constexpr int ID_VIEW_APPLOOK_OFF_2007_AQUA = 218;
constexpr int ID_VIEW_APPLOOK_WINDOWS_7 = 219;
constexpr int ID_VIEW_APPLOOK_FIRST = 205;
constexpr int ID_VIEW_APPLOOK_LAST = 219;
constexpr int ID_VIEW_APPLOOK_DEFAULT = ID_VIEW_APPLOOK_OFF_2007_BLUE;

// Application commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_CLOSE = 57602;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_PRINT_DIRECT = 57608;
constexpr int ID_APP_ABOUT = 57664;         // empty handler
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;

// Editing (handled by the editor views).
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_FIND = 57636;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_SELECT_ALL = 57642;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_EDIT_REDO = 57644;
constexpr int ID_EDIT_DELETE = 32793;
constexpr int ID_EDIT_ADDCOMMENT = 32791;
constexpr int ID_EDIT_REMOVECOMMENT = 32792;
constexpr int ID_EDIT_FINDREFERENCES = 32870;
constexpr int ID_EDIT_GOTODEFINITION = 32874;
constexpr int ID_QD_TYPESETTING = 32773;
constexpr int ID_EDIT_TOGGLEFOLDALL = 32774;
constexpr int ID_EDIT_GOBACK = 32845;
constexpr int ID_EDIT_GOFORWARD = 32822;

// Debugging.
constexpr int ID_QD_DEBUGRUN = 32957;
constexpr int ID_QD_DEBUGSTOP = 32958;
constexpr int ID_QD_DEBUGPRO = 32959;       // step over
constexpr int ID_QD_DEBUGSTEP = 32960;      // step into
constexpr int ID_QD_NEW_DEL_BP = 32961;
constexpr int ID_QD_DELETEALLBP = 32962;
constexpr int ID_QD_DEBUGMODE = 33023;

// Building.
constexpr int ID_QD_COMPILE = 32953;
constexpr int ID_QD_BUILD = 32954;
constexpr int ID_QD_CLEAR = 32955;
constexpr int ID_QD_OPENBUILD = 32956;
constexpr int ID_QD_APP_SETUP = 33021;

// Memory tools (not available yet).
constexpr int IDC_BTN_MEMSEARCH = 33065;
constexpr int IDC_BTN_MEMCHANGE = 33066;
constexpr int IDC_BTN_MEMVIEW = 33067;

// Tools.
constexpr int ID_ASSISTANT = 32800;
constexpr int ID_BTN_INSTALLQDAPK = 32825;
constexpr int ID_RESETADBSERVER = 32860;
constexpr int ID_QD_OPENSTARTVIEW = 32966;
constexpr int ID_BTN_PLUGIN = 33068;
constexpr int ID_BTN_USERLOGIN = 32967;
constexpr int ID_QD_PICKORA = 32964;
constexpr int ID_QD_COMVIEWER = 32965;
constexpr int ID_QD_UIEDITOR = 33055;
constexpr int ID_QD_SAVEPROJECT = 32813;

// Device connections.
constexpr int ID_DEVICES_MANAGE = 32784;
constexpr int ID_WIFI_MANAGER = 32857;
constexpr int ID_BTN_DISCONNECT = 32814;
constexpr int ID_BTN_GETAPPINFO = 32920;

// Backups, options, help.
constexpr int ID_QD_REAL_BAK = 33025;
constexpr int ID_QD_BAKMANAGER = 33022;
constexpr int ID_BUTTON_QDSETTING = 32854;
constexpr int ID_BTN_BBY = 33005;
constexpr int ID_BTN_ABOUT = 33054;

// Commands that exist and do nothing.
constexpr int ID_QD_UNUSED_32821 = 32821;
constexpr int ID_QD_UNUSED_33004 = 33004;
constexpr int ID_QD_UNUSED_33033 = 33033;

// Recent projects of the file menu (four entries).
constexpr int ID_FILE_MRU_FILE1 = 57616;
constexpr int ID_FILE_MRU_LAST = 57620;

// Output pane lists.
constexpr int ID_OUTPUT_VAR_COPYVALUE = 32968;
constexpr int ID_OUTPUT_VAR_COPYROW = 32969;
constexpr int ID_OUTPUT_VAR_HEX = 32970;
constexpr int ID_OUTPUT_COPY = 32971;
constexpr int ID_OUTPUT_SAVE = 32972;
constexpr int ID_OUTPUT_CLEAR = 32973;
constexpr int ID_FIND_JUMP = 32999;
constexpr int ID_FIND_COPY = 33000;
constexpr int ID_FIND_CLEAR = 33001;
constexpr int ID_LOGCAT_START = 33061;
constexpr int ID_LOGCAT_STOP = 33062;
constexpr int ID_LOGCAT_CLEAR = 33063;

// Project pane.
constexpr int ID_PROJECT_NEWSCRIPT = 32978;
constexpr int ID_PROJECT_ADDSCRIPT = 32979;
constexpr int ID_PROJECT_OPENSOURCEDIR = 32981;
constexpr int ID_PROJECT_REFRESH = 32982;
constexpr int ID_PROJECT_PROPERTIES = 32983;
constexpr int ID_PROJECT_OPENSCRIPT = 32989;
constexpr int ID_PROJECT_DELETESCRIPT = 32990;
constexpr int ID_PROJECT_RENAMESCRIPT = 32991;
constexpr int ID_PROJECT_INSERTRESOURCE = 33019;
constexpr int ID_PROJECT_OPENRESOURCEDIR = 33020;
constexpr int ID_PROJECT_OPENRESOURCE = 33023;   // the resource menu's; the frame's 33023 is another command
constexpr int ID_PROJECT_DELETERESOURCE = 32819;
constexpr int ID_PROJECT_RENAMERESOURCE = 32820;
constexpr int ID_PROJECT_FILEPROPERTIES = 33028;
constexpr int ID_PROJECT_OPENPLUGINDIR = 33072;
constexpr int ID_PROJECT_OPENPLUGINWINDOW = 33073;

// Properties pane tool bar.
constexpr int ID_EXPAND_ALL = 32925;
constexpr int ID_SORTPROPERTIES = 32926;
constexpr int ID_PROPERTIES1 = 32927;
constexpr int ID_PROPERTIES2 = 32928;

// Dialogs and their controls.
constexpr int IDD_PROGRESS = 376;
constexpr int IDC_PROGRESS_BAR = 1173;
constexpr int IDD_WARNTIPS = 501;
constexpr int IDC_WARNTIPS_TEXT = 1192;
constexpr int IDC_ABOUT_LINK = 1244;
