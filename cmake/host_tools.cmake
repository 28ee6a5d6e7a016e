# In a cross build the tools that run during the build (the image generator,
# the image checker, the packer) come from a host build of this project:
# -DQHSY_HOST_TOOLS=<host build directory>. They are imported, not rebuilt.
if(NOT QHSY_HOST_TOOLS)
  message(FATAL_ERROR "A cross build needs -DQHSY_HOST_TOOLS=<directory of a host build with qhpack, qhimage and qhsy-appimage>")
endif()
foreach(tool qhpack qhimage qhsy-appimage)
  if(NOT EXISTS ${QHSY_HOST_TOOLS}/${tool})
    message(FATAL_ERROR "${QHSY_HOST_TOOLS}/${tool} is missing: build it in the host build first")
  endif()
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${QHSY_HOST_TOOLS}/${tool})
endforeach()
