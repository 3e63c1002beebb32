#pragma once

#include <QtGlobal>

// libApp builds with hidden visibility: what its tests and the shell's host reach
// from outside is marked with this. CMake defines App_EXPORTS while building it.
#if defined(App_EXPORTS)
#define WENDREL_APP_EXPORT Q_DECL_EXPORT
#else
#define WENDREL_APP_EXPORT Q_DECL_IMPORT
#endif
