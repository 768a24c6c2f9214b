# The fuzz targets, each a libFuzzer program over one reader of outside input. Included by the
# fuzz build of its own (fuzz/CMakeLists.txt) and by a sanitizer build configured with QUARN_FUZZ
# (./test's), after the libraries; the libraries they read are instrumented for coverage by the
# includer. Programs go to the build's bin/ directory.

set(QUARN_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(QUARN_FUZZ_TOP_DIR ${QUARN_FUZZ_DIR} DIRECTORY)

# quarn_add_fuzz_target(NAME SOURCE LIBRARIES...)
function(quarn_add_fuzz_target name source)
  add_executable(${name} ${QUARN_FUZZ_DIR}/${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${QUARN_FUZZ_DIR})
  target_compile_definitions(${name} PRIVATE QUARN_FUZZ_BUNDLE_DIR="${QUARN_FUZZ_TOP_DIR}/bundles")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

quarn_add_fuzz_target(quarn_fuzz_parse FuzzParse.cpp quarn_lang)
quarn_add_fuzz_target(quarn_fuzz_analyze FuzzAnalyze.cpp quarn_core)
quarn_add_fuzz_target(quarn_fuzz_evaluate FuzzEvaluate.cpp quarn_core quarn_standard_bundles)
quarn_add_fuzz_target(quarn_fuzz_urdf FuzzUrdf.cpp quarn_urdf)
quarn_add_fuzz_target(quarn_fuzz_trelk FuzzTrelk.cpp trelk)
quarn_add_fuzz_target(quarn_fuzz_scene FuzzScene.cpp kyn quarn_lang)
