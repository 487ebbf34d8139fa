# Tests of the page bridge, its permission check, the three plug-ins and the
# HTTPS client the updater uses.
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_executable(bridge_tests
  ${CMAKE_CURRENT_LIST_DIR}/access_control_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/updater_release_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/updater_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/minisign_tool_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cc)
target_include_directories(bridge_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(bridge_tests PRIVATE ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(bridge_tests PRIVATE orvane_plugins orvane_fake_runtime
  PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto GTest::gtest_main)
# Cases of a table are named by their names alone, not by their values.
gtest_discover_tests(bridge_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES)
