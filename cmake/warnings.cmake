# The compiler warnings of the whole tree: the set the tree is kept clean for. Each one finds
# real faults at a low rate of false alarms (hidden names, lost fractions, repeated conditions,
# a casted-away const). CI builds with TARPAN_WERROR=ON, so a new warning fails the run.
add_compile_options(-Wall -Wextra -Wshadow -Wfloat-conversion -Wcast-qual
                    "$<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond;-Wlogical-op>")
if(TARPAN_WERROR)
  add_compile_options(-Werror)
endif()
