find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
pkg_check_modules(START_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(start_bench PRIVATE capvane_app Qt6::Test PkgConfig::START_BENCH_XCB)
target_include_directories(start_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
