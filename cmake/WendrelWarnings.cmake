# Warnings every target of ours builds with. Linked PRIVATE so they never leak into
# the targets of others (Qt's own headers are included as system headers).
add_library(wendrel_warnings INTERFACE)
add_library(wendrel::warnings ALIAS wendrel_warnings)
target_compile_options(wendrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wnon-virtual-dtor
  -Woverloaded-virtual -Wimplicit-fallthrough -Wcast-qual -Wformat=2
  # A record built member by member (the default configuration, a new rule's
  # template, a benchmark's sample) that leaves one out is an error in every build:
  # the member would be empty where nobody looks.
  -Werror=missing-field-initializers
  $<$<BOOL:${WENDREL_WERROR}>:-Werror>)
