# The flash and tone tools of the recording tests, with Probex to record through.
pkg_check_modules(DRIFT_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
find_package(X11 REQUIRED)
target_sources(drift_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine/MarkerTools.cpp
  ${PROJECT_SOURCE_DIR}/tests/engine/EngineTestSupport.cpp)
target_include_directories(drift_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine
  ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(drift_bench PRIVATE CAPVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
target_link_libraries(drift_bench PRIVATE engine platform PkgConfig::DRIFT_PULSE_SIMPLE X11::X11)
add_dependencies(drift_bench Probex)
