// The interface font: "新宋体" at 12 pixels, falling back to the installed CJK fonts.
#pragma once

#include <QFont>

QFont UiFont();
