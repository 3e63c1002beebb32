# Renders the macOS bundle's Info.plist from the same template and the same
# settings the Apple build uses (configure_file as CMake configures
# MACOSX_BUNDLE_INFO_PLIST: @VAR@ and ${VAR} both replaced), copies the
# entitlements beside it, and has CHECKER judge both.
#   cmake -DPROJECT_VERSION=.. -DSOURCE_DIR=.. -DOUTPUT_DIR=.. -DPYTHON=.. -DCHECKER=.. -P render_macos_templates.cmake
foreach(required PROJECT_VERSION SOURCE_DIR OUTPUT_DIR PYTHON CHECKER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

include(${SOURCE_DIR}/host/macos/bundle_settings.cmake)
file(REMOVE_RECURSE ${OUTPUT_DIR})
configure_file(${SOURCE_DIR}/host/macos/Info.plist.in ${OUTPUT_DIR}/Info.plist)
configure_file(${SOURCE_DIR}/host/macos/wendrel.entitlements ${OUTPUT_DIR}/wendrel.entitlements COPYONLY)

execute_process(
  COMMAND ${PYTHON} ${CHECKER} ${PROJECT_VERSION} ${OUTPUT_DIR}/Info.plist ${OUTPUT_DIR}/wendrel.entitlements
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the macOS property lists are not what the bundle needs")
endif()
