target_compile_definitions(recording_bench PRIVATE CAPVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
add_dependencies(recording_bench Probex)
