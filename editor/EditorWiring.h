// Joins the editors to the program: the catalogue services, and when the frame exists, its
// document manager is made and fills the frame's document services and commands.
#pragma once

class CQDApp;

void WireEditor(CQDApp& app);
