// The composition root: joins every subsystem to the application object, in one order.
#pragma once

class CQDApp;

// Fills the application's services and hooks from every subsystem. Called once, before
// InitInstance.
void WireApplication(CQDApp& app);
