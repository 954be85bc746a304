# The compiler warnings of the whole tree: the set the tree is kept clean for. Each one finds
# real faults at a low rate of false alarms: hidden names (-Wshadow), values that a conversion
# changes (-Wconversion: lost fractions, narrowed integers; sign changes stay allowed), repeated
# conditions, a casted-away const. CI builds with TARPAN_WERROR=ON, so a new warning fails it.
add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wcast-qual
                    "$<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wduplicated-cond;-Wlogical-op>"
                    "$<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>")
if(TARPAN_WERROR)
  add_compile_options(-Werror)
endif()
