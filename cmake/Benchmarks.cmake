# Google Benchmark programs: bench/<folder>/*.cpp. Engine benchmarks link only the
# plain library; processor benchmarks link the plug-in's shared code.
find_package(benchmark REQUIRED)

file(GLOB engine_bench CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/bench/dsp/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bench/model/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/bench/analysis/*.cpp)
# The model benchmarks build their random-weight networks with the test fixtures.
add_executable(bench_engine ${CMAKE_CURRENT_SOURCE_DIR}/bench/BenchMain.cpp ${engine_bench}
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/BlobFixtures.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/NetworkStore.cpp)
target_include_directories(bench_engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/bench)
target_compile_definitions(bench_engine PRIVATE TSR_RESOURCES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/resources")
target_link_libraries(bench_engine PRIVATE tsr_engine benchmark::benchmark)

if(TSR_BUILD_PLUGIN)
  file(GLOB proc_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/processor/*.cpp)
  add_executable(bench_processor ${CMAKE_CURRENT_SOURCE_DIR}/bench/BenchMain.cpp ${proc_bench})
  tsr_link_shared_code(bench_processor)
  target_link_libraries(bench_processor PRIVATE benchmark::benchmark)

  # One full paint of the plug-in window (software renderer); needs an X display.
  add_executable(bench_gui ${CMAKE_CURRENT_SOURCE_DIR}/bench/BenchMain.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/bench/gui/EditorPaintBench.cpp)
  tsr_link_shared_code(bench_gui)
  target_link_libraries(bench_gui PRIVATE benchmark::benchmark)
endif()
