#pragma once

#include <QtGlobal>

class QWidget;

// A rule for all of App's code: nothing at namespace scope may need constructing when
// the library loads. The host opens libApp on a thread of its own while the main
// thread builds the application object, so whatever the library initialises as it
// loads runs off the main thread, perhaps before QApplication exists: a QObject made
// there would belong to that thread, and a font, a pixmap or a settings object would
// be made before Qt can make them. Constants are constexpr (QLatin1StringView, not a
// QString); anything else is a function-local static, made on first use on the main
// thread. Only the resources' registration runs at load (it is made for that), and a
// test of the built library fails for anything else.
//
// The one entry the host program calls after loading libApp at run time: it builds
// the application shell (themes and the home page) as a widget for the host to
// install as the whole content of its main window. Takes the parent the content
// will live in; returns the content, or null when it cannot start.
extern "C" Q_DECL_EXPORT QWidget* wendrelAppMain(QWidget* parent);

// The symbol's name, for the host's run-time lookup.
inline constexpr const char* wendrelAppMainSymbol = "wendrelAppMain";
