find_package(X11 REQUIRED)
target_link_libraries(wayland_bench PRIVATE engine platform X11::X11)
target_include_directories(wayland_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/wayland
  ${PROJECT_SOURCE_DIR}/tests/wayland/standin)
