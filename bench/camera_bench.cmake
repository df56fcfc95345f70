target_compile_definitions(camera_bench PRIVATE CAPVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
add_dependencies(camera_bench Probex)
