# The desktop program's services: the registry in a scratch key of the test prefix, the rest with
# recording fakes (nothing is ever powered off).
target_sources(windows_tests PRIVATE DesktopServicesTest.cpp)
target_link_libraries(windows_tests PRIVATE korvane_win_services)
