# macOS: wendrel_gui becomes the application bundle wendrel.app and App a
# framework inside it. Included from host/CMakeLists.txt on Apple platforms only.
include(${CMAKE_CURRENT_LIST_DIR}/bundle_settings.cmake)

set_target_properties(wendrel_gui PROPERTIES
  MACOSX_BUNDLE ON
  OUTPUT_NAME ${WENDREL_BUNDLE_OUTPUT_NAME}
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_LIST_DIR}/Info.plist.in
  # Where macdeployqt puts the Qt frameworks.
  INSTALL_RPATH @executable_path/../Frameworks
  BUILD_WITH_INSTALL_RPATH ON)

set_target_properties(App PROPERTIES
  FRAMEWORK ON
  FRAMEWORK_VERSION A
  OUTPUT_NAME App
  MACOSX_FRAMEWORK_IDENTIFIER ${MACOSX_BUNDLE_GUI_IDENTIFIER}.app)

# The program opens App at ../Frameworks/App.framework/App beside its executable
# (app_loader.cpp) and never links it, so nothing else would put it there.
add_dependencies(wendrel_gui App)
add_custom_command(TARGET wendrel_gui POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory
    $<TARGET_BUNDLE_DIR:App>
    $<TARGET_BUNDLE_CONTENT_DIR:wendrel_gui>/Frameworks/App.framework
  COMMENT "Copying App.framework into wendrel.app")

install(TARGETS wendrel_gui BUNDLE DESTINATION .)

# Signing comes after macdeployqt has copied Qt in, which a post-build step would
# precede: `cmake --build <dir> --target sign_bundle` deploys Qt and signs with
# the hardened runtime and the entitlements.
set(WENDREL_MACOS_SIGN_IDENTITY "-" CACHE STRING
  "codesign identity for the sign_bundle target (- signs ad hoc)")
# Nothing links Qt SVG, so macdeployqt leaves out its image plugin: the controls'
# icons come drawn at build time for ratios 1 and 2, the only ones macOS has.
find_program(WENDREL_MACDEPLOYQT macdeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
if(WENDREL_MACDEPLOYQT)
  add_custom_target(sign_bundle
    COMMAND ${WENDREL_MACDEPLOYQT} $<TARGET_BUNDLE_DIR:wendrel_gui>
      -hardened-runtime -codesign=${WENDREL_MACOS_SIGN_IDENTITY}
    COMMAND codesign --force --options runtime
      --entitlements ${CMAKE_CURRENT_LIST_DIR}/wendrel.entitlements
      --sign ${WENDREL_MACOS_SIGN_IDENTITY} $<TARGET_BUNDLE_DIR:wendrel_gui>
    DEPENDS wendrel_gui
    VERBATIM)
endif()
