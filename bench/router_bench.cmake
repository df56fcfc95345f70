# Included by bench/CMakeLists.txt for router_bench.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
endif()
target_include_directories(router_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(router_bench PRIVATE network PkgConfig::HTTPLIB Threads::Threads)
