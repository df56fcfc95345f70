find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(list_bench PRIVATE capvane_app Qt6::Test)
