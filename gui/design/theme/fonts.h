#pragma once

#include <QString>

namespace wendrel::gui {

// Adds the Space Grotesk faces embedded in libApp (regular, medium, bold) to the
// application's font database, the first time only, and returns their family
// name. Needs a QGuiApplication. When a face cannot be added the family name is
// still returned: Qt then draws with its nearest substitute rather than failing.
QString registerAppFonts();

} // namespace wendrel::gui
