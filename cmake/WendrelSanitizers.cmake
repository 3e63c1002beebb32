# AddressSanitizer + UndefinedBehaviorSanitizer for the whole build: they must be on
# for every object and for the link, or ASan reports false container overflows.
if(WENDREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Coverage for libFuzzer in every object; only the fuzz targets link its main.
if(WENDREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "WENDREL_FUZZ needs clang (scripts/fuzz uses clang++-19)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
