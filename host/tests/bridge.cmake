# Tests of the page bridge, its permission check and the three plug-ins.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(bridge_tests
  ${CMAKE_CURRENT_LIST_DIR}/access_control_test.cc)
target_link_libraries(bridge_tests PRIVATE orvane_access GTest::gtest_main)
gtest_discover_tests(bridge_tests DISCOVERY_MODE PRE_TEST)
