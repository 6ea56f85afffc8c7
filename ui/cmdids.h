/* Command ids: every menu item, key table row, balloon entry and dispatch case names its
   command by one of these. Plain #defines, since the resource script (res/qk.rc) includes
   this header too. A panel's own commands join here as the panel lands, with a row in the
   shell's command table (app/cmdtable.cpp). */
#ifndef QK_CMDIDS_H
#define QK_CMDIDS_H

/* The command-line panel's own command (its Enter key). */
#define CM_ExecuteCommand 10004

/* The code panel's commands (its key table, views/codecmd.cpp). The moves of the cursor and
   the page (10014 to 10022, 10025, 10026) keep their ids in the other panels' tables too. */
#define CM_Assemble 10006
#define CM_SetBreakpoint 10007
#define CM_CommentLine 10008
#define CM_CopyCode 10009
#define CM_Erase 10010
#define CM_Follow 10011
#define CM_GotoAddress 10012
#define CM_GotoEip 10013
#define CM_LineDown 10014
#define CM_LineUp 10015
#define CM_NewOrigin 10016
#define CM_PageDown 10017
#define CM_PageEnd 10018
#define CM_PageHome 10019
#define CM_PageLeft 10020
#define CM_PageRight 10021
#define CM_PageUp 10022
#define CM_GotoPrevious 10023
#define CM_RunToCursor 10024
#define CM_ScrollDown 10025
#define CM_ScrollUp 10026
#define CM_SearchCode 10027
#define CM_SearchDown 10028
#define CM_SearchUp 10029
#define CM_SectionDown 10030
#define CM_SectionUp 10031
#define CM_ViewCodes 10032

/* The data panel's commands (views/data), 10039 to 10061. */
#define CM_DataAlign 10039
#define CM_DataByteDown 10040
#define CM_DataByteUp 10041
#define CM_DataComment 10042
#define CM_DataCopy 10043
#define CM_DataFill 10044
#define CM_DataFollow 10045
#define CM_DataGoto 10046
#define CM_DataStack 10047
#define CM_DataGuard 10048
#define CM_DataInsert 10049
#define CM_DataOrigin 10050
#define CM_DataPageDown 10051
#define CM_DataPageLeft 10052
#define CM_DataPageRight 10053
#define CM_DataPageUp 10054
#define CM_DataScrollDown 10055
#define CM_DataScrollUp 10056
#define CM_DataSearch 10057
#define CM_DataSearchDown 10058
#define CM_DataSearchUp 10059
#define CM_DataSectionDown 10060
#define CM_DataSectionUp 10061

/* The CPU panel's commands (views/cpu). */
#define CM_CpuHome 10121
#define CM_CpuLineDown 10122
#define CM_CpuLineUp 10123
#define CM_CpuPageDown 10124
#define CM_CpuPageLeft 10125
#define CM_CpuPageRight 10126
#define CM_CpuPageUp 10127
#define CM_CpuZoom 10128
#define CM_CpuMmx 10156

/* The cover page's commands (its buttons, its key table and its context menu). */
#define CM_CoverDelete 10035
#define CM_CoverOpen 10036
#define CM_CoverReopen 10037
#define CM_CoverSwitch 10038

/* The shell's commands, 10062 to 10100. */
#define CM_FIRST_SHELL 10062
#define CM_Animation 10062
#define CM_FocusCode 10063
#define CM_FocusData 10064
#define CM_FocusLog 10065
#define CM_FocusCpu 10066
#define CM_FocusSource 10067
#define CM_FocusWatch 10068
#define CM_Guards 10069
#define CM_KeyList 10070
#define CM_Site 10071
#define CM_HelpIndex 10072
#define CM_PluginInterface 10073
#define CM_Layout 10074
#define CM_OpenExecutable 10075
#define CM_Options 10076
#define CM_RunStop 10077
#define CM_Quit 10079
#define CM_Restart 10080
#define CM_Return 10081
#define CM_JustInTime 10082
#define CM_StepBack 10083
#define CM_StepInto 10084
#define CM_StepOver 10085
#define CM_SwapPanels 10086
#define CM_Console 10087
#define CM_Close 10089
#define CM_Breakpoints 10090
#define CM_Comments 10091
#define CM_Modules 10092
#define CM_PluginCommands 10093
#define CM_Processes 10094
#define CM_Symbols 10095
#define CM_Threads 10096
#define CM_Windows 10097
#define CM_AddWatch 10098
#define CM_ZoomPanel 10099
#define CM_ZoomWindow 10100
#define CM_LAST_SHELL 10100

