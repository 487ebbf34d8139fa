# Reads the one build-time configuration (through scripts/config.mjs) so the
# C++ parts get the same back-end address and public keys as the front end.
find_program(NODE_EXECUTABLE node REQUIRED)
execute_process(
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/config.mjs json
  OUTPUT_VARIABLE ORVANE_CONFIG_JSON
  RESULT_VARIABLE _orvane_cfg_rc)
if(NOT _orvane_cfg_rc EQUAL 0)
  message(FATAL_ERROR "could not resolve config/orvane.conf")
endif()
string(JSON ORVANE_VERSION GET "${ORVANE_CONFIG_JSON}" VERSION)
string(REPLACE "." ";" _orvane_version_parts "${ORVANE_VERSION}")
list(GET _orvane_version_parts 0 ORVANE_VERSION_MAJOR)
list(GET _orvane_version_parts 1 ORVANE_VERSION_MINOR)
list(GET _orvane_version_parts 2 ORVANE_VERSION_PATCH)
string(JSON ORVANE_BACKEND_URL GET "${ORVANE_CONFIG_JSON}" BACKEND_URL)
string(JSON ORVANE_PUBLIC_ACCESS_KEY GET "${ORVANE_CONFIG_JSON}" PUBLIC_ACCESS_KEY)
string(JSON ORVANE_UPDATER_PUBKEY GET "${ORVANE_CONFIG_JSON}" UPDATER_PUBKEY)
# Re-run configuration when the settings change.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/config/orvane.conf)
# The version as a header both the host and its tests include.
configure_file(${CMAKE_SOURCE_DIR}/cmake/orvane_version.h.in
  ${CMAKE_BINARY_DIR}/generated/orvane_version.h @ONLY)
