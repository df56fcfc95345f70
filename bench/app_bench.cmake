find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
pkg_check_modules(APP_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(app_bench PRIVATE capvane_app Qt6::Test PkgConfig::APP_BENCH_XCB)
target_compile_definitions(app_bench PRIVATE CAPVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
# The start-up yardstick, run beside the recorder.
add_executable(MinimalQtWindow ${CMAKE_CURRENT_SOURCE_DIR}/MinimalQtWindow.cpp)
target_link_libraries(MinimalQtWindow PRIVATE Qt6::Widgets)
add_dependencies(app_bench Capvane MinimalQtWindow)
target_include_directories(app_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
