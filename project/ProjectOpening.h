// Making a project current: the checks of its project file and folders, the switch itself, and
// the main window's title.
#pragma once

#include "project/BuildContext.h"

#include <QString>
#include <functional>

// What opening a project asks of the editors and panes. Entries left empty are skipped.
struct ProjectOpenHooks {
    // Writes every open editor to its file; false when any could not be written.
    std::function<bool()> saveAllDocuments;
    // Closes the open documents without asking: all of them when `all`, else the scripts only.
    std::function<void(bool all)> closeDocuments;
    std::function<void(const QString& path)> openStartScript;
    // The frame's reset after a switch: project tree, API library tree, navigation history.
    std::function<void()> resetForOpenedProject;
};

// Opens a project file; every refusal shows its message and returns false, leaving the current
// project as it was. An editor that could not be saved stops the switch before any document
// closes, so no edit is lost; *unsaved is then true (the project file was not looked at).
bool OpenProject(const QString& projectFile, const ProjectOpenHooks& hooks, bool* unsaved = nullptr);
extern const QString kUnsavedDocuments;

// The folders of the current project for the compile and package steps, all from one snapshot
// (empty when no project is loaded).
BuildFolders CurrentBuildFolders();

// The main window's title for a device text (empty: no device) and the current project;
// `assistant` receives the image assistant's title.
QString MainTitle(const QString& deviceText, QString* assistant = nullptr);
