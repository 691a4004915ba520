# Writes OUTPUT: a header naming the digest of the code generator's sources
# listed in LIST (one path a line).
file(STRINGS ${LIST} sources)
list(SORT sources)
set(digests "")
foreach(source ${sources})
  file(SHA1 ${source} digest)
  string(APPEND digests "${digest}\n")
endforeach()
string(SHA1 stamp "${digests}")
file(WRITE ${OUTPUT} "#pragma once\n// Written by the build: the digest of the code generator's sources.\n#define HARROWFEN_GENERATOR_STAMP \"${stamp}\"\n")
