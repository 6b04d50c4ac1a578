# Everything built in a fuzz build is instrumented for libFuzzer and runs under
# ASan and UBSan; Qt and GMime stay as the system ships them.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "MIRELO_FUZZ needs clang: configure a separate build directory with "
                      "-DCMAKE_CXX_COMPILER=clang++ (bench/fuzz.sh does)")
endif()
add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
