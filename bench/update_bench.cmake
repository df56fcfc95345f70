# Included by bench/CMakeLists.txt for update_bench: the update's check and hand-over as the
# recorder runs them, on a package made by the tests' own dpkg-deb helper.
target_include_directories(update_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
  ${PROJECT_SOURCE_DIR}/Capvane)
target_link_libraries(update_bench PRIVATE capvane_app)
