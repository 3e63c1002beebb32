# What the macOS bundle's Info.plist is rendered from. Shared by the build
# (bundle.cmake) and by the test that renders the templates on any platform, so
# the test sees what the build would write. Needs PROJECT_VERSION.
#
# The bundle, and so the executable in it, is named after OUTPUT_NAME: one name,
# wendrel, for wendrel.app/Contents/MacOS/wendrel and for CFBundleExecutable.
set(WENDREL_BUNDLE_OUTPUT_NAME wendrel)
set(MACOSX_BUNDLE_EXECUTABLE_NAME ${WENDREL_BUNDLE_OUTPUT_NAME})
set(MACOSX_BUNDLE_BUNDLE_NAME wendrel)
set(MACOSX_BUNDLE_GUI_IDENTIFIER io.github.wendrel.gui)
set(MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
set(MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION})
set(MACOSX_BUNDLE_ICON_FILE wendrel-gui.icns)
# Qt 6.4's own floor on macOS.
set(WENDREL_MACOS_MINIMUM_VERSION 12.0)
