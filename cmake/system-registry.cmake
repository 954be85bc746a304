# Makes the system registry file: runs each module's registration (the register tool) against a
# new, empty registry and writes it to OUTPUT with the build's library folder at the start of a
# value replaced by $ORIGIN, which the runtime reads as the folder of the installed automation library.
#   cmake -DREGISTER=... -DMODULES=a.so|b.so -DLIBRARY_FOLDER=... -DOUTPUT=... -P system-registry.cmake
get_filename_component(work ${OUTPUT}.work ABSOLUTE)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(ENV{TARPAN_REGISTRY} ${work}/registry)
string(REPLACE "|" ";" modules "${MODULES}")
foreach(module ${modules})
  execute_process(COMMAND ${REGISTER} ${module} RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "registration of ${module} failed")
  endif()
endforeach()
file(READ ${work}/registry text)
string(REPLACE "\"${LIBRARY_FOLDER}/" "\"$ORIGIN/" text "${text}")
string(REPLACE "\"${LIBRARY_FOLDER}\"" "\"$ORIGIN\"" text "${text}")
string(FIND "${text}" "${LIBRARY_FOLDER}" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "the registry still names the build folder ${LIBRARY_FOLDER}")
endif()
file(WRITE ${OUTPUT} "${text}")
file(REMOVE_RECURSE ${work})
