# cmake -DRDEF=Duoslot.rdef -DSIGNATURE=application/x-... -P signature.cmake
file(READ ${RDEF} rdef)
if(NOT rdef MATCHES "resource[ \t\n]+app_signature[ \t\n]+\"([^\"]*)\"")
  message(FATAL_ERROR "${RDEF} gives no app_signature")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SIGNATURE)
  message(FATAL_ERROR "${RDEF} gives the signature ${CMAKE_MATCH_1}, the catalogues are built "
                      "for ${SIGNATURE}")
endif()
