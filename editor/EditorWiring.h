// Joins the editors to the program: the catalogue services, and when the frame exists, its
// document manager is made and fills the frame's document services and commands.
#pragma once

#include "core/MainFrameServices.h"

FrameStep WireEditor(MainFrameServices& services);