/* The inspector windows' commands. */
#define CM_InspectorChangeValue 10101
#define CM_InspectorClose 10102
#define CM_InspectorNewWindow 10103
#define CM_InspectorOpen 10104

/* The source panel's commands. */
#define CM_SourceBreakpoint 10134
#define CM_SourceCopy 10135
#define CM_SourceEnd 10136
#define CM_SourceGoto 10137
#define CM_SourceGotoOrigin 10138
#define CM_SourceGotoLine 10139
#define CM_SourceHome 10140
#define CM_SourceLineDown 10141
#define CM_SourceLineUp 10142
#define CM_SourceNewOrigin 10143
#define CM_SourcePageDown 10144
#define CM_SourcePageEnd 10145
#define CM_SourcePageHome 10146
#define CM_SourcePageLeft 10147
#define CM_SourcePageRight 10148
#define CM_SourcePageUp 10149
#define CM_SourceRunUntil 10150
#define CM_SourceScrollDown 10151
#define CM_SourceScrollUp 10152
#define CM_SourceSearch 10153
#define CM_SourceSearchDown 10154
#define CM_SourceSearchUp 10155

/* The watch panel's commands. "Wider" takes 30 from the width value, "Narrower" adds 30. */
#define CM_WatchAdd 10157
#define CM_WatchChangeValue 10158
#define CM_WatchDelete 10159
#define CM_WatchEdit 10160
#define CM_WatchWider 10161
#define CM_WatchNarrower 10162
#define CM_WatchInspect 10163
#define CM_WatchMoveDown 10164
#define CM_WatchMoveUp 10165

/* The log panel's commands, 10105 to 10120, carried out by the panel on its key table. */
#define CM_FIRST_LOG 10105
#define CM_LogCopy 10105
#define CM_LogEnd 10106
#define CM_LogGotoLine 10107
#define CM_LogHome 10108
#define CM_LogLineDown 10109
#define CM_LogLineEnd 10110
#define CM_LogLineHome 10111
#define CM_LogLineUp 10112
#define CM_LogNavigator 10113
#define CM_LogPageDown 10114
#define CM_LogPageLeft 10115
#define CM_LogPageRight 10116
#define CM_LogPageUp 10117
#define CM_LogSearch 10118
#define CM_LogSearchDown 10119
#define CM_LogSearchUp 10120
#define CM_LAST_LOG 10120

/* The animation panel's one key; the panel does nothing with it. */
#define CM_AnimationPageUp 10000

/* String-table titles of the input dialogs the views open ("caption\nprompt"). */
#define TITLE_Assemble 1350
#define TITLE_ChangeRegister 1360
#define TITLE_Comment 1380
#define TITLE_Fill 1390
#define TITLE_Insert 1420
#define TITLE_DataSearch 1460
#define TITLE_ChangeValue 1370
#define TITLE_Comment 1380
#define TITLE_GotoAddress 1400
#define TITLE_GotoLine 1410
#define TITLE_SearchCode 1450
#define TITLE_SearchString 1470
#define TITLE_AddExpression 1480

/* The memory scan's progress window and its two owner-drawn controls. */
#define DLG_MemoryScan 1280
#define IDC_ScanPicture 930
#define IDC_ScanProgress 1000

#endif
