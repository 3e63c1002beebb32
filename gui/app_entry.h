#pragma once

#include <QtGlobal>

class QWidget;

// The one entry the host program calls after loading libApp at run time: it builds
// the application shell (themes and the home page) as a widget for the host to
// install as the whole content of its main window. Takes the parent the content
// will live in; returns the content, or null when it cannot start.
extern "C" Q_DECL_EXPORT QWidget* wendrelAppMain(QWidget* parent);

// The symbol's name, for the host's run-time lookup.
inline constexpr const char* wendrelAppMainSymbol = "wendrelAppMain";
