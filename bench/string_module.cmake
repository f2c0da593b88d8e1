# Writes an .rc file of COUNT strings, ids 0 to COUNT - 1, to OUT: the scaling modules. Run in
# script mode at build time (cmake -DCOUNT=... -DOUT=... -P string_module.cmake). The text is
# written a chunk at a time: appending 65,535 lines to one string takes CMake a minute.
file(WRITE ${OUT}.part "LANGUAGE 0x09, 0x01\nSTRINGTABLE\nBEGIN\n")
set(id 0)
while(id LESS COUNT)
  set(chunk "")
  foreach(k RANGE 255)
    if(id LESS COUNT)
      string(APPEND chunk "    ${id} \"String ${id} of the module\"\n")
      math(EXPR id "${id} + 1")
    endif()
  endforeach()
  file(APPEND ${OUT}.part "${chunk}")
endwhile()
file(APPEND ${OUT}.part "END\n")
file(RENAME ${OUT}.part ${OUT})
