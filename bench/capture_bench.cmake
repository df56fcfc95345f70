target_compile_definitions(capture_bench PRIVATE CAPVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
target_link_libraries(capture_bench PRIVATE engine platform PkgConfig::FFMPEG)
add_dependencies(capture_bench Probex)
