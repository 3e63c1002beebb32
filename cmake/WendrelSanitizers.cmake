# AddressSanitizer + UndefinedBehaviorSanitizer for the whole build: they must be on
# for every object and for the link, or ASan reports false container overflows.
if(WENDREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
