// Joins the editors to the program: the catalogue services, and when the frame exists, its
// document manager, the go-to-line dialog and the editors' other frame services.
#pragma once

#include "core/MainFrameServices.h"

class CDocManager;

FrameStep WireEditor(MainFrameServices& services);

// The editors' part of a created frame: makes the frame's document manager and fills the frame
// services the editors own. Returns the manager (owned by the frame).
CDocManager* WireEditorFrame(CMainFrame* frame);
