# Fails the build of fuzz target TARGET when its seed folder SEEDS holds no file.
file(GLOB found LIST_DIRECTORIES false "${SEEDS}/*")
if(NOT found)
  message(FATAL_ERROR "fuzz target ${TARGET}: its seed corpus ${SEEDS} is empty")
endif()
