# The module against Haiku's own kits: their headers from the develop
# folder, libroot as the C library, liblocalestub.a for the add-on's own
# catalogue, and the resources compiled with rc, attached with xres and
# published as attributes with mimeset. Included by the top-level
# CMakeLists.txt when CMAKE_SYSTEM_NAME is Haiku.

# CMake's Haiku platform defaults the prefix to /boot/system, the packaged
# system, which is read-only there. Without a prefix of the user's (or the
# recipe's), the module goes where a user's own add-ons go, the first
# folder a host searches.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /boot/home/config/non-packaged CACHE PATH
    "Install path prefix, prepended onto install directories." FORCE)
endif()

set(DUOSLOT_HAIKU_DEVELOP /boot/system/develop CACHE PATH
  "Haiku's develop folder: headers/os/..., headers/config, lib/")
# A secondary architecture (x86 on a hybrid) has its libraries one folder
# down; CMake's Haiku platform tells the compiler's architecture.
set(DUOSLOT_HAIKU_DEVELOP_LIB ${DUOSLOT_HAIKU_DEVELOP}/lib${CMAKE_HAIKU_SECONDARY_ARCH_SUBDIR}
  CACHE PATH "Haiku's develop library folder for the compiler's architecture")

set(headers ${DUOSLOT_HAIKU_DEVELOP}/headers)
if(NOT EXISTS ${headers}/os/interface/View.h)
  message(FATAL_ERROR "No Haiku headers in ${headers}/os: set DUOSLOT_HAIKU_DEVELOP")
endif()

# The kits' headers, as the system compiler finds them on Haiku; named here
# so that a develop folder elsewhere works too. Never the stand-in's.
add_library(duoslot_platform_headers INTERFACE)
set(kit_headers ${headers}/os)
foreach(kit app interface kernel locale storage support)
  list(APPEND kit_headers ${headers}/os/${kit})
endforeach()
list(APPEND kit_headers ${headers})  # <config/HaikuConfig.h>
target_include_directories(duoslot_platform_headers SYSTEM INTERFACE ${kit_headers})

# GetCatalog() is defined once per image, hidden, by this archive: linked in,
# it makes the catalogue the add-on's own.
find_library(DUOSLOT_HAIKU_LOCALESTUB NAMES liblocalestub.a
  PATHS ${DUOSLOT_HAIKU_DEVELOP_LIB} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(DUOSLOT_HAIKU_LIBROOT NAMES libroot.so
  PATHS ${DUOSLOT_HAIKU_DEVELOP_LIB} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(DUOSLOT_PLATFORM_LINK_LIBRARIES ${DUOSLOT_HAIKU_LOCALESTUB} ${DUOSLOT_HAIKU_LIBROOT} gcc_s gcc)

find_program(DUOSLOT_RC rc REQUIRED)
find_program(DUOSLOT_XRES xres REQUIRED)
find_program(DUOSLOT_MIMESET mimeset REQUIRED)

# duoslot_haiku_resources(TARGET FOLDER): FOLDER/*.rdef compiled with rc
# into one resource file, attached to TARGET's file with xres after every
# link, then mimeset -f, which also runs on the installed file (copying it
# keeps the resources, which are inside the file, but not the attributes).
function(duoslot_haiku_resources target folder)
  file(GLOB rdefs CONFIGURE_DEPENDS ${folder}/*.rdef)
  if(NOT rdefs)
    message(FATAL_ERROR "No resource definitions in ${folder}")
  endif()
  # rc adds .rsrc to an output name that lacks it.
  set(rsrc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rsrc)
  add_custom_command(
    OUTPUT ${rsrc}
    COMMAND ${DUOSLOT_RC} -o ${rsrc} ${rdefs}
    DEPENDS ${rdefs}
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_resources DEPENDS ${rsrc})
  add_dependencies(${target} ${target}_resources)
  # New resources mean a new link, and so a new xres.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${rsrc})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${DUOSLOT_XRES} -o $<TARGET_FILE:${target}> ${rsrc}
    COMMAND ${DUOSLOT_MIMESET} -f $<TARGET_FILE:${target}>
    COMMENT "Attaching the resources of ${target}"
    VERBATIM)
  install(CODE "
    set(installed \"${DUOSLOT_INSTALL_ADDON_DIR}/$<TARGET_FILE_NAME:${target}>\")
    if(NOT IS_ABSOLUTE \"\${installed}\")
      set(installed \"\${CMAKE_INSTALL_PREFIX}/\${installed}\")
    endif()
    execute_process(COMMAND \"${DUOSLOT_MIMESET}\" -f \"\$ENV{DESTDIR}\${installed}\"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"mimeset -f \${installed} failed: \${status}\")
    endif()")
endfunction()
