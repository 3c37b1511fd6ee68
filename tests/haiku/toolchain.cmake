# The Haiku build test: Haiku as the target system, compiled with this
# machine's compilers (DUOSLOT_TEST_CC and DUOSLOT_TEST_CXX, else cc and
# c++), against the develop folder the test lays out.
set(CMAKE_SYSTEM_NAME Haiku)
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_HOST_SYSTEM_PROCESSOR})
if(DEFINED ENV{DUOSLOT_TEST_CC})
  set(CMAKE_C_COMPILER $ENV{DUOSLOT_TEST_CC})
else()
  set(CMAKE_C_COMPILER cc)
endif()
if(DEFINED ENV{DUOSLOT_TEST_CXX})
  set(CMAKE_CXX_COMPILER $ENV{DUOSLOT_TEST_CXX})
else()
  set(CMAKE_CXX_COMPILER c++)
endif()
