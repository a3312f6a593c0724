# The shared library does not load the SIMD library's shared object (whose
# static initializer would cost every host milliseconds at start).
execute_process(COMMAND readelf -d ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIB}")
endif()
if(out MATCHES "NEEDED[^\n]*libhwy")
  message(FATAL_ERROR "${LIB} needs libhwy:\n${out}")
endif()
message(STATUS "${LIB} does not need libhwy")
