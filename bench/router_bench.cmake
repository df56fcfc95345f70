# Included by bench/CMakeLists.txt for router_bench.
target_link_libraries(router_bench PRIVATE network Threads::Threads)
