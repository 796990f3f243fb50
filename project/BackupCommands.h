// The Backup commands of the frame: 项目备份 (a manual backup of the open project) and 备份管理 (the
// backup manager), and the automatic backup's worker body.
#pragma once

class CMainFrame;

void InstallBackupCommands(CMainFrame* frame);
